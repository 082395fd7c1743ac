// Drawing the board's images and annotations back to front: culling, the batched path (GPU image pass, SVG
// images, meshes) and the ordered path, animation frames, cache tier needs, per-image overlays, search drag
// previews and the frame's statistics; plus the two counts of the synthetic performance report.
// Main (UI) thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "canvas/geometry.hpp"
#include "canvas/image.hpp"
#include "canvas/image_pass.hpp"
#include "canvas/render_painter.hpp"
#include "data/board_item.hpp"

namespace canvas {
class CanvasState;
}

namespace canvas::render {

struct CanvasPaintStats {
    std::uint64_t visible = 0;     // images touching the grown canvas rectangle
    std::uint64_t fallback = 0;    // visible images drawn one by one (meshes; SVG images not counted)
    std::uint64_t groups = 0;      // batches handed to the GPU image pass
    std::uint64_t draw_calls = 0;  // draw calls of the pass: one per batch
    double paint_ms = 0.0;
};

// Everything within this many points of the canvas rectangle is drawn, so content slides in already built.
inline constexpr float kCullMargin = 128.0f;

// The canvas rectangle grown by the cull margin; `box` counts as visible when it touches it, edges included.
bool touches_grown_canvas(const geometry::Rect& canvas_rect, const geometry::Rect& box);

// Above this many radians an image is drawn as a rotated mesh instead of through the GPU image pass.
inline constexpr float kImagePassMaxRotation = 0.0001f;

// Images, then annotations (or the stored stacking order when it differs from that), with their overlays.
// `image_pass_available`: the window draws through GL, so native textures go through the image pass.
CanvasPaintStats paint_canvas_items(Painter& painter, PaintContext& context, const geometry::Rect& canvas_rect,
                                    CanvasState& state, bool image_pass_available);

// An image's instance for the GPU image pass: its on-screen box in device coordinates of the canvas rectangle
// (at least 1 point a side), sampled with texture row 0 at the top.
ImagePassInstance image_pass_instance(const geometry::Rect& canvas_rect, const geometry::Rect& box);

// The cache tier an image should be raised to now: overview → working; working → detail once its larger
// on-screen side reaches 0.85 of its texture's larger side; none otherwise.
std::optional<std::uint8_t> desired_image_tier(const CanvasState& state, const geometry::Rect& canvas_rect,
                                               std::int64_t id);

// One image as a textured, rotated quad; nothing for an empty texture or one not made yet.
void paint_image_mesh(Painter& painter, const CanvasState& state, const geometry::Rect& canvas_rect,
                      const CanvasImage& image);

// An SVG image as raster images are drawn: a quad at the image's rotation (upright ones over their box rounded to
// physical pixels), from a raster of the image's own on-screen pixel size, or the raster of its previous size
// while that one is made; a placeholder card until the first raster exists; nothing when the drawing cannot be
// rasterised.
void paint_svg_image(Painter& painter, PaintContext& context, const CanvasState& state,
                     const geometry::Rect& canvas_rect, const CanvasImage& image);

// The raster size for an SVG drawn over `box_size` points: round(size × pixels per point) per axis, scaled down
// with the aspect kept so that the longer side stays within the largest texture side.
std::array<std::uint32_t, 2> svg_raster_hint(geometry::Point box_size, float pixels_per_point,
                                             std::uint32_t max_texture_side);

// The search highlight ring and the selection outline of one image whose on-screen box is `bounds`.
void paint_image_overlay(Painter& painter, const CanvasState& state, const geometry::Rect& canvas_rect,
                         const CanvasImage& image, const geometry::Rect& bounds);

struct ImagePaintCounts {
    std::size_t considered = 0;
    std::size_t drawn = 0;
    bool operator==(const ImagePaintCounts&) const = default;
};

// The records as placed on a canvas rectangle with the camera: all of them considered, drawn the visible ones
// when `cull`, else all.
ImagePaintCounts image_paint_stats_for_records(std::span<const data::board_item::BoardItemWithAsset> records,
                                               const geometry::Rect& canvas_rect, bool cull, float pan_x,
                                               float pan_y, float zoom);
// Runs of consecutive visible records sharing an asset id.
std::size_t image_texture_group_count_for_records(std::span<const data::board_item::BoardItemWithAsset> records,
                                                  const geometry::Rect& canvas_rect, float pan_x, float pan_y,
                                                  float zoom);

}  // namespace canvas::render
