// The window half and the platform output with a fake window: viewport commands in points, viewport information,
// icons, the cursor (one window call per change) and the IME area, and the clipboard without a system clipboard.
#include "portlatch/src/window.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <limits>

#include "gui_support/fake_window.hpp"
#include "gui_support/headless.hpp"
#include "portlatch/src/clipboard.hpp"

namespace {

using gui_support::FakeWindow;
using portlatch::Vec2;
namespace vp = portlatch::viewport;

// Applies the commands in list order to the same window, info and action list, so a later command
// sees what the earlier ones left. It returns a copy of the window's whole call log, which would
// also hold calls made before this function ran, so each use needs a fresh window.
std::vector<std::string> run_commands(FakeWindow& window, const std::vector<portlatch::ViewportCommand>& commands,
                                      portlatch::ViewportInfo& info, std::vector<portlatch::ActionRequested>& actions) {
    for (const auto& command : commands) portlatch::process_viewport_command(window, command, info, actions);
    return window.calls;
}

// Twelve commands are sent and eight window calls come back. Close, Screenshot, RequestPaste and
// ContentProtected leave no entry in the log: the first shows in the information, the next two in
// the action list.
TEST(PortlatchViewport, SizeCommandsConvertPointsWithTheirClamps) {
    FakeWindow window;
    portlatch::ViewportInfo info;
    std::vector<portlatch::ActionRequested> actions;
    const float inf = std::numeric_limits<float>::infinity();
    const auto calls = run_commands(window,
                                    {vp::InnerSize{{0.5f, 200}}, vp::MinInnerSize{{0, 0}}, vp::MinInnerSize{{0, 100}},
                                     vp::MaxInnerSize{{inf, 300}}, vp::MaxInnerSize{{800, 600}},
                                     vp::OuterPosition{{10.4f, 20.6f}}, vp::CursorPosition{{3.5f, 4.4f}},
                                     vp::Minimized{true}, vp::Close{}, vp::Screenshot{}, vp::RequestPaste{},
                                     vp::ContentProtected{true}},
                                    info, actions);
    // A minimum of 0x0 clears the limit, but 0x100 is a real limit because one side is above zero.
    // A maximum with one infinite side clears the limit even though the other side is 300.
    // Positions are rounded to the nearest point, not cut: 10.4 gives 10, 20.6 gives 21, and 3.5
    // gives 4.
    const std::vector<std::string> expected = {
        "set_size 1x200",  // each side at least one point
        "set_minimum_size none", "set_minimum_size 0x100", "set_maximum_size none", "set_maximum_size 800x600",
        "set_position 10,21", "warp_pointer 4,4", "set_minimized 1"};
    EXPECT_EQ(calls, expected);
    ASSERT_TRUE(info.inner_rect) << "a size the window took at once refreshes the rectangles";
    EXPECT_EQ(info.minimized, true);
    EXPECT_TRUE(info.close_requested);
    // The actions are compared as a list, so they must come in the order of their commands,
    // screenshot before paste.
    EXPECT_EQ(actions, (std::vector{portlatch::ActionRequested::screenshot, portlatch::ActionRequested::paste}));
}

TEST(PortlatchViewport, InformationFollowsTheWindowAndAMinimizedWindowHasNoRectangles) {
    FakeWindow window;
    window.window_position = portlatch::IntPoint{100, 50};
    // The first border is the top one: the outer rectangle below starts at 50 - 30 = 20 vertically
    // and at 100 - 2 = 98 horizontally, and ends 2 past the inner one on the right and at the
    // bottom.
    window.window_borders = portlatch::Borders{30, 2, 2, 2};
    // One information object serves all three updates, so each update must also replace or clear
    // what the one before it wrote.
    portlatch::ViewportInfo info;
    portlatch::update_viewport_info(info, window, true);
    EXPECT_EQ(info.inner_rect, (portlatch::Rect{{100, 50}, {1060, 690}}));
    EXPECT_EQ(info.outer_rect, (portlatch::Rect{{98, 20}, {1062, 692}}));
    EXPECT_EQ(info.monitor_size, (Vec2{1920, 1080}));
    EXPECT_EQ(info.title, "MoodQuilt");
    EXPECT_TRUE(info.focused);

    window.window_borders.reset();  // no window manager: the outer rectangle is the inner one
    portlatch::update_viewport_info(info, window, false);
    EXPECT_EQ(info.outer_rect, info.inner_rect);

    // Both rectangles were filled by the update above, so they are empty below only if the update
    // clears them.
    window.is_minimized = true;
    portlatch::update_viewport_info(info, window, false);
    EXPECT_FALSE(info.inner_rect);
    EXPECT_FALSE(info.outer_rect);
}

TEST(PortlatchViewport, IconsOfTheWrongLengthGiveNoIcon) {
    // A 2x2 icon needs 2 * 2 * 4 = 16 bytes, so 15 are refused. The 0x0 icon is refused too,
    // although its empty buffer has the matching length.
    EXPECT_TRUE(portlatch::to_window_icon({2, 2, std::vector<std::uint8_t>(16, 1)}));
    EXPECT_FALSE(portlatch::to_window_icon({2, 2, std::vector<std::uint8_t>(15, 1)}));
    EXPECT_FALSE(portlatch::to_window_icon({0, 0, {}}));
    FakeWindow window;
    portlatch::ViewportInfo info;
    std::vector<portlatch::ActionRequested> actions;
    // Three bytes cannot fill a 2x2 icon, and the command must then be dropped before it reaches
    // the window.
    portlatch::process_viewport_command(window, vp::Icon{portlatch::IconData{2, 2, {1, 2, 3}}}, info, actions);
    EXPECT_EQ(window.count("set_icon"), 0);
}

TEST(PortlatchViewport, WindowAttributesFromTheBuilder) {
    portlatch::ViewportBuilder builder;
    // Only the size is set, so the checks below also pin the defaults: resizable, decorated and
    // visible, with no position.
    builder.inner_size = Vec2{960, 640};
    auto attributes = portlatch::create_window_attributes(builder, "MoodQuilt");
    EXPECT_EQ(attributes.title, "MoodQuilt");
    EXPECT_EQ(attributes.size, (portlatch::IntSize{960, 640}));
    EXPECT_TRUE(attributes.resizable && attributes.decorations && attributes.visible);
    EXPECT_FALSE(attributes.position);
}

TEST(PortlatchPlatformOutput, TheSameCursorMakesOneCallAndAReturningPointerSetsItAgain) {
    gui_support::InputHarness h;
    h.motion(10, 10);
    h.frame();
    h.frame();
    EXPECT_EQ(h.window.count("set_cursor"), 1);
    h.frame([](const portlatch::FrameInput&) {});
    // The icon is changed after the frame and handled by hand, so the last logged call must come
    // from this change. The grab icon is shown with the system's hand cursor.
    h.state.output().cursor_icon = portlatch::CursorIcon::grab;
    h.state.handle_platform_output(h.window);
    EXPECT_EQ(h.window.calls.back(), "set_cursor " + std::to_string(int(portlatch::SystemCursor::hand)));
    h.window_event(SDL_WINDOWEVENT_LEAVE);
    h.frame();
    // Counted after the frame that handles the leave event, so the difference below holds only
    // calls made once the pointer is back.
    const int before_return = h.window.count("set_cursor");
    h.motion(20, 20);
    h.frame();
    EXPECT_EQ(h.window.count("set_cursor"), before_return + 1);
}

TEST(PortlatchPlatformOutput, ImeFollowsTextInputAndItsAreaIsSentAgainOnFramesWithInput) {
    gui_support::InputHarness h;
    const auto wants_text = [](const portlatch::FrameInput&) {
        // Writes the internal ImGui fields directly, so the test can ask for text input at a known
        // place without drawing a widget.
        ImGui::GetCurrentContext()->WantTextInputNextFrame = 1;
        ImGui::GetCurrentContext()->PlatformImePos = ImVec2(40, 30);
    };
    h.frame(wants_text);
    EXPECT_EQ(h.window.count("set_text_input 1"), 1);
    EXPECT_EQ(h.window.count("set_text_input_rect"), 1);
    h.frame(wants_text);
    EXPECT_EQ(h.window.count("set_text_input_rect"), 1) << "unchanged area, no input: not sent";
    // The pointer motion is unrelated to the text area, which stays at 40,30. It only makes the
    // next frame one with input.
    h.motion(5, 5);
    h.frame(wants_text);
    EXPECT_EQ(h.window.count("set_text_input_rect"), 2) << "a frame with input sends it again";
    // This frame does not ask for text, so text input must be switched off, once.
    h.frame();
    EXPECT_EQ(h.window.count("set_text_input 0"), 1);
}

TEST(PortlatchPlatformOutput, CopiesKeepIssueOrderAndPasteReadsThemBack) {
    gui_support::InputHarness h;
    h.frame([](const portlatch::FrameInput&) { ImGui::SetClipboardText("first"); });
    h.state.output().copy_text("second");  // an application copy after ImGui's in the same frame
    // Handled by hand because the second copy was made after frame() had returned. Both copies
    // reach the same clipboard, and the later one must win.
    h.state.handle_platform_output(h.window);
    EXPECT_EQ(h.clipboard->text, "second");
    h.key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
    h.key(SDLK_v, SDL_SCANCODE_V, true, KMOD_LCTRL);
    const auto input = h.frame();
    // The shortcut must arrive as one paste event, with no separate events for Ctrl or V. The
    // assertion also guards the index and the std::get below.
    ASSERT_EQ(input.events.size(), 1u);
    EXPECT_EQ(std::get<portlatch::event::Paste>(input.events[0]).text, "second");
}

TEST(PortlatchClipboard, WithoutASystemClipboardTextStaysInProcessAndImagesAreLost) {
    portlatch::clipboard::SystemClipboard clipboard;  // SDL's video subsystem is not running here
    ASSERT_FALSE(clipboard.has_system_clipboard());
    EXPECT_EQ(clipboard.get(), "") << "the fallback text is never none";
    clipboard.set_text("kept");
    EXPECT_EQ(clipboard.get(), "kept");
    clipboard.set_image({1, 1, {1, 2, 3, 4}});
    clipboard.start_read({});
    const auto read = clipboard.take_read();
    ASSERT_TRUE(read) << "without a system clipboard a read finishes at once";
    EXPECT_EQ(read->text, "kept");
    // Must stop the test if an image is present, because the next line reads the error.
    ASSERT_FALSE(read->image);
    EXPECT_EQ(read->image.error().kind, portlatch::clipboard::ImageReadError::Kind::unavailable);
}

}  // namespace

