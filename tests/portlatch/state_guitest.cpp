// The window-event adapter without a display: synthetic SDL events through portlatch::State into ImGui's io and
// FrameInput, frame by frame, with a fake window and an in-process clipboard.
#include "portlatch/src/state.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <string>
#include <vector>

#include "gui_support/headless.hpp"

namespace {

using gui_support::InputHarness;
using portlatch::FrameInput;
using portlatch::Key;
namespace ev = portlatch::event;

// Feeds synthetic events to an InputHarness, runs frames and compares the events and state that
// come out. Most tests queue a whole batch first and then call drain, because one batch can need
// several frames: a second change of the same key or button waits for the next one. The two all_of
// overloads pick the events of one type from a frame or from a list of frames, in order of
// arrival. Tests that care about frame boundaries call frame themselves and check each result
// before running the next.
template <class T>
std::vector<T> all_of(const FrameInput& input) {
    std::vector<T> found;
    for (const auto& e : input.events) {
        if (const auto* value = std::get_if<T>(&e)) found.push_back(*value);
    }
    return found;
}

// Runs frames until nothing is queued, collecting every frame's input.
std::vector<FrameInput> drain(InputHarness& h) {
    // The body runs before the check, so there is at least one frame even with nothing queued, and
    // callers may read frames[0].
    std::vector<FrameInput> frames;
    do {
        frames.push_back(h.frame());
    } while (h.state.has_pending_input());
    return frames;
}

// Joins the frames' matches in frame order, so a test can count events without knowing how they
// were split.
template <class T>
std::vector<T> all_of(const std::vector<FrameInput>& frames) {
    std::vector<T> found;
    for (const auto& frame : frames) {
        auto part = all_of<T>(frame);
        found.insert(found.end(), part.begin(), part.end());
    }
    return found;
}

// xdotool's Ctrl+<key>: Ctrl down, the key down with Ctrl, Ctrl up, the key up, all in one batch.
void ctrl_chord(InputHarness& h, SDL_Keycode sym, SDL_Scancode scancode) {
    h.key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
    h.key(sym, scancode, true, KMOD_LCTRL);
    h.key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, false, KMOD_NONE);
    // Ctrl is already up here, so the letter's release carries no modifier although its press did.
    h.key(sym, scancode, false, KMOD_NONE);
}

