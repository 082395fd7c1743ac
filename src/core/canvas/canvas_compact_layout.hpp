// The compact packer: a MaxRects bin packer that tries a series of strip widths and keeps the most square
// block. Pure computation on layout rectangles; used by the compact arrangement and the search placement.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "canvas/geometry.hpp"
#include "data/board_item.hpp"

namespace canvas {

// One packed item: its placement id and its centre relative to the block's top-left corner.
struct LayoutPlacement {
    std::int64_t id = 0;
    geometry::Point center;

    bool operator==(const LayoutPlacement&) const = default;
};

struct CompactLayout {
    std::vector<LayoutPlacement> placements;  // one per input item, in input order
    geometry::Point size;                     // the packed items' bounding box, without the trailing gap
};

// The order every caller gives the packer: longer side descending, then area descending, then id ascending;
// floats by their total order, stable.
void sort_for_compact_layout(std::vector<data::board_item::BoardLayoutItem>& items);

// The strip widths the packer tries, ascending, near-duplicates (closer than 0.5 to the last kept) dropped.
// `gap` as the packer takes it.
std::vector<float> compact_layout_strip_widths(std::span<const data::board_item::BoardLayoutItem> items, float gap);

// Packs the items in their given order with `gap` between them (a negative or NaN gap counts as 0). None for
// an empty list, or when no strip width works (only non-finite sizes cause that).
std::optional<CompactLayout> best_compact_layout(std::span<const data::board_item::BoardLayoutItem> items, float gap);

}  // namespace canvas
