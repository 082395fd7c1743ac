// The phases of the pointer gestures that change items: moving the selected images (with a hold delay and
// snapping), resizing and rotating one image, moving and resizing text boxes, dragging lines and arrows.
// The input state machine runs them; they write the canvas state only. Main (UI) thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "canvas/geometry.hpp"

namespace canvas {
class CanvasState;
}

namespace canvas::interaction {

// Nothing moves this long after the press that starts a move, so that a click never nudges an image.
inline constexpr double kMoveHoldSeconds = 0.15;
// Screen points of travel before a line, arrow or text box starts to follow the pointer.
inline constexpr float kDragThreshold = 4.0f;
// Screen points: how far a move may snap, and how close a new best snap must stay to keep last frame's.
inline constexpr float kMoveSnapDistance = 32.0f;
inline constexpr float kMoveSnapHysteresis = 6.4f;
// No image side is resized below this many world units.
inline constexpr float kMinImageSide = 24.0f;

// Clears every gesture and tool drag (move, annotation drag, text box and image transforms, marquee, crop
// marquee, draft) and the move preview placeholders.
void drop_every_gesture(CanvasState& state);

// Both make the image the only selection and drop every other gesture first.
void begin_image_rotation(const geometry::Rect& canvas_rect, CanvasState& state, std::int64_t id);
// `corner`: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right of the image's screen bounding box.
void begin_image_resize(const geometry::Rect& canvas_rect, CanvasState& state, std::int64_t id, std::uint8_t corner);
// Starts moving the selected images; `time` is the toolkit's input time in seconds.
void begin_move_drag(const geometry::Rect& canvas_rect, CanvasState& state, geometry::Point pointer, double time);

void update_annotation_drag(const geometry::Rect& canvas_rect, CanvasState& state, geometry::Point pointer);
void update_textbox_transform(const geometry::Rect& canvas_rect, CanvasState& state, geometry::Point pointer);
// `alt` held gives the pointer's exact angle instead of the snapped one.
void update_image_transform(CanvasState& state, geometry::Point pointer, bool alt);
// While the hold delay lasts, returns the seconds still to wait and moves nothing; the caller asks for a
// repaint then and ends its frame.
std::optional<double> update_move_drag(const geometry::Rect& canvas_rect, CanvasState& state, geometry::Point pointer,
                                       double time);

// Takes the first gesture that is set, in the order image transform, text box transform, annotation drag,
// move, and records what it changed in the dirty lists.
void finish_pointer_gesture(CanvasState& state);

}  // namespace canvas::interaction