TEST(PortlatchState, PasteShortcutAlwaysGivesOnePasteEventAndNoKeyEvent) {
    struct Case {
        const char* label;
        std::optional<std::string> clipboard_text;
        std::string pasted;
    };
    // In the second case both "\r\n" pairs shrink to "\n", while the "\r" between b and c has no
    // "\n" after it and is kept.
    const Case cases[] = {
        {"image-only clipboard: no text", std::nullopt, ""},
        {"CRLF pairs become LF, a lone CR stays", "a\r\nb\rc\r\n", "a\nb\rc\n"},
        {"plain text", "hello", "hello"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        InputHarness h;
        h.clipboard->text = c.clipboard_text;
        // The image is there in each case, so text on the clipboard must win over it, and an image
        // alone must still give a paste.
        h.clipboard->image = portlatch::RgbaImage{1, 1, {1, 2, 3, 255}};
        ctrl_chord(h, SDLK_v, SDL_SCANCODE_V);
        const auto frames = drain(h);
        const auto pastes = all_of<ev::Paste>(frames);
        // An assertion rather than an expectation, because the next line indexes the list.
        ASSERT_EQ(pastes.size(), 1u);
        EXPECT_EQ(pastes[0].text, c.pasted);
        // This covers the whole chord: neither V nor Ctrl itself may show up as a key event, on
        // press or on release.
        EXPECT_TRUE(all_of<ev::Key>(frames).empty());
        EXPECT_TRUE(frames[0].keys_down.test(static_cast<std::size_t>(Key::V))) << "text fields still see Ctrl+V";
    }
}

// A press while a read is under way is not lost: one more read follows the running one and sees what the
// clipboard holds by then; presses beyond that one join it.
TEST(PortlatchState, APasteWhileAReadRunsQueuesOneMoreRead) {
    InputHarness h;
    // Reads now stay open until finish_read is called, which lets the later presses arrive during
    // the first one.
    h.clipboard->hold_reads = true;
    h.clipboard->text = "first";
    ctrl_chord(h, SDLK_v, SDL_SCANCODE_V);
    // Moves the pointer between the first and second press, so the position stored with the queued
    // paste can be told from the first one's.
    h.motion(40, 30);
    ctrl_chord(h, SDLK_v, SDL_SCANCODE_V);
    ctrl_chord(h, SDLK_v, SDL_SCANCODE_V);
    EXPECT_TRUE(all_of<ev::Paste>(drain(h)).empty()) << "no paste before its read ends";
    // Three presses so far, and one read: the second press is queued and the third joins it.
    EXPECT_EQ(h.clipboard->reads_started, 1);

    h.clipboard->finish_read();
    // The text changes after the first read has finished but before it is collected. The first
    // paste must therefore keep "first", and the second read, started by the collect call below,
    // finds "second".
    h.clipboard->text = "second";
    ASSERT_TRUE(h.state.collect_clipboard_read());
    EXPECT_EQ(h.clipboard->reads_started, 2) << "the queued press starts its read once the first is taken";
    h.clipboard->finish_read();
    ASSERT_TRUE(h.state.collect_clipboard_read());
    // Nothing is left to collect, so the third press did not queue a read of its own.
    EXPECT_FALSE(h.state.collect_clipboard_read());

    const auto pastes = all_of<ev::Paste>(drain(h));
    ASSERT_EQ(pastes.size(), 2u);
    EXPECT_EQ(pastes[0].text, "first");
    EXPECT_EQ(pastes[1].text, "second");
    ASSERT_TRUE(pastes[1].pointer);
    EXPECT_EQ(pastes[1].pointer->x, 40.0f) << "the queued paste lands where its own press was";
    EXPECT_EQ(h.clipboard->reads_started, 2);
}

TEST(PortlatchState, CutAndCopyGiveOnlyTheirClipboardEvents) {
    InputHarness h;
    ctrl_chord(h, SDLK_x, SDL_SCANCODE_X);
    ctrl_chord(h, SDLK_c, SDL_SCANCODE_C);
    const auto frames = drain(h);
    EXPECT_EQ(all_of<ev::Cut>(frames).size(), 1u);
    EXPECT_EQ(all_of<ev::Copy>(frames).size(), 1u);
    // Ctrl's own presses and releases are included, so neither chord leaves a key event behind.
    EXPECT_TRUE(all_of<ev::Key>(frames).empty());
    EXPECT_TRUE(all_of<ev::Text>(frames).empty());
}

TEST(PortlatchState, TextFollowsTheModifiersOfTheKeyBeforeIt) {
    struct Case {
        const char* label;
        Uint16 mod;
        std::string typed;
        bool text_kept;
    };
    // The bytes C3 A5 are "å", 7F is the delete control character, and EE 80 80 is U+E000, the
    // first private-use code point.
    const Case cases[] = {
        {"plain letter", KMOD_NONE, "a", true},
        {"Ctrl suppresses text", KMOD_LCTRL, "a", false},
        {"Super suppresses text (X11 sends it)", KMOD_LGUI, "a", false},
        {"Alt keeps the layout's text", KMOD_LALT, "\xC3\xA5", true},
        {"control character dropped", KMOD_NONE, "\x7F", false},
        {"private-use character dropped", KMOD_NONE, "\xEE\x80\x80", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        InputHarness h;
        // An SDL text event carries no modifiers, so the key press queued just before it has to
        // supply them.
        h.key(SDLK_a, SDL_SCANCODE_A, true, c.mod);
        h.text(c.typed);
        const auto frames = drain(h);
        const auto keys = all_of<ev::Key>(frames);
        // The key event is expected in each case, also where the text is dropped.
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys[0].key, Key::A);
        EXPECT_EQ(keys[0].physical_key, Key::A);
        const auto texts = all_of<ev::Text>(frames);
        EXPECT_EQ(texts.size(), c.text_kept ? 1u : 0u);
        // The expectation above does not stop the test, so the list is checked again before it is
        // indexed.
        if (c.text_kept && !texts.empty()) {
            EXPECT_EQ(texts[0].text, c.typed);
        }
    }
}

TEST(PortlatchState, EachKeyEventKeepsItsOwnModifiersAndRepeatFlag) {
    InputHarness h;
    ctrl_chord(h, SDLK_n, SDL_SCANCODE_N);
    // Runs a single frame. It takes Ctrl down and N down and stops at Ctrl's release, which is a
    // second change of Ctrl.
    const auto first = h.frame();
    EXPECT_TRUE(first.key_pressed(Key::N, portlatch::Modifiers::command_key()));
    // The modifiers must match exactly: N pressed with Ctrl does not count as a plain N.
    EXPECT_FALSE(first.key_pressed(Key::N, portlatch::Modifiers::none()));
    // ImGui's io holds the state of the latest frame, so it has to be read before drain runs the
    // releases.
    EXPECT_TRUE(ImGui::GetIO().KeyCtrl) << "ImGui sees N with Ctrl in the same frame";
    EXPECT_TRUE(ImGui::GetIO().KeysDown[static_cast<int>(Key::N)]);
    const auto rest = drain(h);
    const auto releases = all_of<ev::Key>(rest);
    // Just N's release is counted, as Ctrl gives no key event. It has no Ctrl modifier because
    // Ctrl went up before N.
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_FALSE(releases[0].pressed);
    EXPECT_FALSE(releases[0].modifiers.ctrl);

    h.key(SDLK_DELETE, SDL_SCANCODE_DELETE, true);
    // The last argument marks the press as a repeat, as SDL does while a key is held.
    h.key(SDLK_DELETE, SDL_SCANCODE_DELETE, true, KMOD_NONE, true);
    h.key(SDLK_DELETE, SDL_SCANCODE_DELETE, true, KMOD_NONE, true);
    const auto held = drain(h);
    const auto presses = all_of<ev::Key>(held);
    ASSERT_EQ(presses.size(), 3u);
    EXPECT_FALSE(presses[0].repeat);
    EXPECT_TRUE(presses[1].repeat && presses[2].repeat);
    EXPECT_EQ(held.size(), 1u) << "repeats do not change io.KeysDown, so they share the press's frame";
    EXPECT_TRUE(held[0].key_pressed(Key::Delete, {}));
    // No release was queued, so Delete is still down at the end of the frame.
    EXPECT_TRUE(held[0].key_held(Key::Delete));
}

TEST(PortlatchState, LogicalKeyIsPreferredAndPhysicalIsTheFallback) {
    InputHarness h;
    // An AZERTY "a" sits where the US layout has Q.
    h.key(SDLK_a, SDL_SCANCODE_Q, true);
    h.key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, true, KMOD_LSHIFT);
    // With no logical key the scancode decides, so this must come out as F5. The Shift press above
    // gives no event of its own, hence two events from three presses.
    h.key(SDLK_UNKNOWN, SDL_SCANCODE_F5, true, KMOD_LSHIFT);
    const auto keys = all_of<ev::Key>(drain(h));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].key, Key::A);
    EXPECT_EQ(keys[0].physical_key, Key::Q);
    EXPECT_EQ(keys[1].key, Key::F5);
    EXPECT_TRUE(keys[1].modifiers.shift);
}

