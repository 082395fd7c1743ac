// The canvas input adapter on the window shell's real input path (synthetic SDL events through portlatch::State
// into ImGui's io and FrameInput): keys by scancode, wheel zoom and pan, the double click on the second release,
// the pointer leaving; and the effects sink's cursors and repaint requests reaching the shell.
#include "canvas/input_adapter.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>

#include "gui_support/headless.hpp"

namespace {

using canvas::interaction::CanvasInputFrame;
using canvas::interaction::CursorIcon;

// Queues synthetic SDL events in a harness and checks the canvas input frame that
// toolkit_input_frame builds from them. run() pumps frames until the queue is empty, as events may
// be spread over several, and last() keeps the final one. A further last() with nothing queued is
// therefore one more idle frame, which tells a held state from a one-frame signal. The last two
// tests go the other way, from ShellInputEffects to the shell's cursor and repaint outputs.
class InputAdapter : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so a Shift or Ctrl left down at the end of
    // one does not reach the next.
    gui_support::InputHarness harness;

    // Frames until every queued event has been applied; the canvas frame of each.
    std::vector<CanvasInputFrame> run() {
        // The loop body runs before the check, so even an empty queue yields one frame and last()
        // can take back() of the result.
        std::vector<CanvasInputFrame> frames;
        do {
            harness.frame([&](const portlatch::FrameInput& input) {
                // The canvas frame is built inside the callback, while ImGui's io still holds this
                // frame's values.
                frames.push_back(canvas::toolkit_input_frame(ImGui::GetIO(), input, {}));
            });
        } while (harness.state.has_pending_input());
        return frames;
    }
    // Signals from earlier frames of the same run are dropped, so tests that look for a one-frame
    // signal queue its event last.
    CanvasInputFrame last() { return run().back(); }
};

TEST_F(InputAdapter, ToolKeysAreHeldByScancodeAndEditKeysPressedOnce) {
    // The pointer to member lets one loop check a different flag of the frame for each key.
    struct Case {
        SDL_Keycode sym;
        SDL_Scancode code;
        bool CanvasInputFrame::*field;
    };
    const Case held[] = {{SDLK_a, SDL_SCANCODE_A, &CanvasInputFrame::key_a},
                         {SDLK_c, SDL_SCANCODE_C, &CanvasInputFrame::key_c},
                         {SDLK_l, SDL_SCANCODE_L, &CanvasInputFrame::key_l},
                         {SDLK_t, SDL_SCANCODE_T, &CanvasInputFrame::key_t}};
    for (const auto& c : held) {
        SCOPED_TRACE(SDL_GetScancodeName(c.code));
        harness.key(c.sym, c.code, true);
        EXPECT_TRUE(last().*c.field);
        // Nothing is queued for this call, so the flag has to come from the key's held state and
        // not from a new event.
        EXPECT_TRUE(last().*c.field) << "still held a frame later";
        harness.key(c.sym, c.code, false);
        EXPECT_FALSE(last().*c.field);
    }
    const Case pressed[] = {{SDLK_DELETE, SDL_SCANCODE_DELETE, &CanvasInputFrame::delete_pressed},
                            {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, &CanvasInputFrame::backspace_pressed},
                            {SDLK_RETURN, SDL_SCANCODE_RETURN, &CanvasInputFrame::enter_pressed},
                            {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, &CanvasInputFrame::escape_pressed}};
    for (const auto& c : pressed) {
        SCOPED_TRACE(SDL_GetScancodeName(c.code));
        harness.key(c.sym, c.code, true);
        EXPECT_TRUE(last().*c.field);
        EXPECT_FALSE(last().*c.field) << "a press, not a hold";
        harness.key(c.sym, c.code, false);
        // Applies the release before the next key is pressed, so no two of these keys are ever
        // down together.
        run();
    }
    // The modifier state is passed along with the key, as it is in a real SDL key event.
    harness.key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, true, KMOD_LSHIFT);
    EXPECT_TRUE(last().shift);
}

TEST_F(InputAdapter, WheelPansLikeAPageAndZoomsWithCtrl) {
    // The motion gets frames of its own, so the wheel frames below carry the wheel alone.
    harness.motion(100, 100);
    run();
    harness.wheel(0, 1);  // one line away from the user: the board moves down
    CanvasInputFrame frame = last();
    // SDL counts a turn away from the user as positive y, and that sign is kept.
    EXPECT_EQ(frame.scroll_delta, (canvas::geometry::Point{0, portlatch::kPointsPerWheelLine}));
    // Zoom is a factor, so 1 means no change.
    EXPECT_EQ(frame.zoom_delta, 1.0f);

    // SDL reports left as negative x, and here the sign is turned: -1 becomes plus one line's
    // points.
    harness.wheel(-1, 0);  // wheel left: the board moves right
    EXPECT_EQ(last().scroll_delta, (canvas::geometry::Point{portlatch::kPointsPerWheelLine, 0}));

    // Ctrl is applied in a run of its own, so it is already held when the wheel event arrives.
    harness.key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
    run();
    harness.wheel(0, 1);
    frame = last();
    // The exponential makes steps multiply: kWheelZoomPointsPerE points scale by e, and one line
    // up followed by one line down comes back to a factor of 1.
    EXPECT_FLOAT_EQ(frame.zoom_delta, std::exp(portlatch::kPointsPerWheelLine / portlatch::kWheelZoomPointsPerE));
    EXPECT_EQ(frame.scroll_delta, (canvas::geometry::Point{0, 0})) << "a zooming wheel does not pan";
}

