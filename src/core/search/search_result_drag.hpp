// The results being dragged out of the search overlay, or chosen from the keyboard and waiting for the click
// that places them. Held in the overlay state; main (UI) thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "canvas/geometry.hpp"

namespace palette {

struct SearchResultDragState {
    std::vector<std::int64_t> item_ids;   // placements on the active board, one per chosen placed result
    std::vector<std::int64_t> asset_ids;  // chosen results without a placement on the board
    // World size of each entry of `asset_ids` whose result is still on show, in the same order; worked out once
    // from the file headers when the drag starts, so that moving the pointer reads no file.
    std::vector<canvas::geometry::Point> placeholder_sizes;
    bool outside_panel = false;       // only then is a preview shown and can the drag be placed
    bool keyboard_placement = false;  // ends with a click instead of a release

    bool operator==(const SearchResultDragState&) const = default;
};

}  // namespace palette
