// The canvas's input state machine: one frame of pointer, button and key input in, selection, gestures,
// tools, camera and requests for the shell out. The frame is plain data filled by the GUI adapter, so the
// machine runs without a display. Main (UI) thread only.
#pragma once

#include <optional>

#include "canvas/geometry.hpp"
#include "canvas/interaction.hpp"
#include "canvas/render_text_layout.hpp"

namespace canvas {
class CanvasState;
}

namespace canvas::interaction {

// What the toolkit reports for one frame. Positions and deltas are screen points.
struct CanvasInputFrame {
    std::optional<geometry::Point> pointer;

    bool primary_pressed = false;
    bool primary_released = false;
    // Set in the frame of the second click's release, never of its press: a press on a text box body ends
    // its frame early, so a flag carried by the press would never reach the double-click step.
    bool primary_double_clicked = false;
    bool primary_down = false;
    bool secondary_pressed = false;
    bool middle_down = false;

    // Held.
    bool key_a = false;
    bool key_c = false;
    bool key_l = false;
    bool key_t = false;
    // Pressed this frame.
    bool delete_pressed = false;
    bool backspace_pressed = false;
    bool enter_pressed = false;
    bool escape_pressed = false;
    bool shift = false;
    bool alt = false;

    bool wants_text = false;  // a text field has keyboard focus

    float zoom_delta = 1.0f;     // pinch or zoom factor of this frame; 1 when none
    geometry::Point scroll_delta;  // two-finger movement or smoothed scroll

    bool canvas_dragged = false;  // the canvas area is being dragged (used by the middle-button pan)
    geometry::Point canvas_drag_delta;

    double time = 0.0;  // the toolkit's input time, seconds
};

// Where the machine's side effects on the toolkit go; the canvas painting asks for its frames here too. The
// shell maps them onto the window layer.
class InputEffects {
public:
    virtual ~InputEffects() = default;
    // The last cursor set in a frame wins.
    virtual void set_cursor(CursorIcon cursor) = 0;
    // A delay of 0 asks for the next frame at once.
    virtual void request_repaint_after(double seconds) = 0;
};

// Runs one frame of canvas input. `input_rect` accepts presses; the optional `toolbar_rect` floating over the
// canvas does not count as canvas. The layouter answers the text box pointer regions.
void handle_input(render::TextLayouter& layouter, const CanvasInputFrame& frame, const geometry::Rect& canvas_rect,
                  const geometry::Rect& input_rect, const std::optional<geometry::Rect>& toolbar_rect,
                  CanvasState& state, InputEffects& effects);

}  // namespace canvas::interaction
