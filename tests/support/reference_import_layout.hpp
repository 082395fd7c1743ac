// The straightforward placement beside a layout that the indexed one replaced: every candidate spot tested
// against every rectangle. The differential test compares against it.
#pragma once

#include <span>

#include "canvas/geometry.hpp"
#include "data/board_item.hpp"

namespace reference_import_layout {

canvas::geometry::Point arrange_rect_with_existing_layout(std::span<const data::board_item::BoardLayoutItem> items,
                                                          const canvas::geometry::Rect& placement_area,
                                                          canvas::geometry::Point preferred_center, float width,
                                                          float height, float gap);

}  // namespace reference_import_layout
