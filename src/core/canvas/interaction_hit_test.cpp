// Hit tests: annotations, items in stacking order, image rotation corners and resize handles, text box handles.
#include <cmath>

#include "canvas/canvas.hpp"
#include "canvas/interaction.hpp"
#include "canvas/textbox_geometry.hpp"

namespace canvas::interaction {

using data::annotation::CanvasAnnotation;
using data::annotation::CanvasAnnotationKind;
using data::board_item::CanvasStackItem;
using data::board_item::CanvasStackItemKind;
using geometry::Point;
using geometry::Rect;

namespace {

// The world origin lies at the middle of the canvas, shifted by the pan, which is in screen points
// and so not multiplied by the zoom. With the middle at (400, 300), pan (10, 0) and zoom 2, an
// item at (50, 20) is centred at (510, 340).
Point record_screen_center(const Rect& canvas_rect, Point pan, float zoom,
                           const data::board_item::BoardItemWithAsset& record) {
    return canvas_rect.center() + pan + Point{record.item.x, record.item.y} * zoom;
}

// Half the width and height before rotation. An 800 by 600 image at scale 0.5 and zoom 1 gives
// (200, 150). The scale floor keeps the extents from turning negative or vanishing when the stored
// scale is zero or below.
Point record_half_extents(float zoom, const data::board_item::BoardItemWithAsset& record) {
    const float scale = geometry::maximum(record.item.scale, 0.01f);
    return {static_cast<float>(record.asset.width) * scale * zoom * 0.5f,
            static_cast<float>(record.asset.height) * scale * zoom * 0.5f};
}

// This and the next helper feed the canvas's own camera into the record formulas, so that image
// hit tests and drawn corners use the same geometry.
Point image_screen_center(const Rect& canvas_rect, const CanvasState& state, const CanvasImage& image) {
    return record_screen_center(canvas_rect, state.pan, state.zoom, image.record);
}

Point image_screen_half_extents(const CanvasState& state, const CanvasImage& image) {
    return record_half_extents(state.zoom, image.record);
}

Rect textbox_screen_rect(const Rect& canvas_rect, const CanvasState& state, const CanvasAnnotation& textbox) {
    // The minimum size is applied in world units, before the conversion, so its size on screen
    // varies with the zoom.
    const Rect world = textbox_world_rect(textbox);
    return {state.world_to_screen(canvas_rect, world.min), state.world_to_screen(canvas_rect, world.max)};
}

// Both ends count. When `lo` exceeds `hi` nothing is inside, which the text box edge tests rely on
// for small boxes.
bool within(float value, float lo, float hi) { return value >= lo && value <= hi; }

}  // namespace

Rect annotation_screen_rect(const Rect& canvas_rect, const CanvasState& state, const CanvasAnnotation& annotation) {
    if (annotation.kind == CanvasAnnotationKind::Textbox) return textbox_screen_rect(canvas_rect, state, annotation);
    const Point a = state.world_to_screen(canvas_rect, {annotation.start_x, annotation.start_y});
    const Point b = state.world_to_screen(canvas_rect, {annotation.end_x, annotation.end_y});
    const Point pad{kLinePadding, kLinePadding};
    // Ordering the end points first makes the box independent of the direction the line was drawn
    // in. A level line from (10, 50) to (110, 50) gives a box from (0, 40) to (120, 60), so it has
    // height too.
    return {geometry::min_each(a, b) - pad, geometry::max_each(a, b) + pad};
}

std::array<Point, 4> image_screen_corners(const Rect& canvas_rect, const CanvasState& state, const CanvasImage& image) {
    return record_screen_corners(canvas_rect, state.pan, state.zoom, image.record);
}

std::array<Point, 4> record_screen_corners(const Rect& canvas_rect, Point pan, float zoom,
                                           const data::board_item::BoardItemWithAsset& record) {
    return geometry::rotated_corners(record_screen_center(canvas_rect, pan, zoom, record),
                                     record_half_extents(zoom, record), record.item.rotation);
}

// Turns the pointer's offset back by the image's rotation and compares it with the unrotated half
// extents. For half extents (200, 100) turned by 90 degrees, an offset of (0, 150) becomes 150
// along the width and 0 along the height: a hit, although it would miss the unrotated image.
bool image_contains_point(const Rect& canvas_rect, const CanvasState& state, const CanvasImage& image, Point point) {
    const Point d = point - image_screen_center(canvas_rect, state, image);
    const Point half = image_screen_half_extents(state, image);
    const float c = std::cos(image.record.item.rotation);
    const float s = std::sin(image.record.item.rotation);
    return std::fabs(d.x * c + d.y * s) <= half.x && std::fabs(d.y * c - d.x * s) <= half.y;
}

// A text box is hit anywhere in its rectangle, while a line or arrow is hit by distance to the
// segment itself, not by its padded screen box.
bool annotation_hit_test(const Rect& canvas_rect, const CanvasState& state, const CanvasAnnotation& annotation,
                         Point point) {
    if (annotation.kind == CanvasAnnotationKind::Textbox) {
        return textbox_screen_rect(canvas_rect, state, annotation).contains(point);
    }
    const Point a = state.world_to_screen(canvas_rect, {annotation.start_x, annotation.start_y});
    const Point b = state.world_to_screen(canvas_rect, {annotation.end_x, annotation.end_y});
    const Point v = b - a;
    const float vv = geometry::dot(v, v);
    // A line whose ends coincide on screen is treated as a point; this also keeps `vv` from being
    // a zero divisor below.
    if (vv <= geometry::kEpsilon) return geometry::distance(point, a) <= kLineHitDistance;
    // `t` is the nearest place along the segment, clamped so that the line does not reach past its
    // ends. From (0, 0) to (100, 0), the point (120, 5) gives 1.2, clamped to 1, and misses at
    // about 20.6 points; (50, 8) gives 0.5 and hits at 8.
    const float t = geometry::clamp(geometry::dot(point - a, v) / vv, 0.0f, 1.0f);
    return geometry::distance(point, a + v * t) <= kLineHitDistance;
}

std::optional<CanvasStackItem> hit_test_canvas_item(const Rect& canvas_rect, const CanvasState& state, Point point) {
    const auto order = state.ordered_canvas_items_back_to_front();
    // The order runs back to front, so walking it in reverse makes the first hit the frontmost
    // item. An entry whose image or annotation cannot be found is passed over, and the search goes
    // on behind it.
    for (auto entry = order.rbegin(); entry != order.rend(); ++entry) {
        if (entry->kind == CanvasStackItemKind::Placement) {
            const auto* image = state.find_image(entry->id);
            if (image && image_contains_point(canvas_rect, state, *image, point)) return *entry;
        } else {
            const auto* annotation = state.find_annotation(entry->id);
            if (annotation && annotation_hit_test(canvas_rect, state, *annotation, point)) return *entry;
        }
    }
    return std::nullopt;
}

// Tests the corners as rotated, whereas the resize handles sit on the upright bounding box. On an
// unrotated image the two coincide and both tests succeed, so the caller's order decides which
// gesture wins.
bool hit_test_image_rotation_corner(const Rect& canvas_rect, const CanvasState& state, const CanvasImage& image,
                                    Point point) {
    for (const Point& corner : image_screen_corners(canvas_rect, state, image)) {
        if (geometry::distance(point, corner) <= kHandleHitDistance) return true;
    }
    return false;
}

std::uint8_t hit_test_image_resize_handle(const Rect& canvas_rect, const CanvasState& state, const CanvasImage& image,
                                          Point point) {
    const auto corners = image_screen_corners(canvas_rect, state, image);
    const Rect box = geometry::bounding_box(corners);
    const std::array<Point, 4> handles{{box.min, {box.max.x, box.min.y}, {box.min.x, box.max.y}, box.max}};
    // The first match wins where handles overlap. In the middle of a 16 by 16 point box all four
    // corners are about 11.3 points away, and the result is 0, top-left.
    for (std::uint8_t i = 0; i < handles.size(); ++i) {
        if (geometry::distance(point, handles[i]) <= kHandleHitDistance) return i;
    }
    return kNoImageHandle;
}

std::optional<TextboxPointerRegion> hit_test_textbox_resize_handle(const Rect& canvas_rect, const CanvasState& state,
                                                                   const CanvasAnnotation& textbox, Point point) {
    const Rect box = textbox_screen_rect(canvas_rect, state, textbox);
    const float l = box.min.x, t = box.min.y, r = box.max.x, b = box.max.y;
    constexpr float h = kHandleHitDistance;
    const std::array<std::pair<Point, TextboxPointerRegion>, 4> corners{{
        {{l, t}, TextboxPointerRegion::TopLeft},
        {{r, t}, TextboxPointerRegion::TopRight},
        {{l, b}, TextboxPointerRegion::BottomLeft},
        {{r, b}, TextboxPointerRegion::BottomRight},
    }};
    // Corners go before edges, so near a corner the box resizes in both directions.
    for (const auto& [corner, region] : corners) {
        if (geometry::distance(point, corner) <= h) return region;
    }
    const float x = point.x, y = point.y;
    // Edge bands reach 14 points to either side of the edge and stop 14 points short of the
    // corners. A 200 by 100 box at the origin has its top band at x 14 to 186 and y -14 to 14. A
    // box narrower than 28 points has no top or bottom band, and one lower than 28 has no side
    // bands.
    if (within(x, l + h, r - h) && within(y, t - h, t + h)) return TextboxPointerRegion::Top;
    if (within(x, r - h, r + h) && within(y, t + h, b - h)) return TextboxPointerRegion::Right;
    if (within(x, l + h, r - h) && within(y, b - h, b + h)) return TextboxPointerRegion::Bottom;
    if (within(x, l - h, l + h) && within(y, t + h, b - h)) return TextboxPointerRegion::Left;
    return std::nullopt;
}

std::optional<CursorIcon> textbox_resize_cursor_icon(TextboxPointerRegion region) {
    switch (region) {
        case TextboxPointerRegion::TopLeft:
        case TextboxPointerRegion::BottomRight: return CursorIcon::ResizeNwSe;
        case TextboxPointerRegion::TopRight:
        case TextboxPointerRegion::BottomLeft: return CursorIcon::ResizeNeSw;
        case TextboxPointerRegion::Top:
        case TextboxPointerRegion::Bottom: return CursorIcon::ResizeVertical;
        case TextboxPointerRegion::Right:
        case TextboxPointerRegion::Left: return CursorIcon::ResizeHorizontal;
        case TextboxPointerRegion::Text:
        case TextboxPointerRegion::Body:
        case TextboxPointerRegion::Outside: return std::nullopt;
    }
    // Reached only by a value outside the named regions, since each of those returns above.
    return std::nullopt;
}

// Computes from the rectangle at the press and the fixed anchor alone, so the result depends on
// where the pointer is and not on its path. With the anchor at (100, 100), a corner dragged to
// (60, 150) spans x 60 to 100 and y 100 to 150: flipped to the left of the anchor.
Rect resized_textbox_rect(TextboxPointerRegion region, const Rect& start, Point anchor, Point pointer) {
    const Rect spanned = geometry::normalized(anchor, pointer);
    const Rect start_norm = geometry::normalized(start.min, start.max);
    Rect rect = spanned;
    // An edge handle changes one axis and takes the other from the start. For a box 200 wide and
    // 100 high at the origin, the right edge dragged to (260, 400) gives a width of 260 and still
    // a height of 100. Corners keep the full span.
    switch (region) {
        case TextboxPointerRegion::Top:
        case TextboxPointerRegion::Bottom:
            rect.min.x = start_norm.min.x;
            rect.max.x = start_norm.max.x;
            break;
        case TextboxPointerRegion::Right:
        case TextboxPointerRegion::Left:
            rect.min.y = start_norm.min.y;
            rect.max.y = start_norm.max.y;
            break;
        default: break;
    }
    // Applied last, so that a pointer on or near the anchor still yields a box of usable size.
    return with_textbox_min_size(rect);
}

}  // namespace canvas::interaction
