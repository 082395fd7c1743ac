// Where lines, arrows and text boxes meet the canvas painting: an annotation, the one being drawn, and the
// toolbar rectangles that the input keeps clear of. Their look is not drawn yet: annotations paint nothing and
// no toolbar is shown, so both rectangles are none. Main (UI) thread only.
#pragma once

#include <optional>

#include "canvas/geometry.hpp"
#include "canvas/render_painter.hpp"
#include "data/annotation.hpp"

namespace canvas {
class CanvasState;
}

namespace canvas::render {

void paint_annotation(Painter& painter, PaintContext& context, const geometry::Rect& canvas_rect,
                      CanvasState& state, const data::annotation::CanvasAnnotation& annotation);
void paint_annotation_draft(Painter& painter, const geometry::Rect& canvas_rect, const CanvasState& state);

std::optional<geometry::Rect> editing_textbox_toolbar_rect(const CanvasState& state,
                                                          const geometry::Rect& canvas_rect);
std::optional<geometry::Rect> annotation_style_toolbar_rect(const CanvasState& state,
                                                           const geometry::Rect& canvas_rect);

}  // namespace canvas::render