namespace {

TEST(PortlatchPlatformOutput, AFocusedImGuiTextFieldTurnsTextInputOn) {
    gui_support::InputHarness h;
    // Static, so that the lambda can use it without a capture and the text lasts from frame to
    // frame.
    static char buffer[64] = "";
    const auto field = [](const portlatch::FrameInput&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 200));
        ImGui::Begin("fields", nullptr, ImGuiWindowFlags_NoDecoration);
        // The window starts at 0,0, so the field's corner is at 20,20 and the click at 60,30 falls
        // inside it.
        ImGui::SetCursorPos(ImVec2(20, 20));
        ImGui::InputText("##name", buffer, sizeof buffer);
        ImGui::End();
    };
    h.motion(60, 30);
    // The field is drawn once before the click, so that ImGui already knows the window under the
    // pointer when the button goes down.
    h.frame(field);
    h.button(SDL_BUTTON_LEFT, true, 60, 30);
    h.button(SDL_BUTTON_LEFT, false, 60, 30);
    // Several frames let ImGui take in the press, the release and the focus. The count below still
    // allows just one switch to text input.
    for (int i = 0; i < 4; ++i) h.frame(field);
    EXPECT_EQ(h.window.count("set_text_input 1"), 1);
    h.text("hi");
    h.frame(field);
    h.frame(field);
    EXPECT_STREQ(buffer, "hi");
}

}  // namespace
