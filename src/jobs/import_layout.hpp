// Where an incoming rectangle goes on a board that already holds placements: beside the existing layout, as
// near the visible area and the wanted centre as the layout allows. Pure geometry in world units; any thread.
#pragma once

#include <span>

#include "canvas/geometry.hpp"
#include "data/board_item.hpp"

namespace jobs::import {

// The centre for a rectangle of `width` × `height` (negative sizes count as 0): `preferred_center` on an empty
// board or when every spot right of or below an existing rectangle comes within `gap` of another one; otherwise
// the free spot nearest `placement_area`, then nearest `preferred_center`, then keeping the layout's bounding box
// squarest. `placement_area` is expected ordered; an unordered or NaN one still yields a point. Never fails.
canvas::geometry::Point arrange_rect_with_existing_layout(std::span<const data::board_item::BoardLayoutItem> items,
                                                          const canvas::geometry::Rect& placement_area,
                                                          canvas::geometry::Point preferred_center, float width,
                                                          float height, float gap);

}  // namespace jobs::import
