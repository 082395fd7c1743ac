// The texture budget of the canvas: how many bytes its image textures hold, and which tier moves keep that
// under the budget on a board too large for every image to hold its working tier. An image drawn no larger than
// its overview tier never rises past it, whatever room there is: a sharper texture would show nothing more. Above
// the budget, images drawn smaller than their overview return to it (their sharper textures are released),
// off-screen images first, then those farthest from the view. Pure planning over the canvas state; the residency
// coordinator sends the loads. GUI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/geometry.hpp"

namespace residency {

// Bytes of image textures the canvas keeps before small images go back to their overview tier: about 85
// working tiers of 2000 × 1500. Not a setting; tests inject a smaller one into the coordinator.
inline constexpr std::uint64_t kTextureBudgetBytes = std::uint64_t{1} << 30;

// An image whose larger on-screen side falls below this fraction of the overview side returns to the overview
// tier when the budget is exceeded, while only one drawn larger than the overview side rises past it. The band
// between keeps an image from flickering between tiers as the zoom moves a little.
inline constexpr float kReturnToOverviewFraction = 0.75f;

// Bytes of the textures the canvas holds now; a texture that several placements share counts once.
std::uint64_t resident_texture_bytes(const canvas::CanvasState& canvas);

struct TexturePlanInputs {
    std::uint64_t budget_bytes = kTextureBudgetBytes;
    std::uint32_t canvas_image_max_side = 2000;
    std::size_t max_texture_side = 0;  // 0: unbounded
    // Loads in flight by placement (tier wanted); a raise in flight is charged as if it had arrived.
    const std::map<std::int64_t, std::uint8_t>* loads_in_flight = nullptr;
    const std::set<std::int64_t>* demotions_in_flight = nullptr;  // never planned twice
    // The overview textures of the loads and imports on their way that the canvas does not hold yet: charged
    // before they land, so that what the first arrivals keep leaves room for the rest of a board or a batch.
    std::uint64_t arriving_bytes = 0;
};

// The bytes of an overview texture of an image of `width` × `height` (any unit: only the aspect counts) whose
// larger side is brought to the overview side, bounded by the largest texture side (0: unbounded).
std::uint64_t overview_bytes_for_aspect(double width, double height, std::uint32_t canvas_image_max_side,
                                        std::size_t max_texture_side);

struct TexturePlan {
    std::vector<std::int64_t> held_back;  // pending raises taken off the canvas's requests
    std::vector<std::int64_t> demote;     // placements to reload at the overview tier, in that order
};

// Plans this frame's tier moves for the canvas drawn on `canvas_rect`. Removes the held-back raises from the
// canvas's pending tier loads; the demotions are the caller's to send.
TexturePlan plan_texture_budget(canvas::CanvasState& canvas, const canvas::geometry::Rect& canvas_rect,
                                const TexturePlanInputs& inputs);

// Whether an image drawn on `canvas_rect` shows more than its overview tier holds: on screen and larger than the
// overview side. Only such an image rises past its overview.
bool shows_more_than_overview(const canvas::CanvasState& canvas, const canvas::geometry::Rect& canvas_rect,
                              const canvas::CanvasImage& image, std::uint32_t canvas_image_max_side);

}  // namespace residency
