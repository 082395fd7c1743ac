// The world rectangle of a text box and its minimum size, shared by editing, hit tests and drawing.
#pragma once

#include "canvas/geometry.hpp"
#include "data/annotation.hpp"

namespace canvas {

inline constexpr float kTextboxMinWidth = 240.0f;
inline constexpr float kTextboxMinHeight = 56.0f;

// A normalised rectangle grown to the minimum size by moving its maximum corner.
inline geometry::Rect with_textbox_min_size(geometry::Rect rect) {
    if (rect.width() < kTextboxMinWidth) rect.max.x = rect.min.x + kTextboxMinWidth;
    if (rect.height() < kTextboxMinHeight) rect.max.y = rect.min.y + kTextboxMinHeight;
    return rect;
}

// The rectangle spanned by the annotation's two points, minimum size applied.
inline geometry::Rect textbox_world_rect(const data::annotation::CanvasAnnotation& annotation) {
    return with_textbox_min_size(
        geometry::normalized({annotation.start_x, annotation.start_y}, {annotation.end_x, annotation.end_y}));
}

}  // namespace canvas
