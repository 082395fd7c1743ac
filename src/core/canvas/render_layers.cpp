// The canvas's own layers (fill, placeholders, selection bounds, crop and selection marquees) and their order.
#include "canvas/render_layers.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/interaction.hpp"
#include "canvas/interaction_input.hpp"
#include "canvas/render_annotation.hpp"
#include "canvas/render_background.hpp"

namespace canvas::render {

using data::annotation::CanvasAnnotationKind;
using geometry::Point;
using geometry::Rect;

namespace {

constexpr Color kCanvasFill{0x0A, 0x0A, 0x0A, 255};
constexpr Color kPlaceholderShadow{0, 0, 0, 120};
constexpr float kPlaceholderShadowSpread = 2.0f;
constexpr Color kPlaceholderCard{0x22, 0x21, 0x1F, 255};
constexpr Color kPlaceholderBorder{255, 255, 255, 31};
constexpr Color kShimmerBright{255, 255, 255, 40};
constexpr Color kShimmerClear{255, 255, 255, 0};
constexpr float kSelectionBoundsGap = 6.0f;

}  // namespace

void paint_placeholder_card(Painter& painter, const Rect& card, double phase) {
    painter.fill_rect(grown(card, kPlaceholderShadowSpread), kPlaceholderShadow);
    painter.fill_rect(card, kPlaceholderCard);
    stroke_rect_inside(painter, card, 1.0f, kPlaceholderBorder);
    if (const auto mesh = shimmer_mesh(card, phase)) painter.colored_mesh(mesh->vertices, mesh->indices, card);
}

double shimmer_phase(double time) {
    const double phase = geometry::positive_remainder(time / kShimmerPeriodSeconds, 1.0);
    return phase < 1.0 ? phase : 0.0;  // a tiny negative remainder plus 1 can round up to 1
}

std::optional<ShimmerMesh> shimmer_mesh(const Rect& card, double phase) {
    const float width = card.width();
    const float height = card.height();
    if (!(width > 1.0f && height > 1.0f)) return std::nullopt;
    const float band = geometry::maximum(0.35f * width, 24.0f);
    const float skew = 0.25f * height;
    const float start = card.min.x - band - skew;
    const float x = start + static_cast<float>(phase) * ((card.max.x + band) - start);
    const float top = card.min.y;
    const float bottom = card.max.y;
    return ShimmerMesh{{{
                           {{x - band / 2.0f, top}, kShimmerClear},
                           {{x, top}, kShimmerBright},
                           {{x + band / 2.0f, top}, kShimmerClear},
                           {{x - band / 2.0f - skew, bottom}, kShimmerClear},
                           {{x - skew, bottom}, kShimmerBright},
                           {{x + band / 2.0f - skew, bottom}, kShimmerClear},
                       }},
                       {0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4}};
}

namespace {

// How many of the cards above a card are looked at for one that hides it: enough for cards stacked where they
// were reserved, and bounded when thousands of small cards are in view.
constexpr std::size_t kCoveringCardsChecked = 32;

bool contains(const Rect& outer, const Rect& inner) {
    return outer.min.x <= inner.min.x && outer.min.y <= inner.min.y && inner.max.x <= outer.max.x &&
           inner.max.y <= outer.max.y;
}

// The placeholder cards on screen in drawing order, without those wholly hidden under a card drawn after them.
std::vector<Rect> visible_placeholder_cards(const Rect& canvas_rect, const CanvasState& state) {
    const Point origin = canvas_rect.center() + state.pan;
    const auto& in = state.interaction;
    std::vector<Rect> cards;
    for (const auto* list : {&in.import_placeholders, &in.hover_preview_placeholders, &in.move_preview_placeholders}) {
        for (const auto& placeholder : *list) {
            const Point center = origin + placeholder.center * state.zoom;
            const Point half = placeholder.size * (state.zoom * 0.5f);
            const Rect card{center - half, center + half};
            if (touches_grown_canvas(canvas_rect, card)) cards.push_back(card);
        }
    }
    // A card inside one drawn after it is hidden by that card's opaque face (its shadow fringe falls under the
    // later card's shadow). A large batch reserves many of its places at the drop point; without this every one
    // of those cards was drawn over the others each frame, hundreds of full cards of fill for one visible.
    std::vector<Rect> shown;
    for (auto card = cards.rbegin(); card != cards.rend(); ++card) {
        const auto nearest = shown.end() - static_cast<std::ptrdiff_t>(std::min(shown.size(), kCoveringCardsChecked));
        const bool hidden =
            std::any_of(nearest, shown.end(), [&](const Rect& above) { return contains(above, *card); });
        if (!hidden) shown.push_back(*card);
    }
    std::reverse(shown.begin(), shown.end());
    return shown;
}

}  // namespace

void paint_import_placeholders(Painter& painter, PaintContext& context, const Rect& canvas_rect,
                               const CanvasState& state) {
    const double phase = shimmer_phase(context.time);
    const std::vector<Rect> cards = visible_placeholder_cards(canvas_rect, state);
    for (const Rect& card : cards) paint_placeholder_card(painter, card, phase);
    // The shimmer moves, so the canvas keeps drawing while a placeholder shows.
    if (!cards.empty()) context.effects.request_repaint_after(0.0);
}

void paint_selection_bounds(Painter& painter, const Rect& canvas_rect, const CanvasState& state) {
    const auto& annotations = state.document.selected_annotation_ids;
    const std::size_t a = annotations.size();
    const std::size_t i = state.document.selected_item_ids.size();
    if (a == 0 && i < 2) return;
    if (a == 1 && i == 0) {
        const auto* only = state.find_annotation(annotations.front());
        // A lone text box shows its own frame; a lone line or arrow gets the bounds.
        if (only && only->kind == CanvasAnnotationKind::Textbox) return;
    }
    if (const auto rect = state.selection_screen_rect(canvas_rect)) {
        stroke_rect_outside(painter, grown(*rect, kSelectionBoundsGap), 1.0f, kOutline);
    }
}

void paint_crop_marquee(Painter& painter, const Rect& canvas_rect, const CanvasState& state) {
    const auto& drag = state.interaction.crop_drag;
    if (!drag) return;
    const auto rects = state.crop_marquee_rects(canvas_rect, *drag);
    if (!rects || !(rects->marquee.width() > 0.0f && rects->marquee.height() > 0.0f)) return;
    stroke_rect_outside(painter, rects->image_box, 1.0f, kOutline);
    stroke_rect_outside(painter, rects->marquee, 1.0f, kOutline);
}

void paint_selection_marquee(Painter& painter, const CanvasState& state) {
    const auto& marquee = state.interaction.marquee;
    if (!marquee) return;
    stroke_rect_outside(painter, geometry::normalized(marquee->start, marquee->current), 1.0f, kOutline);
}

void end_gestures_for_blocked_input(CanvasState& state) {
    auto& in = state.interaction;
    in.move_drag.reset();
    in.marquee.reset();
    in.crop_drag.reset();
    in.draft_kind.reset();
}

CanvasPaintStats paint_canvas_layers(Painter& painter, PaintContext& context, const Rect& canvas_rect,
                                     CanvasState& state, bool image_pass_available) {
    painter.fill_rect(canvas_rect, kCanvasFill);
    paint_background(painter, canvas_rect, state);
    paint_import_placeholders(painter, context, canvas_rect, state);
    const CanvasPaintStats stats = paint_canvas_items(painter, context, canvas_rect, state, image_pass_available);
    paint_selection_bounds(painter, canvas_rect, state);
    paint_crop_marquee(painter, canvas_rect, state);
    paint_annotation_draft(painter, canvas_rect, state);
    paint_selection_marquee(painter, state);
    return stats;
}

}  // namespace canvas::render
