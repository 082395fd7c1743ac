// Annotation styles and painting, text boxes growing to their text, and the toolbars' placement and clicks.
#include "canvas/render_annotation.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/interaction.hpp"
#include "canvas/render_textbox.hpp"
#include "canvas/textbox_geometry.hpp"
#include "util/text.hpp"

namespace canvas::render {

using data::annotation::CanvasAnnotation;
using data::annotation::CanvasAnnotationColor;
using data::annotation::CanvasAnnotationKind;
using data::annotation::CanvasAnnotationStrokeWidth;
using data::annotation::CanvasAnnotationTextSize;
using geometry::Point;
using geometry::Rect;
using util::premultiplied::Rgba8;

namespace {

// Paints from back to front: fill, outline, text. A box that is neither emphasised nor has its
// background enabled shows only its text, and one being edited counts as emphasised, so its
// outline is drawn here even though its text is not.
void paint_textbox(Painter& painter, PaintContext& context, const Rect& canvas_rect, CanvasState& state,
                   const CanvasAnnotation& textbox) {
    const Rect box = interaction::annotation_screen_rect(canvas_rect, state, textbox);
    const bool emphasised = annotation_is_emphasised(state, textbox);
    if (textbox.background_enabled) {
        painter.fill_rounded_rect(box, kTextboxCornerRadius, textbox_background_fill(emphasised));
    }
    if (emphasised) {
        const Stroke stroke = annotation_stroke(state, textbox);
        painter.stroke_rounded_rect_path(box, kTextboxCornerRadius, stroke.width, stroke.color);
    }
    // The editor shows the text of the box being edited.
    if (state.interaction.editing_textbox_id == textbox.id) return;
    // Blank text returns before a layout is requested, so an empty box costs nothing beyond its
    // fill and outline.
    if (util::is_blank(textbox.text)) return;
    const Rect area = textbox_text_area(box);
    // The rows of this layout are byte offsets that `paint_text_rows` applies to `textbox.text`,
    // so both calls must be given the same text.
    const auto entry = state.cached_textbox_layout(context.layouter, textbox.id, textbox.text, textbox.text_size,
                                                   textbox.color, area.width(), state.zoom);
    paint_text_rows(painter, textbox.text, *entry.layout, area.min, textbox_font_size(textbox.text_size, state.zoom),
                    annotation_opaque_color(textbox.color), area);
}

}  // namespace

// --- Styles -----------------------------------------------------------------------------------------------------

float annotation_stroke_width(CanvasAnnotationStrokeWidth width) {
    switch (width) {
        case CanvasAnnotationStrokeWidth::Small: return 2.0f;
        case CanvasAnnotationStrokeWidth::Medium: return 4.0f;
        case CanvasAnnotationStrokeWidth::Large: return 6.0f;
    }
    // Reached only by a value that matches no case; it then gets the Medium width, in step with
    // the "M" that `stroke_width_label` falls back to.
    return 4.0f;
}

std::string_view stroke_width_label(CanvasAnnotationStrokeWidth width) {
    switch (width) {
        case CanvasAnnotationStrokeWidth::Small: return "S";
        case CanvasAnnotationStrokeWidth::Medium: return "M";
        case CanvasAnnotationStrokeWidth::Large: return "L";
    }
    return "M";
}

std::string_view text_size_label(CanvasAnnotationTextSize size) {
    switch (size) {
        case CanvasAnnotationTextSize::Small: return "S";
        case CanvasAnnotationTextSize::Medium: return "M";
        case CanvasAnnotationTextSize::Large: return "L";
        case CanvasAnnotationTextSize::ExtraLarge: return "XL";
    }
    return "M";
}

bool annotation_is_emphasised(const CanvasState& state, const CanvasAnnotation& annotation) {
    // With no box being edited the optional is empty and compares unequal to every id, so it needs
    // no check of its own.
    return state.is_annotation_selected(annotation.id) || state.interaction.editing_textbox_id == annotation.id;
}

Rgba8 annotation_stroke_bytes(CanvasAnnotationColor color, bool emphasised) {
    const Rgb rgb = annotation_color_rgb(color);
    return {rgb.r, rgb.g, rgb.b, static_cast<std::uint8_t>(emphasised ? 0xFF : 0xDC)};
}

// Each channel is scaled by 255 / alpha. At alpha 220 a channel of 200 becomes about 232 and one
// of 240 saturates at 255; at alpha 255 nothing changes.
Color straight_color(Rgba8 premultiplied) {
    const Rgba8 c = util::premultiplied::to_straight(premultiplied);
    return {c.r, c.g, c.b, c.a};
}

Color annotation_opaque_color(CanvasAnnotationColor color) {
    const Rgb rgb = annotation_color_rgb(color);
    // Needs no `straight_color`: at alpha 255 the premultiplied and straight forms are the same.
    return {rgb.r, rgb.g, rgb.b, 255};
}

Stroke annotation_stroke(const CanvasState& state, const CanvasAnnotation& annotation) {
    return {annotation_stroke_width(annotation.stroke_width),
            straight_color(annotation_stroke_bytes(annotation.color, annotation_is_emphasised(state, annotation)))};
}

Color textbox_background_fill(bool emphasised) {
    // The straight grey depends on the alpha: 10 becomes about 14 at alpha 184 and about 23 at
    // 112.
    return straight_color({10, 10, 10, static_cast<std::uint8_t>(emphasised ? 184 : 112)});
}

// --- Painting ---------------------------------------------------------------------------------------------------

std::optional<ArrowHead> arrow_head(Point start, Point end, float stroke_width) {
    const float len = geometry::distance(start, end);
    // Keeps the division below away from zero, and the negated form turns away a NaN length too.
    if (!(len > 1.0f)) return std::nullopt;
    const Point d = (end - start) / len;
    const float h = stroke_width * 2.0f + 8.0f;
    const Point base = end - d * h;
    // `d` turned by a quarter turn; still of unit length, so scaling by h / 2 gives exactly half
    // the base.
    const Point half_base = Point{-d.y, d.x} * (h / 2.0f);
    return ArrowHead{base + half_base, base - half_base};
}

void paint_arrow_segment(Painter& painter, const Stroke& stroke, Point start, Point end) {
    painter.stroke_segment(start, end, stroke.width, stroke.color);
    // A segment too short for a head is still drawn as a plain stroke.
    if (const auto head = arrow_head(start, end, stroke.width)) {
        painter.stroke_segment(end, head->left, stroke.width, stroke.color);
        painter.stroke_segment(end, head->right, stroke.width, stroke.color);
    }
}

void paint_annotation(Painter& painter, PaintContext& context, const Rect& canvas_rect, CanvasState& state,
                      const CanvasAnnotation& annotation) {
    if (annotation.kind == CanvasAnnotationKind::Textbox) {
        paint_textbox(painter, context, canvas_rect, state, annotation);
        return;
    }
    const Stroke stroke = annotation_stroke(state, annotation);
    // The ends are converted before anything is drawn, so stroke width and head size stay in
    // screen points at any zoom. Their order is kept as stored, since the head belongs at `end`.
    const Point start = state.world_to_screen(canvas_rect, {annotation.start_x, annotation.start_y});
    const Point end = state.world_to_screen(canvas_rect, {annotation.end_x, annotation.end_y});
    if (annotation.kind == CanvasAnnotationKind::Arrow) {
        paint_arrow_segment(painter, stroke, start, end);
    } else {
        painter.stroke_segment(start, end, stroke.width, stroke.color);
    }
}

void paint_annotation_draft(Painter& painter, const Rect& canvas_rect, const CanvasState& state) {
    const auto& interaction = state.interaction;
    if (!interaction.draft_kind) return;
    // The head is sized from this width as well, so a drafted arrow has a head of 1 × 2 + 8 = 10
    // points, against 12 to 20 once it is an annotation.
    const Stroke stroke{1.0f, kOutline};
    switch (*interaction.draft_kind) {
        case CanvasAnnotationKind::Line:
            painter.stroke_segment(state.world_to_screen(canvas_rect, interaction.draft_start),
                                   state.world_to_screen(canvas_rect, interaction.draft_end), stroke.width,
                                   stroke.color);
            return;
        case CanvasAnnotationKind::Arrow:
            paint_arrow_segment(painter, stroke, state.world_to_screen(canvas_rect, interaction.draft_start),
                                state.world_to_screen(canvas_rect, interaction.draft_end));
            return;
        case CanvasAnnotationKind::Textbox: {
            // A drag can run in any direction, so the corners are put in order first. The minimum
            // size is applied in world units, before the conversion, and so scales with the zoom.
            const Rect world =
                with_textbox_min_size(geometry::normalized(interaction.draft_start, interaction.draft_end));
            const Rect screen{state.world_to_screen(canvas_rect, world.min),
                              state.world_to_screen(canvas_rect, world.max)};
            painter.stroke_rounded_rect_path(screen, kTextboxCornerRadius, stroke.width, stroke.color);
            return;
        }
    }
}

// Collects the visible rows and hands them to the painter in one call. A skipped row leaves its
// space empty, because each row is placed by its own `top` and not by the row before it.
void paint_text_rows(Painter& painter, std::string_view text, const TextLayout& layout, Point origin,
                     float font_size, Color color, const Rect& clip) {
    std::vector<TextRun> runs;
    runs.reserve(layout.rows.size());
    for (const TextLayoutRow& row : layout.rows) {
        // `substr` throws when its start lies beyond the text; this also drops an empty row that
        // starts right at the end.
        if (row.begin >= text.size()) continue;
        // The end is clamped before the subtraction, so a row reaching past the text is cut at its
        // last byte.
        std::string_view bytes = text.substr(row.begin, std::min(row.end, text.size()) - row.begin);
        // For "ab\ncd", a first row covering bytes 0 to 3 is drawn as "ab". A row holding only a
        // line feed becomes empty and is skipped below.
        if (!bytes.empty() && bytes.back() == '\n') bytes.remove_suffix(1);
        if (bytes.empty()) continue;
        runs.push_back({origin + Point{0.0f, row.top}, bytes});
    }
    if (!runs.empty()) painter.text_runs(runs, font_size, color, clip);
}

// --- Growing a text box -----------------------------------------------------------------------------------------

bool expand_textbox_to_height(CanvasState& state, std::size_t index, float needed_height) {
    auto& annotations = state.document.annotations;
    if (index >= annotations.size()) return false;
    CanvasAnnotation& box = annotations[index];
    if (box.kind != CanvasAnnotationKind::Textbox) return false;
    // The corners may be stored in either order, hence `fabs`. A box stored flatter than the
    // minimum counts as having the minimum height, so it grows only when the text needs more than
    // that.
    const float current = geometry::maximum(std::fabs(box.end_y - box.start_y), kTextboxMinHeight);
    // Written as "not greater" so that a NaN height leaves the box alone.
    if (!(needed_height > current + 0.5f)) return false;
    // Must be read before `start_x` is overwritten below, or the width of a box stored right to
    // left would be lost.
    const float width = geometry::maximum(std::fabs(box.end_x - box.start_x), kTextboxMinWidth);
    box.start_x = geometry::minimum(box.start_x, box.end_x);
    box.start_y = geometry::minimum(box.start_y, box.end_y);
    box.end_x = box.start_x + width;
    box.end_y = box.start_y + needed_height;
    state.mark_annotation_dirty(box.id);
    return true;
}

// --- Toolbars ---------------------------------------------------------------------------------------------------

Rect toolbar_rect_above(const Rect& box, const Rect& canvas_rect, float width) {
    const float lowest_left = canvas_rect.min.x + kToolbarMargin;
    // The upper bound is raised to the lower one so that the range never inverts. With a 388 wide
    // toolbar, a canvas from 0 to 1000 allows a left edge of 8 to 604; one from 0 to 400 would
    // give 4 as the upper bound, so the left edge is 8.
    const float left = geometry::clamp(box.min.x, lowest_left,
                                       geometry::maximum(canvas_rect.max.x - kToolbarMargin - width, lowest_left));
    // Near the canvas's top the toolbar covers the box instead of leaving the canvas: on a canvas
    // starting at 0, a box at y = 20 would put it at -16, and it is held at 8.
    const float top = geometry::maximum(box.min.y - kToolbarMargin - kToolbarHeight, canvas_rect.min.y + kToolbarMargin);
    return {{left, top}, {left + width, top + kToolbarHeight}};
}

std::optional<Rect> editing_textbox_toolbar_rect(const CanvasState& state, const Rect& canvas_rect) {
    if (!state.interaction.editing_textbox_id) return std::nullopt;
    const CanvasAnnotation* textbox = state.find_annotation(*state.interaction.editing_textbox_id);
    // The id alone is not enough: the lookup may find nothing, or an annotation of another kind.
    if (!textbox || textbox->kind != CanvasAnnotationKind::Textbox) return std::nullopt;
    return toolbar_rect_above(interaction::annotation_screen_rect(canvas_rect, state, *textbox), canvas_rect,
                              kTextboxToolbarWidth);
}

std::optional<Rect> annotation_style_toolbar_rect(const CanvasState& state, const Rect& canvas_rect) {
    const auto& selected = state.document.selected_annotation_ids;
    // Also guards `front()`, which must not be called on an empty selection.
    if (selected.size() != 1) return std::nullopt;
    const CanvasAnnotation* annotation = state.find_annotation(selected.front());
    if (!annotation || annotation->kind == CanvasAnnotationKind::Textbox) return std::nullopt;
    return toolbar_rect_above(interaction::annotation_screen_rect(canvas_rect, state, *annotation), canvas_rect,
                              kStyleToolbarWidth);
}

ToolbarButtonLook toolbar_button_look(bool is_current) {
    if (is_current) return {Color{0x22, 0x21, 0x1F, 255}, kOutline};
    // The premultiplied (20, 20, 20, 20) converts to white at alpha 20, a faint light outline.
    return {Color{0x16, 0x15, 0x14, 255}, straight_color({20, 20, 20, 20})};
}

// The first click present decides the result, even if applying it changes nothing; the later ones
// are then not looked at.
bool apply_textbox_toolbar_clicks(CanvasState& state, const TextboxToolbarClicks& clicks) {
    if (clicks.text_size) return state.apply_text_size_to_editing_textbox(*clicks.text_size);
    if (clicks.color) return state.apply_color_to_editing_textbox(*clicks.color);
    if (clicks.background) return state.toggle_editing_textbox_background();
    return false;
}

bool apply_style_toolbar_clicks(CanvasState& state, const StyleToolbarClicks& clicks) {
    bool changed = false;
    if (clicks.stroke_width) changed = state.apply_stroke_width_to_selected_annotation(*clicks.stroke_width);
    // The call stands to the left of `||` so that it always runs; the other way round, a changed
    // width would short-circuit it and the colour click would be lost.
    if (clicks.color) changed = state.apply_color_to_selected_annotation(*clicks.color) || changed;
    return changed;
}

}  // namespace canvas::render
