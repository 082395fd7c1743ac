// The order in which a board's placements are loaded: nearest to the view first, then lower in the stack, then
// by id. Pure functions on any thread; used when a board opens, by the start-up trace and the import benchmarks.
#pragma once

#include <compare>
#include <span>

#include "canvas/geometry.hpp"
#include "data/board_item.hpp"

namespace jobs::import {

// Squared distance from the placement's centre to `viewport` (world units), 0 when the placement's rectangle
// overlaps or touches it. The rectangle is the asset's size times max(scale, 0.01) about the centre.
float record_viewport_distance_sq(const data::board_item::BoardItemWithAsset& record,
                                  const canvas::geometry::Rect& viewport);

// Two viewport distances in IEEE 754 total order, a NaN of either sign after every number.
std::strong_ordering viewport_distance_order(float a, float b);

// Viewport distance as `viewport_distance_order` (a NaN distance last), then z-index, then placement id, ascending.
std::strong_ordering record_load_order(const data::board_item::BoardItemWithAsset& a,
                                       const data::board_item::BoardItemWithAsset& b,
                                       const canvas::geometry::Rect& viewport);

// Stable sort by `record_load_order`, the distances recomputed at every comparison.
void sort_records_by_load_order(std::span<data::board_item::BoardItemWithAsset> records,
                                const canvas::geometry::Rect& viewport);

}  // namespace jobs::import
