// The canvas's layers in their fixed order, and the ones that belong to the canvas widget itself: the import
// placeholders with their shimmer, the selection bounds, the crop marquee and the selection marquee. Images and
// annotations are render_items'; the GUI library's canvas::show allocates the widget, runs the input and calls
// `paint_canvas_layers`. Main (UI) thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "canvas/geometry.hpp"
#include "canvas/render_items.hpp"
#include "canvas/render_painter.hpp"

namespace canvas {
class CanvasState;
}

namespace canvas::render {

// Placeholders sweep their shimmer across once in this many seconds.
inline constexpr double kShimmerPeriodSeconds = 1.8;

// (t / period) modulo 1, in [0, 1).
double shimmer_phase(double time);

// The shimmer band over a placeholder card at a phase: vertices 0..2 on the top edge (transparent, bright,
// transparent), 3..5 on the bottom edge, and four triangles. None when the card is 1 point or less on a side.
struct ShimmerMesh {
    std::array<MeshVertex, 6> vertices;
    std::array<std::uint16_t, 12> indices;
};
std::optional<ShimmerMesh> shimmer_mesh(const geometry::Rect& card, double phase);

// One placeholder card: shadow, card, border and the shimmer at `phase`.
void paint_placeholder_card(Painter& painter, const geometry::Rect& card, double phase);

// Every visible placeholder (import, hover preview, move preview) as shadow, card, border and shimmer; asks for
// another frame while any is drawn.
void paint_import_placeholders(Painter& painter, PaintContext& context, const geometry::Rect& canvas_rect,
                               const CanvasState& state);

// The axis-aligned bounds around a multiple selection (or a lone line or arrow), 6 points out.
void paint_selection_bounds(Painter& painter, const geometry::Rect& canvas_rect, const CanvasState& state);

// The crop marquee, clamped to its image's on-screen box, with that box; nothing while it has no area.
void paint_crop_marquee(Painter& painter, const geometry::Rect& canvas_rect, const CanvasState& state);

// The selection marquee's rectangle while one is dragged.
void paint_selection_marquee(Painter& painter, const CanvasState& state);

// Input blocked by a menu, dialog or overlay: the move, the marquee, the crop marquee and the drawing end now.
void end_gestures_for_blocked_input(CanvasState& state);

// The layers from the canvas fill to the selection marquee, in order; returns the item drawing's statistics.
CanvasPaintStats paint_canvas_layers(Painter& painter, PaintContext& context, const geometry::Rect& canvas_rect,
                                     CanvasState& state, bool image_pass_available);

}  // namespace canvas::render
