// The canvas background: a lattice of dots or grid lines whose spacing doubles or halves with the zoom, the level
// kept from frame to frame with hysteresis and two neighbouring levels cross-faded. Main (UI) thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "canvas/geometry.hpp"

namespace canvas {
class CanvasState;
}

namespace canvas::render {

class Painter;

inline constexpr std::int32_t kMinGridLevel = -12;
inline constexpr std::int32_t kMaxGridLevel = 12;

// World spacing of a level: 64 × 2^level.
float grid_spacing(std::int32_t level);

// From the stored level (clamped to the range), one step at a time until the on-screen spacing lies within
// 40..112 points or a limit is reached.
std::int32_t choose_grid_level(std::int32_t stored, float zoom);

struct BackgroundLevel {
    std::int32_t level = 0;
    float weight = 1.0f;
    bool operator==(const BackgroundLevel&) const = default;
};

// The levels to draw for the chosen level, in drawing order (a neighbour first, then the level itself), with
// their weights; one level at full weight when the spacing lies within 64..88 points.
std::vector<BackgroundLevel> background_levels(std::int32_t level, float zoom);

// Lattice values spacing × floor(min / spacing), then in steps of the spacing while ≤ max + spacing. Empty when
// the range is not finite or would hold more values than a screen can show.
std::vector<float> lattice_positions(float min, float max, float spacing);

// Updates the state's grid level (whatever the background mode), then draws the dots or lines.
void paint_background(Painter& painter, const geometry::Rect& canvas_rect, CanvasState& state);

}  // namespace canvas::render
