// The maximum side of a canvas cache tier, derived from the workspace setting `canvas_image_max_side`.
// The one place this rule lives: import, backfill and residency code all take a tier's side from here.
#pragma once

#include <algorithm>
#include <cstdint>

namespace storage::db {

// Tier 0 ("overview"): the smaller of the setting and 256; tier 1 ("working"): the setting; tier 2 ("detail")
// and any other tier value: the larger of the setting and 4096. A stored payload may carry a setting of 0, and a
// zero side would mean zero-sized tiers and a division by zero in the resize, so the result is at least 1.
constexpr std::uint32_t cache_tier_max_side(std::uint32_t canvas_image_max_side, std::uint8_t tier) {
    std::uint32_t side = 0;
    switch (tier) {
        case 0:
            side = std::min<std::uint32_t>(canvas_image_max_side, 256);
            break;
        case 1:
            side = canvas_image_max_side;
            break;
        default:
            side = std::max<std::uint32_t>(canvas_image_max_side, 4096);
            break;
    }
    return std::max<std::uint32_t>(side, 1);
}

}  // namespace storage::db
