// Where the shell looks at the board without the real window: the nominal 960 x 640 view mapped through the
// camera, and the screen point a paste lands on.
// Pure functions of plain values; no ImGui.
#pragma once

#include <optional>

#include "canvas/geometry.hpp"

namespace app::view {

inline constexpr float kNominalViewWidth = 960.0f;
inline constexpr float kNominalViewHeight = 640.0f;

// The nominal view centred on the screen origin, its left edge moved past the sidebar when `leave_out_sidebar`,
// each corner mapped as (corner - pan) / zoom, spanned by the componentwise minimum and maximum.
canvas::geometry::Rect nominal_view_world_rect(canvas::geometry::Point pan, float zoom, bool leave_out_sidebar);

// The pointer when it is known and inside `visible` (edges count; a NaN coordinate is outside), else the
// centre of `visible`.
canvas::geometry::Point preferred_screen_point(std::optional<canvas::geometry::Point> pointer,
                                               const canvas::geometry::Rect& visible);

}  // namespace app::view
