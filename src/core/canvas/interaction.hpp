// What lies under the pointer: items in stacking order, image and text box handles, and the presses that
// start text box and annotation gestures. Screen points of the current frame; main (UI) thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "canvas/geometry.hpp"
#include "canvas/gestures.hpp"
#include "canvas/render_text_layout.hpp"
#include "data/annotation.hpp"
#include "data/board_item.hpp"

namespace canvas {
class CanvasState;
struct CanvasImage;
}  // namespace canvas

namespace canvas::interaction {

// Distances in screen points within which the pointer hits a line or a handle.
inline constexpr float kLineHitDistance = 10.0f;
inline constexpr float kHandleHitDistance = 14.0f;
// How far the screen box of a line or arrow reaches beyond its end points.
inline constexpr float kLinePadding = 10.0f;

// The mouse cursors the canvas asks for.
enum class CursorIcon { Default, Grab, Grabbing, Text, ResizeNwSe, ResizeNeSw, ResizeVertical, ResizeHorizontal };

// A text box's screen rectangle (minimum size applied); for a line or arrow the box of its screen end points
// grown by 10 points on each side.
geometry::Rect annotation_screen_rect(const geometry::Rect& canvas_rect, const CanvasState& state,
                                      const data::annotation::CanvasAnnotation& annotation);

// The four rotated corners of an image on screen, scale floored at 0.01, in the order top-left, top-right,
// bottom-right, bottom-left before rotation.
std::array<geometry::Point, 4> image_screen_corners(const geometry::Rect& canvas_rect, const CanvasState& state,
                                                    const CanvasImage& image);
// The same corners for a placement record under a camera (pan and zoom), as the performance report places them.
std::array<geometry::Point, 4> record_screen_corners(const geometry::Rect& canvas_rect, geometry::Point pan,
                                                     float zoom, const data::board_item::BoardItemWithAsset& record);
// The image's rotated rectangle contains the point, edges included.
bool image_contains_point(const geometry::Rect& canvas_rect, const CanvasState& state, const CanvasImage& image,
                          geometry::Point point);

bool annotation_hit_test(const geometry::Rect& canvas_rect, const CanvasState& state,
                         const data::annotation::CanvasAnnotation& annotation, geometry::Point point);
// The frontmost image or annotation under the point, following the complete stacking order.
std::optional<data::board_item::CanvasStackItem> hit_test_canvas_item(const geometry::Rect& canvas_rect,
                                                                      const CanvasState& state,
                                                                      geometry::Point point);
bool hit_test_image_rotation_corner(const geometry::Rect& canvas_rect, const CanvasState& state,
                                    const CanvasImage& image, geometry::Point point);

inline constexpr std::uint8_t kNoImageHandle = 4;
// Corner 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right of the image's screen bounding box; 4: none.
std::uint8_t hit_test_image_resize_handle(const geometry::Rect& canvas_rect, const CanvasState& state,
                                          const CanvasImage& image, geometry::Point point);
// A corner or edge handle (TopLeft … Left), or none.
std::optional<TextboxPointerRegion> hit_test_textbox_resize_handle(
    const geometry::Rect& canvas_rect, const CanvasState& state, const data::annotation::CanvasAnnotation& textbox,
    geometry::Point point);

// The resize cursor of a handle region; none for Text, Body and Outside.
std::optional<CursorIcon> textbox_resize_cursor_icon(TextboxPointerRegion region);

// The world rectangle while a handle is dragged from `start` with `anchor` fixed; crossing the anchor flips
// the box, and the minimum size always grows to the right and downward.
geometry::Rect resized_textbox_rect(TextboxPointerRegion region, const geometry::Rect& start, geometry::Point anchor,
                                    geometry::Point pointer);

// A primary press on a text box: starts a resize, a pending move, or leaves the click to the text editor.
// False when the press is outside the box and its handles.
bool handle_textbox_primary_press(render::TextLayouter& layouter, const geometry::Rect& canvas_rect,
                                  CanvasState& state, data::annotation::CanvasAnnotation textbox,
                                  geometry::Point point);
void begin_textbox_pending_move(const geometry::Rect& canvas_rect, CanvasState& state, std::int64_t id,
                                geometry::Point point);
void begin_annotation_drag(const geometry::Rect& canvas_rect, CanvasState& state, std::int64_t id,
                           geometry::Point point);

}  // namespace canvas::interaction
