// Scripted input frames for the canvas: a state whose world origin sits at the canvas's top-left corner (so
// that screen = world × zoom), a fake layouter, a recording effects sink, and one call per frame.
#pragma once

#include <optional>

#include "canvas/canvas.hpp"
#include "canvas/interaction_input.hpp"
#include "support/fake_text_layouter.hpp"
#include "support/recording_input_effects.hpp"

namespace support {

class InputDriver {
public:
    using Frame = canvas::interaction::CanvasInputFrame;
    using Point = canvas::geometry::Point;

    canvas::CanvasState state;
    FakeTextLayouter layouter;
    RecordingInputEffects effects;
    canvas::geometry::Rect canvas_rect{{0, 0}, {800, 600}};
    canvas::geometry::Rect input_rect{{0, 0}, {800, 600}};
    std::optional<canvas::geometry::Rect> toolbar_rect;
    double time = 0.0;
    Frame keys;  // held keys and modifiers copied into every frame

    InputDriver() { state.pan = {-400.0f, -300.0f}; }

    void run(Frame frame) {
        frame.key_a = keys.key_a;
        frame.key_c = keys.key_c;
        frame.key_l = keys.key_l;
        frame.key_t = keys.key_t;
        frame.shift = keys.shift;
        frame.alt = keys.alt;
        frame.wants_text = keys.wants_text;
        frame.time = time;
        canvas::interaction::handle_input(layouter, frame, canvas_rect, input_rect, toolbar_rect, state, effects);
    }

    static Frame at(std::optional<Point> pointer) {
        Frame frame;
        frame.pointer = pointer;
        return frame;
    }

    static Frame primary(Point p, bool pressed, bool down, bool released) {
        Frame frame = at(p);
        frame.primary_pressed = pressed;
        frame.primary_down = down;
        frame.primary_released = released;
        return frame;
    }

    void hover(Point p) { run(at(p)); }
    void press(Point p) { run(primary(p, true, true, false)); }
    void hold(Point p) { run(primary(p, false, true, false)); }
    void release(Point p, bool double_clicked = false) {
        Frame frame = primary(p, false, false, true);
        frame.primary_double_clicked = double_clicked;
        run(frame);
    }
    void right_click(Point p) {
        Frame frame = at(p);
        frame.secondary_pressed = true;
        run(frame);
    }
};

}  // namespace support