TEST(PortlatchState, PointerButtonsWheelAndCoordinates) {
    InputHarness h;
    // The window is 960 by 640 in its own coordinates, so 1920 / 960 gives 2 pixels per point.
    h.window.drawable = {1920, 1280};  // two pixels per window coordinate
    h.motion(100, 50);
    h.button(6, true, 100, 50);  // no such button
    h.wheel(0, 1);
    h.wheel(1, 2);
    // The third argument marks the wheel as flipped, so the 1 sent here is expected as -1 below.
    h.wheel(0, 1, true);
    // Calls the adapter directly with a distance in pixels, while the wheel events above count
    // lines.
    h.state.on_wheel(portlatch::WheelUnit::point, {0, 20}, h.window);
    const auto frames = drain(h);
    EXPECT_FLOAT_EQ(frames[0].pixels_per_point, 2.0f);
    ASSERT_TRUE(frames[0].screen_rect);
    EXPECT_EQ(frames[0].screen_rect->max, (portlatch::Vec2{960, 640}));
    EXPECT_EQ(ImGui::GetIO().DisplayFramebufferScale.x, 2.0f);
    // Pointer positions are already in window coordinates and must not be divided by the pixel
    // scale, unlike the wheel distance in pixels.
    EXPECT_EQ(all_of<ev::PointerMoved>(frames).at(0).position, (portlatch::Vec2{100, 50}));
    EXPECT_TRUE(all_of<ev::PointerButton>(frames).empty());
    const auto wheels = all_of<ev::Wheel>(frames);
    ASSERT_EQ(wheels.size(), 4u);
    EXPECT_EQ(wheels[0].unit, portlatch::WheelUnit::line);
    EXPECT_EQ(wheels[0].delta, (portlatch::Vec2{0, 1}));
    EXPECT_EQ(wheels[2].delta, (portlatch::Vec2{0, -1})) << "a flipped wheel reports SDL's natural direction";
    EXPECT_EQ(wheels[3].unit, portlatch::WheelUnit::point);
    EXPECT_EQ(wheels[3].delta, (portlatch::Vec2{0, 10})) << "20 pixels at 2 pixels per point";
}

