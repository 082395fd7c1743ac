// Planning the canvas's tier moves against the texture budget.
#include "residency/texture_budget.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "canvas/interaction.hpp"
#include "canvas/render_items.hpp"
#include "image_formats/image_formats.hpp"
#include "image_formats/raster_mime.hpp"
#include "storage/db_cache_tier.hpp"

namespace residency {

namespace {

using canvas::CanvasImage;
using canvas::CanvasTexture;
using canvas::geometry::Rect;

struct TextureFootprint {
    const void* key = nullptr;  // what copies of one texture share; null for none
    std::uint64_t bytes = 0;
};

TextureFootprint footprint(const CanvasTexture& texture) {
    if (const auto* gui = std::get_if<CanvasTexture::Gui>(&texture.value)) {
        if (gui->texture.id() == 0) return {};
        return {reinterpret_cast<const void*>(static_cast<std::uintptr_t>(gui->texture.id())),
                std::uint64_t{gui->texture.width()} * gui->texture.height() * 4};
    }
    if (const auto* native = std::get_if<CanvasTexture::Native>(&texture.value)) {
        if (!native->handle) return {};
        return {native->handle.get(), std::uint64_t{native->handle->width()} * native->handle->height() * 4};
    }
    return {};  // SVG rasters belong to the toolkit's loader, which bounds them itself
}

// What the image's texture would hold at `tier`: the asset fitted into the tier side and the texture bound.
std::uint64_t tier_bytes(const CanvasImage& image, std::uint8_t tier, const TexturePlanInputs& inputs) {
    if (!asset_mime_type_supports_raster_derivatives(image.record.asset.mime_type)) return 0;
    std::size_t side = storage::db::cache_tier_max_side(inputs.canvas_image_max_side, tier);
    if (inputs.max_texture_side != 0) side = std::min(side, inputs.max_texture_side);
    const auto fitted =
        jobs::image_formats::fitted_texture_size(image.record.asset.width, image.record.asset.height, side);
    return std::uint64_t{fitted.width} * fitted.height * 4;
}

// What returning an image to its overview tier gives back: its texture beyond the overview's.
std::uint64_t released_by_return(const CanvasImage& image, const TexturePlanInputs& inputs) {
    const std::uint64_t shown = footprint(image.texture).bytes;
    return shown - std::min(shown, tier_bytes(image, 0, inputs));
}

// Where an image stands on the screen this frame.
struct Placement {
    const CanvasImage* image = nullptr;
    bool visible = false;
    float longer_side = 0.0f;  // of the on-screen box, in points
    float distance = 0.0f;     // from the box's centre to the canvas centre
};

Placement place(const canvas::CanvasState& canvas, const Rect& canvas_rect, const CanvasImage& image) {
    const Rect box =
        canvas::geometry::bounding_box(canvas::interaction::image_screen_corners(canvas_rect, canvas, image));
    const float dx = (box.min.x + box.max.x - canvas_rect.min.x - canvas_rect.max.x) * 0.5f;
    const float dy = (box.min.y + box.max.y - canvas_rect.min.y - canvas_rect.max.y) * 0.5f;
    return {&image, canvas::render::touches_grown_canvas(canvas_rect, box),
            std::max(box.max.x - box.min.x, box.max.y - box.min.y), std::hypot(dx, dy)};
}

bool contains(const auto* container, std::int64_t id) { return container && container->contains(id); }

// What the canvas will hold once the loads in flight have landed: raises add their tier, returns to the overview
// give back what their sharper texture holds beyond it.
std::uint64_t projected_texture_bytes(const canvas::CanvasState& canvas, const TexturePlanInputs& inputs,
                                      const std::unordered_map<std::int64_t, Placement>& placements) {
    const auto image_of = [&](std::int64_t id) -> const CanvasImage* {
        const auto found = placements.find(id);
        return found != placements.end() ? found->second.image : nullptr;
    };
    std::uint64_t projected = resident_texture_bytes(canvas) + inputs.arriving_bytes;
    if (inputs.loads_in_flight) {
        for (const auto& [id, tier] : *inputs.loads_in_flight) {
            const CanvasImage* image = image_of(id);
            if (image && tier > image->tier) projected += tier_bytes(*image, tier, inputs);
        }
    }
    if (inputs.demotions_in_flight) {
        for (const std::int64_t id : *inputs.demotions_in_flight) {
            if (const CanvasImage* image = image_of(id)) {
                projected -= std::min(projected, released_by_return(*image, inputs));
            }
        }
    }
    return projected;
}

float overview_side_of(std::uint32_t canvas_image_max_side) {
    return static_cast<float>(storage::db::cache_tier_max_side(canvas_image_max_side, 0));
}

bool shows_more_than_overview(const Placement& placement, std::uint32_t canvas_image_max_side) {
    return placement.visible && placement.longer_side > overview_side_of(canvas_image_max_side);
}

}  // namespace

std::uint64_t overview_bytes_for_aspect(double width, double height, std::uint32_t canvas_image_max_side,
                                        std::size_t max_texture_side) {
    if (!(width > 0.0) || !(height > 0.0)) return 0;
    double side = storage::db::cache_tier_max_side(canvas_image_max_side, 0);
    if (max_texture_side != 0) side = std::min(side, static_cast<double>(max_texture_side));
    const double scale = side / std::max(width, height);
    const double w = std::max(1.0, std::round(width * scale));
    const double h = std::max(1.0, std::round(height * scale));
    return static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * 4;
}

std::uint64_t resident_texture_bytes(const canvas::CanvasState& canvas) {
    std::unordered_set<const void*> counted;
    std::uint64_t total = 0;
    for (const CanvasImage& image : canvas.document.images) {
        const TextureFootprint texture = footprint(image.texture);
        if (texture.key && counted.insert(texture.key).second) total += texture.bytes;
    }
    return total;
}

TexturePlan plan_texture_budget(canvas::CanvasState& canvas, const Rect& canvas_rect,
                                const TexturePlanInputs& inputs) {
    TexturePlan plan;
    const float overview_side = overview_side_of(inputs.canvas_image_max_side);

    std::unordered_map<std::int64_t, Placement> placements;
    placements.reserve(canvas.document.images.size());
    for (const CanvasImage& image : canvas.document.images) {
        placements.emplace(image.id(), place(canvas, canvas_rect, image));
    }

    std::uint64_t projected = projected_texture_bytes(canvas, inputs, placements);

    // Raises: an image drawn larger than its overview always gets its own (the budget is for what cannot be seen
    // anyway); one drawn no larger never does, however much room there is: the overview already shows all of it.
    for (const auto& [id, tier] : canvas.render.pending_tier_loads) {
        const auto found = placements.find(id);
        if (found == placements.end()) continue;
        if (shows_more_than_overview(found->second, inputs.canvas_image_max_side)) {
            projected += tier_bytes(*found->second.image, tier, inputs);
        } else {
            plan.held_back.push_back(id);
        }
    }
    for (const std::int64_t id : plan.held_back) canvas.render.pending_tier_loads.erase(id);
    if (projected <= inputs.budget_bytes) return plan;

    // Returns to the overview: off-screen images first, then small ones, farthest from the view first. An image
    // with a load in flight is left alone until it lands; animations keep their frames whatever the tier.
    std::vector<Placement> candidates;
    for (const auto& [id, placement] : placements) {
        const CanvasImage& image = *placement.image;
        if (image.tier == 0 || image.animation || contains(inputs.loads_in_flight, id) ||
            contains(inputs.demotions_in_flight, id)) {
            continue;
        }
        const bool small = placement.longer_side < kReturnToOverviewFraction * overview_side;
        if ((!placement.visible || small) && released_by_return(image, inputs) > 0) {
            candidates.push_back(placement);
        }
    }
    std::sort(candidates.begin(), candidates.end(), [](const Placement& a, const Placement& b) {
        if (a.visible != b.visible) return !a.visible;
        if (a.distance != b.distance) return a.distance > b.distance;
        return a.image->id() < b.image->id();
    });
    for (const Placement& candidate : candidates) {
        if (projected <= inputs.budget_bytes) break;
        projected -= std::min(projected, released_by_return(*candidate.image, inputs));
        plan.demote.push_back(candidate.image->id());
    }
    return plan;
}

bool shows_more_than_overview(const canvas::CanvasState& canvas, const Rect& canvas_rect, const CanvasImage& image,
                              std::uint32_t canvas_image_max_side) {
    return shows_more_than_overview(place(canvas, canvas_rect, image), canvas_image_max_side);
}

}  // namespace residency