TEST_F(InputAdapter, PointerButtonsAndTheDoubleClickOnTheSecondRelease) {
    harness.motion(200, 150);
    CanvasInputFrame frame = last();
    // The pointer is optional, so the test stops here instead of reading an empty one.
    ASSERT_TRUE(frame.pointer);
    EXPECT_EQ(*frame.pointer, (canvas::geometry::Point{200, 150}));

    harness.button(SDL_BUTTON_LEFT, true, 200, 150);
    frame = last();
    // The press sets both flags: pressed for the new click and down for the held button.
    EXPECT_TRUE(frame.primary_pressed);
    EXPECT_TRUE(frame.primary_down);
    harness.button(SDL_BUTTON_LEFT, false, 200, 150);
    frame = last();
    EXPECT_TRUE(frame.primary_released);
    EXPECT_FALSE(frame.primary_double_clicked);

    // The second click is one pixel to the right, so a double click must tolerate a small
    // movement. ImGui flags it on this press already, but the canvas frame reports it only with
    // the release.
    harness.button(SDL_BUTTON_LEFT, true, 201, 150);
    EXPECT_FALSE(last().primary_double_clicked) << "not on the second press";
    harness.button(SDL_BUTTON_LEFT, false, 201, 150);
    EXPECT_TRUE(last().primary_double_clicked);

    harness.button(SDL_BUTTON_RIGHT, true, 201, 150);
    EXPECT_TRUE(last().secondary_pressed);
    harness.button(SDL_BUTTON_RIGHT, false, 201, 150);
    // The right release and the middle press are queued together; last() runs until both are
    // applied, and the middle button is still down then.
    harness.button(SDL_BUTTON_MIDDLE, true, 201, 150);
    EXPECT_TRUE(last().middle_down);

    harness.window_event(SDL_WINDOWEVENT_LEAVE);
    EXPECT_FALSE(last().pointer) << "none once the pointer left the window";
}

TEST_F(InputAdapter, EachCursorRoleReachesTheWindowAsItsSystemCursor) {
    using portlatch::SystemCursor;
    struct Case {
        CursorIcon role;
        SystemCursor cursor;
    };
    // Grab and Grabbing share a cursor because SDL's system cursors have a single hand.
    const Case cases[] = {
        {CursorIcon::Grab, SystemCursor::hand},           {CursorIcon::Grabbing, SystemCursor::hand},
        {CursorIcon::Text, SystemCursor::ibeam},          {CursorIcon::ResizeNwSe, SystemCursor::size_nwse},
        {CursorIcon::ResizeNeSw, SystemCursor::size_nesw}, {CursorIcon::ResizeVertical, SystemCursor::size_ns},
        {CursorIcon::ResizeHorizontal, SystemCursor::size_we}, {CursorIcon::Default, SystemCursor::arrow},
    };
    // Puts the pointer inside the window before any cursor is asked for.
    harness.motion(10, 10);
    run();
    portlatch::ViewportCommands viewport;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.role));
        // Emptied for each role, so the last call found below belongs to this role's frame.
        harness.window.calls.clear();
        // The effects write into the shell's output during the frame, and the window's calls are
        // read only after it has ended.
        harness.frame([&](const portlatch::FrameInput&) {
            canvas::ShellInputEffects effects(harness.state.output(), viewport);
            effects.set_cursor(CursorIcon::Default);
            effects.set_cursor(c.role);  // the last one of the frame wins
        });
        const std::string expected = "set_cursor " + std::to_string(static_cast<int>(c.cursor));
        // The arrow may need no call, so an empty log passes as well; if there are calls, the last
        // one must still set the arrow.
        if (c.role == CursorIcon::Default) {
            EXPECT_TRUE(harness.window.calls.empty() || harness.window.calls.back() == expected);
        } else {
            ASSERT_FALSE(harness.window.calls.empty());
            EXPECT_EQ(harness.window.calls.back(), expected);
        }
    }
}

TEST_F(InputAdapter, RepaintRequestsBecomeViewportCommands) {
    // No harness frame is needed here: the effects write straight into the ViewportCommands they
    // were given.
    portlatch::PlatformOutput output;
    portlatch::ViewportCommands now;
    canvas::ShellInputEffects(output, now).request_repaint_after(0.0);
    // A delay of zero sets the immediate flag and leaves no deadline, while a positive one does
    // the reverse.
    EXPECT_TRUE(now.repaint_now());
    EXPECT_FALSE(now.repaint_at());

    portlatch::ViewportCommands later;
    // Read before the request, so the deadline is at least 250 ms later however long the call
    // takes; a reading taken afterwards could make the difference too small.
    const auto before = portlatch::ViewportCommands::Clock::now();
    canvas::ShellInputEffects(output, later).request_repaint_after(0.25);
    EXPECT_FALSE(later.repaint_now());
    ASSERT_TRUE(later.repaint_at());
    EXPECT_GE(*later.repaint_at() - before, std::chrono::milliseconds(250));
}

}  // namespace