TEST(PortlatchState, WheelGivesZoomWithCtrlAndTranslationOtherwise) {
    struct Case {
        const char* label;
        Uint16 mod;
        portlatch::Vec2 lines;
        float zoom;
        portlatch::Vec2 translation;
    };
    // One line counts as 40 points. Plain (1, 2) becomes (-40, 80), with the horizontal sign
    // turned round; with Ctrl one line gives exp(0.2), about 1.221, and no movement; with Shift
    // the vertical 40 moves to x and keeps its sign.
    const Case cases[] = {
        {"plain wheel pans like a page", KMOD_NONE, {1, 2}, 1.0f, {-40, 80}},
        {"Ctrl zooms by exp(points / 200)", KMOD_LCTRL, {0, 1}, std::exp(40.0f / 200.0f), {0, 0}},
        {"Shift turns vertical into horizontal", KMOD_LSHIFT, {0, 1}, 1.0f, {40, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        InputHarness h;
        // The modifier mask decides, not the key: the Shift case also sends the left Ctrl key, but
        // with a Shift mask, and expects panning.
        if (c.mod != KMOD_NONE) h.key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, true, c.mod);
        h.wheel(c.lines.x, c.lines.y);
        const auto frames = drain(h);
        float zoom = 1;
        portlatch::Vec2 translation;
        for (const auto& f : frames) {
            // Zoom factors multiply and movements add up, so the totals hold however the wheel is
            // spread over frames.
            zoom *= f.zoom_delta();
            translation.x += f.translation_delta().x;
            translation.y += f.translation_delta().y;
        }
        EXPECT_NEAR(zoom, c.zoom, 1e-5);
        EXPECT_EQ(translation, c.translation);
    }
}

TEST(PortlatchState, HoverThenDropLeavesOneDroppedFileAndDroppedTextHasNoPath) {
    InputHarness h;
    // The hover is reported in a frame of its own first, so the empty list after the drop shows
    // that the drop cleared it.
    h.state.on_hovered_file({"/tmp/a.png", ""});
    EXPECT_EQ(h.frame().hovered_files.size(), 1u);
    h.drop(SDL_DROPFILE, "/tmp/a.png");
    h.drop(SDL_DROPTEXT, "https://example.com/b.png");
    const auto frame = h.frame();
    EXPECT_TRUE(frame.hovered_files.empty());
    ASSERT_EQ(frame.dropped_files.size(), 2u);
    EXPECT_EQ(frame.dropped_files[0].path, std::filesystem::path("/tmp/a.png"));
    EXPECT_FALSE(frame.dropped_files[1].path);
    EXPECT_EQ(frame.dropped_files[1].name, "https://example.com/b.png");
}

TEST(PortlatchState, ImeSequencesAndFocus) {
    InputHarness h;
    h.editing("\xE3\x81\x8B");
    h.editing("\xE3\x81\x8B\xE3\x81\xAA");
    // Text that arrives during a composition must come out as a commit and end it, with no plain
    // text event beside it.
    h.text("\xE3\x81\x8B\xE3\x81\xAA");
    h.editing("x");
    // An empty edit also ends a composition, here without a commit: an empty preedit comes first
    // and then "disabled".
    h.editing("");
    h.window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    h.window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
    std::vector<std::string> seen;
    for (const auto& frame : drain(h)) {
        for (const auto& e : frame.events) {
            if (std::holds_alternative<ev::ImeEnabled>(e)) seen.push_back("enabled");
            if (const auto* p = std::get_if<ev::ImePreedit>(&e)) seen.push_back("preedit " + p->text);
            if (const auto* c = std::get_if<ev::ImeCommit>(&e)) seen.push_back("commit " + c->text);
            if (std::holds_alternative<ev::ImeDisabled>(e)) seen.push_back("disabled");
            // Recorded so that a commit reported a second time as ordinary text would break the
            // comparison.
            if (std::holds_alternative<ev::Text>(e)) seen.push_back("text");
            if (const auto* f = std::get_if<ev::WindowFocused>(&e)) seen.push_back(f->focused ? "focused" : "unfocused");
        }
    }
    const std::vector<std::string> expected = {
        "enabled", "preedit \xE3\x81\x8B", "preedit \xE3\x81\x8B\xE3\x81\xAA", "commit \xE3\x81\x8B\xE3\x81\xAA",
        "disabled", "enabled", "preedit x", "preedit ", "disabled", "unfocused", "focused"};
    EXPECT_EQ(seen, expected);
}

// The button sits at the window's top-left; its centre is where the synthetic pointer goes.
int run_button_frame(InputHarness& h) {
    int clicked = 0;
    h.frame([&](const FrameInput&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("probe", nullptr, ImGuiWindowFlags_NoDecoration);
        // The button covers x 50 to 250 and y 50 to 150, so its centre is (150, 100), the point
        // the test below uses.
        ImGui::SetCursorPos(ImVec2(50, 50));
        clicked += ImGui::Button("Probe", ImVec2(200, 100));
        ImGui::End();
    });
    return clicked;
}

TEST(PortlatchTrickle, PressAndReleaseInOneBatchClickAnImGuiButtonOverTwoFrames) {
    InputHarness h;
    h.motion(150, 100);
    // ImGui finds the window under the pointer from the windows of the frame before. The first
    // frame creates the window, and the second can see the pointer over it before the press.
    run_button_frame(h);
    run_button_frame(h);
    h.button(SDL_BUTTON_LEFT, true, 150, 100);
    h.button(SDL_BUTTON_LEFT, false, 150, 100);
    EXPECT_EQ(run_button_frame(h), 0) << "the press alone";
    EXPECT_TRUE(h.state.has_pending_input()) << "the release waits";
    EXPECT_EQ(run_button_frame(h), 1);
    // A third frame without new input shows that the click is not reported again.
    EXPECT_EQ(run_button_frame(h), 0);
}

TEST(PortlatchTrickle, ASecondChangeOfOneKeyWaitsAndEachFrameHoldsExactlyItsBatch) {
    InputHarness h;
    h.tap(SDLK_a, SDL_SCANCODE_A);
    h.tap(SDLK_b, SDL_SCANCODE_B);
    std::vector<std::string> frames;
    for (const auto& frame : drain(h)) {
        std::string line;
        for (const auto& key : all_of<ev::Key>(frame)) {
            line += (key.key == Key::A ? "A" : "B");
            line += key.pressed ? "+ " : "- ";
        }
        frames.push_back(line);
    }
    // A's release is a second change of A and opens frame two. B's press waits behind it to keep
    // the order of arrival and then shares that frame, and B's release is a second change again
    // and needs a third.
    EXPECT_EQ(frames, (std::vector<std::string>{"A+ ", "A- B+ ", "B- "}));
}

TEST(PortlatchTrickle, ClicksAndDoubleClicksAreReportedOnRelease) {
    InputHarness h;
    h.motion(10, 10);
    // Takes the motion in a frame of its own, so the pointer is in place before the press.
    h.frame();
    h.button(SDL_BUTTON_LEFT, true, 10, 10);
    auto press = h.frame();
    EXPECT_TRUE(press.pressed(portlatch::PointerButton::primary));
    EXPECT_FALSE(press.any_click());
    h.button(SDL_BUTTON_LEFT, false, 10, 10);
    auto release = h.frame();
    EXPECT_TRUE(release.primary_clicked());
    EXPECT_FALSE(release.double_clicked());

    // One point away from the first click, which must still count as the same place for a double
    // click.
    h.button(SDL_BUTTON_LEFT, true, 11, 10);
    auto second_press = h.frame();
    EXPECT_FALSE(second_press.double_clicked()) << "not on the press";
    h.button(SDL_BUTTON_LEFT, false, 11, 10);
    EXPECT_TRUE(h.frame().double_clicked());

    // A drag past the threshold is no click.
    h.button(SDL_BUTTON_RIGHT, true, 100, 100);
    // The pointer travels 30 points between press and release, and the button's release must then
    // report nothing.
    h.motion(130, 100);
    h.button(SDL_BUTTON_RIGHT, false, 130, 100);
    for (const auto& frame : drain(h)) EXPECT_FALSE(frame.any_click());
}

// A double click is judged by when the presses arrived, so slow frames that trickle the four events out one
// by one still see the user's double click, and a slow pair of clicks on fast frames is two clicks.
TEST(PortlatchTrickle, ADoubleClickFollowsThePressesArrivalNotTheFrames) {
    struct Case {
        const char* name;
        double gap;         // seconds between the first release and the second press
        double frame_step;  // seconds per frame while the events trickle
        bool double_click;
    };
    // In the second case the four events take four frames, so the presses are handled 0.8 seconds
    // apart although they arrived together, and it is still a double click. In the third they are
    // handled two frames apart, about 0.03 seconds, but arrived 0.5 seconds apart, so it is not.
    const Case cases[] = {
        {"quick pair on fast frames", 0.1, 1.0 / 60.0, true},
        {"quick pair on frames slower than the double click time", 0.0, 0.4, true},
        {"slow pair on fast frames", 0.5, 1.0 / 60.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InputHarness h;
        h.motion(10, 10);
        h.frame();
        h.button(SDL_BUTTON_LEFT, true, 10, 10);
        h.button(SDL_BUTTON_LEFT, false, 10, 10);
        // Moves the harness clock on, so the second pair of events arrives later than the first by
        // the gap.
        h.time += c.gap;
        h.button(SDL_BUTTON_LEFT, true, 10, 10);
        h.button(SDL_BUTTON_LEFT, false, 10, 10);
        // Set after all four events are queued, so it affects how they are handled and not when
        // they arrived.
        h.frame_step = c.frame_step;
        int doubles = 0;
        // Adds up over the frames, so a double click reported twice would fail as well as a
        // missing one.
        for (const auto& frame : drain(h)) doubles += frame.double_clicked() ? 1 : 0;
        EXPECT_EQ(doubles, c.double_click ? 1 : 0);
    }
}

}  // namespace
