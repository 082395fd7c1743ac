// Whether a crop marquee may start on an image, the marquee clamped to its image on screen, and the marquee
// turned into a crop in the original's pixels.
#include <algorithm>
#include <cmath>

#include "canvas/canvas.hpp"
#include "canvas/interaction.hpp"
#include "image_formats/raster_mime.hpp"

namespace canvas {

using geometry::Point;
using geometry::Rect;

namespace {

struct AxisCrop {
    std::uint32_t first = 0;  // floor of the start, in pixels
    std::uint32_t end = 0;    // ceil of the end, exclusive
    float centre_offset = 0.0f;
};

// Maps [lo, hi] of the screen box [box_lo, box_lo + box_size] onto `pixels` pixels.
AxisCrop map_axis(float lo, float hi, float box_lo, float box_size, std::uint32_t pixels) {
    const float size = static_cast<float>(pixels);
    const float u = geometry::clamp((lo - box_lo) / box_size * size, 0.0f, size);
    const float v = geometry::clamp((hi - box_lo) / box_size * size, 0.0f, size);
    // Clamped in double before the conversion: a float just past the largest 32-bit value would not convert.
    auto to_pixel = [pixels](float value) {
        return static_cast<std::uint32_t>(std::fmin(std::fmax(static_cast<double>(value), 0.0), static_cast<double>(pixels)));
    };
    return {to_pixel(std::floor(u)), to_pixel(std::ceil(v)), (u + v) / 2.0f - size / 2.0f};
}

}  // namespace

bool CanvasState::can_start_crop_on_item(std::int64_t id) const {
    const auto& pending = interaction.crop_pending_ids;
    if (std::find(pending.begin(), pending.end(), id) != pending.end()) return false;
    const auto* image = find_image(id);
    return image && residency::asset_mime_type_supports_raster_derivatives(image->record.asset.mime_type);
}

std::optional<CropMarqueeRects> CanvasState::crop_marquee_rects(const Rect& canvas_rect,
                                                                const CropDragState& marquee) const {
    const auto* image = find_image(marquee.item_id);
    if (!image) return std::nullopt;
    // The rotation is not undone: the marquee maps onto the rotated image's axis-aligned screen box.
    const auto corners = interaction::image_screen_corners(canvas_rect, *this, *image);
    const Rect box = geometry::bounding_box(corners);
    const Point current{geometry::clamp(marquee.current.x, box.min.x, box.max.x),
                        geometry::clamp(marquee.current.y, box.min.y, box.max.y)};
    return CropMarqueeRects{box, geometry::normalized(marquee.start, current)};
}

std::optional<CropRequest> CanvasState::build_crop_request(const Rect& canvas_rect,
                                                           const CropDragState& marquee) const {
    const auto rects = crop_marquee_rects(canvas_rect, marquee);
    if (!rects) return std::nullopt;
    const auto* image = find_image(marquee.item_id);
    const Rect& box = rects->image_box;
    const Rect& selection = rects->marquee;
    if (!(selection.max.x > selection.min.x && selection.max.y > selection.min.y)) return std::nullopt;
    if (!(box.width() > 0.0f && box.height() > 0.0f)) return std::nullopt;

    const auto& asset = image->record.asset;
    const AxisCrop x = map_axis(selection.min.x, selection.max.x, box.min.x, box.width(), asset.width);
    const AxisCrop y = map_axis(selection.min.y, selection.max.y, box.min.y, box.height(), asset.height);
    if (!(x.end > x.first && y.end > y.first)) return std::nullopt;

    CropRequest request;
    request.asset = asset;
    request.item_id = marquee.item_id;
    request.x = x.first;
    request.y = y.first;
    request.width = x.end - x.first;
    request.height = y.end - y.first;
    request.center_offset_x = x.centre_offset;
    request.center_offset_y = y.centre_offset;
    return request;
}

}  // namespace canvas
