// Where the placeholder of a pending import goes: at its preferred centre when that spot is free, else snapped
// beside what the board and the earlier reservations already hold. Pure geometry on the GUI thread.
#pragma once

#include <vector>

#include "canvas/geometry.hpp"
#include "data/board_item.hpp"

namespace import_placement {

// The reserved world centre of a `width` × `height` rectangle wanted at `preferred_center`. `layout` (stored
// placements, then earlier reservations) gains the new rectangle with the id −(n + 1), n its length before, so
// reservations made in a row keep clear of each other. Without any overlap a snap farther than `snap_radius`
// is refused; with an overlap the snap may reach as far as clearing every overlapped rectangle takes.
canvas::geometry::Point reserve_import_world(std::vector<data::board_item::BoardLayoutItem>& layout,
                                             canvas::geometry::Point preferred_center, float width, float height,
                                             float gap, float snap_radius);

}  // namespace import_placement
