// Where an incoming rectangle goes on a board that already holds placements: at the user's drop or paste point
// when that spot is free, else beside the existing layout, as near the visible area and the wanted centre as the
// layout allows. Geometry in world units on any thread; `resolve_import_world` reads the layout from the library.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "canvas/geometry.hpp"
#include "data/board_item.hpp"
#include "storage/db.hpp"
#include "util/result.hpp"

namespace jobs::import {

// Whether `candidate` comes within `gap` of `existing`. Strict on every side: a rectangle exactly `gap` away does
// not touch, and a NaN anywhere counts as no contact.
bool touches(const canvas::geometry::Rect& candidate, const canvas::geometry::Rect& existing, float gap);

// The centre for a rectangle of `width` × `height` (negative sizes count as 0): `preferred_center` on an empty
// board or when every spot right of or below an existing rectangle comes within `gap` of another one; otherwise
// the free spot nearest `placement_area`, then nearest `preferred_center`, then keeping the layout's bounding box
// squarest. `placement_area` is expected ordered; an unordered or NaN one still yields a point. Never fails.
canvas::geometry::Point arrange_rect_with_existing_layout(std::span<const data::board_item::BoardLayoutItem> items,
                                                          const canvas::geometry::Rect& placement_area,
                                                          canvas::geometry::Point preferred_center, float width,
                                                          float height, float gap);

// The one rule that settles where a new image of `width` × `height` goes among `items`: `wanted` when given and
// the rectangle centred there comes within `gap` of no item, else `arrange_rect_with_existing_layout` over them.
// The import job settles the reserved spot against the stored board; the frame settles the job's spot again
// against what it shows, since jobs that run side by side cannot see each other's images.
canvas::geometry::Point settle_import_center(std::span<const data::board_item::BoardLayoutItem> items,
                                             std::optional<canvas::geometry::Point> wanted,
                                             const canvas::geometry::Rect& placement_area,
                                             canvas::geometry::Point preferred_center, float width, float height,
                                             float gap);

// The world centre of a new image of `width` × `height` on `board_id`: `settle_import_center` of `anchor` over the
// board's stored placements. Fails only when they cannot be read ("cannot load missing or archived board {}", or
// the database's message).
util::Result<canvas::geometry::Point> resolve_import_world(const storage::db::Library& library,
                                                           std::int64_t board_id,
                                                           std::optional<canvas::geometry::Point> anchor,
                                                           const canvas::geometry::Rect& viewport,
                                                           canvas::geometry::Point preferred_center, float width,
                                                           float height, float gap);

}  // namespace jobs::import
