// The selection commands that act on the canvas alone and word their own status texts: the three arrangements
// and the two area commands. Their changes are committed later in the frame with the canvas's other changes.
// Main (UI) thread only, like the canvas they edit.
#pragma once

#include <cstdint>
#include <string>

namespace canvas {
class CanvasState;
}

namespace app {

enum class ArrangementMode : std::uint8_t { Compact = 0, Row = 1, Column = 2 };

// The area of a 300 x 300 square, whatever the import area setting holds.
inline constexpr float kDefaultAverageArea = 90000.0f;

void apply_arrangement_action(canvas::CanvasState& canvas, ArrangementMode mode, std::string& status, float gap);
// Scales the selected images to their mean area.
void apply_average_selection_area(canvas::CanvasState& canvas, std::string& status);
void apply_default_average_area_to_selection(canvas::CanvasState& canvas, std::string& status);

}  // namespace app
