// What the search overlay hands the frame loop when results are dropped on the board or placed from the keyboard.
#pragma once

#include <cstdint>
#include <vector>

#include "canvas/geometry.hpp"

namespace search {

struct SearchDropRequest {
    std::vector<std::int64_t> item_ids;   // placements on the active board to duplicate
    std::vector<std::int64_t> asset_ids;  // assets to place anew
    canvas::geometry::Point pointer;      // screen position (points) of the release or click

    bool empty() const { return item_ids.empty() && asset_ids.empty(); }
    bool operator==(const SearchDropRequest&) const = default;
};

}  // namespace search
