// Annotation painting and toolbar placement as the canvas painting calls them; nothing is drawn yet.
#include "canvas/render_annotation.hpp"

namespace canvas::render {

// Each function here accepts its arguments and uses none of them, so painter, paint context and
// canvas state come back unchanged; the casts to void only keep unused-parameter warnings quiet.
void paint_annotation(Painter& painter, PaintContext& context, const geometry::Rect& canvas_rect,
                      CanvasState& state, const data::annotation::CanvasAnnotation& annotation) {
    (void)painter;
    (void)context;
    (void)canvas_rect;
    (void)state;
    (void)annotation;
}

void paint_annotation_draft(Painter& painter, const geometry::Rect& canvas_rect, const CanvasState& state) {
    (void)painter;
    (void)canvas_rect;
    (void)state;
}

// The result is empty for every state and canvas rectangle, so a caller must test it before
// reading a rectangle.
std::optional<geometry::Rect> editing_textbox_toolbar_rect(const CanvasState& state,
                                                          const geometry::Rect& canvas_rect) {
    (void)state;
    (void)canvas_rect;
    return std::nullopt;
}

std::optional<geometry::Rect> annotation_style_toolbar_rect(const CanvasState& state,
                                                           const geometry::Rect& canvas_rect) {
    (void)state;
    (void)canvas_rect;
    // An empty optional differs from a zero-sized rectangle, which would still count as a toolbar
    // being present.
    return std::nullopt;
}

}  // namespace canvas::render
