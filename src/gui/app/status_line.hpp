// The status line: the one line at the bottom of the canvas area that shows the last user-visible outcome,
// beside the chip that reopens the sidebar. It is drawn in the canvas host's window, at the back of the stacking
// order, so the sidebar, the chip and every dialog stay in front of it. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "canvas/geometry.hpp"

namespace app {

// Where the line may draw inside `canvas_area` (the canvas rectangle without the open sidebar): its bottom row,
// at the height of the reopen chip, starting after `chip_right` when the chip is shown.
canvas::geometry::Rect status_line_area(const canvas::geometry::Rect& canvas_area, std::optional<float> chip_right);

// Draws `status` fitted into `area` on the current window's draw list; returns the text drawn.
std::string draw_status_line(std::string_view status, const canvas::geometry::Rect& area);

}  // namespace app
