// The records of gestures in progress and of crops: what a press starts and the pointer drives until release.
// Held by the interaction state; main (UI) thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "canvas/geometry.hpp"
#include "canvas/image.hpp"
#include "data/annotation.hpp"
#include "data/asset.hpp"
#include "data/board_item.hpp"

namespace canvas {

using geometry::Point;
using geometry::Rect;

// The part of a text box under a screen point. The numbers are stable: handles 0 to 7 index tables.
enum class TextboxPointerRegion : std::uint8_t {
    TopLeft = 0,
    TopRight = 1,
    BottomLeft = 2,
    BottomRight = 3,
    Top = 4,
    Right = 5,
    Bottom = 6,
    Left = 7,
    Text = 8,     // the laid-out text of the box being edited
    Body = 9,     // inside the box, on no handle and not on the edited text
    Outside = 10,
};

struct CropDragState {
    std::int64_t item_id = 0;
    Point start;    // screen
    Point current;  // screen
};

// A crop marquee on screen: its image's axis-aligned box and the marquee clamped into it.
struct CropMarqueeRects {
    Rect image_box;
    Rect marquee;
};

// The crop a finished marquee asks for, in the original's pixels.
struct CropRequest {
    data::asset::ImageAsset asset;
    std::int64_t item_id = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    // Centre of the crop minus centre of the original, before rounding; carried through the crop job.
    float center_offset_x = 0.0f;
    float center_offset_y = 0.0f;
};

// The image as it was before a pending crop preview replaced it, with the asset's preview pixels then.
struct PendingCropPreview {
    CanvasImage original_image;
    SharedPixels original_preview_pixels;  // shared with the canvas's cache, never null
};

struct MoveDragState {
    std::vector<data::board_item::BoardLayoutItem> items;  // the selected images at the press
    Point start_world;
    double pressed_at = 0.0;  // the toolkit's input time, seconds
    std::optional<Rect> snap;  // the group rectangle the last move frame snapped to
    bool moved = false;
};

struct ImageTransformState {
    struct Resize {
        std::int64_t item_id = 0;
        float start_scale = 1.0f;
        float start_distance = 0.0f;  // screen distance from `centre` to the pressed corner
        Point centre;                 // screen centre of the image's bounding box at the press
    };
    struct Rotate {
        std::int64_t item_id = 0;
        float start_rotation = 0.0f;
        Point centre;  // screen centre of the image at the press
    };

    std::variant<Resize, Rotate> value;
};

// A text box's world rectangle at a press, minimum size applied.
struct TextboxRect {
    std::int64_t id = 0;
    Point min;
    Point max;

    bool operator==(const TextboxRect&) const = default;
};

struct TextboxTransformState {
    struct PendingMove {
        std::vector<std::int64_t> ids;
        std::vector<TextboxRect> rects;
        Point start_world;
        Point press_pos;  // screen
    };
    struct Moving {
        std::vector<std::int64_t> ids;
        std::vector<TextboxRect> rects;
        Point start_world;
    };
    struct Resize {
        std::int64_t id = 0;
        Point anchor;  // world point that stays put
        Rect start_rect;
        TextboxPointerRegion region = TextboxPointerRegion::BottomRight;
    };

    std::variant<PendingMove, Moving, Resize> value;
};

struct AnnotationSnapshot {
    std::int64_t id = 0;
    float start_x = 0.0f;
    float start_y = 0.0f;
    float end_x = 0.0f;
    float end_y = 0.0f;

    bool operator==(const AnnotationSnapshot&) const = default;
};

// Drag of the selected lines and arrows; never holds a text box.
struct AnnotationDragState {
    std::vector<std::int64_t> ids;
    std::vector<AnnotationSnapshot> snapshots;
    Point start_world;
    Point press_pos;  // screen
};

struct Marquee {
    Point start;    // screen
    Point current;  // screen
};

// An annotation drawn by a tool, waiting for the shell to store it.
struct PendingAnnotation {
    std::string text;
    Point start;  // world
    Point end;    // world
    data::annotation::CanvasAnnotationKind kind = data::annotation::CanvasAnnotationKind::Line;
    data::annotation::CanvasAnnotationTextSize text_size = data::annotation::CanvasAnnotationTextSize::Medium;
};

// Search results dragged over the canvas: copies of their images at the packed positions, the world
// point under the pointer at the last preview, and the rectangle it snapped to (absent: not snapped).
struct SearchDragPreview {
    std::vector<CanvasImage> images;
    Point target;
    std::optional<Rect> snap_rect;
};

}  // namespace canvas
