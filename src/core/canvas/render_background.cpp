// Background level choice, cross-fade weights, lattice positions and the dots and grid lines themselves.
#include "canvas/render_background.hpp"

#include <cmath>

#include "canvas/canvas.hpp"
#include "canvas/render_painter.hpp"

namespace canvas::render {

using data::board_item::CanvasBackground;
using geometry::Point;
using geometry::Rect;

namespace {

// On-screen spacing bounds in points: the level moves outside 40..112 and fades a neighbour in outside 64..88.
constexpr float kStepUpBelow = 40.0f;
// A step doubles or halves the spacing, so a step up from just under 40 lands just under 80 and a
// step down from just over 112 lands just over 56. Both land well inside the bounds, so a slight
// zoom back does not undo the step.
constexpr float kStepDownAbove = 112.0f;
constexpr float kFadeCoarserBelow = 64.0f;
constexpr float kFadeFinerAbove = 88.0f;
// Equals the gap between each fade bound and its step bound (64 − 40 and 112 − 88), so a neighbour
// reaches full weight just as the level is about to move. Change these bounds together.
constexpr float kFadeWidth = 24.0f;

// No screen shows more lattice lines than this along one axis; beyond it the camera is broken, not zoomed.
constexpr double kMaxLatticeValues = 20000.0;

// The alpha of 0 is a blank that paint_background fills in per level from its weight; the dot
// colour works the same way.
constexpr Color kGridColor{102, 102, 102, 0};
constexpr float kGridAlpha = 58.0f;
constexpr float kGridLineWidth = 0.45f;
constexpr Color kDotColor{140, 140, 140, 0};
constexpr float kDotAlpha = 76.0f;
constexpr float kDotRadius = 0.9f;

float screen_spacing(std::int32_t level, float zoom) { return zoom * grid_spacing(level); }

// A half-faded grid gives 0.5 × 58 = 29. The clamp comes before the cast because a float outside
// 0..255 has no defined conversion to a byte.
std::uint8_t level_alpha(float weight, float full) {
    return static_cast<std::uint8_t>(geometry::clamp(geometry::round_half_away(weight * full), 0.0f, 255.0f));
}

}  // namespace

float grid_spacing(std::int32_t level) { return std::ldexp(64.0f, level); }

// The result depends on the stored level, which is the hysteresis: at zoom 0.75 level 0 (48
// points) and level 1 (96 points) both stay as they are. From level 0 at zoom 0.25 the spacing
// goes 16, 32, 64 and level 2 is returned.
std::int32_t choose_grid_level(std::int32_t stored, float zoom) {
    std::int32_t n = stored < kMinGridLevel ? kMinGridLevel : (stored > kMaxGridLevel ? kMaxGridLevel : stored);
    for (;;) {
        const float s = screen_spacing(n, zoom);
        if (n <= kMaxGridLevel - 1 && s < kStepUpBelow) {
            ++n;
        } else if (n >= kMinGridLevel + 1 && s > kStepDownAbove) {
            --n;
        } else {
            return n;
        }
    }
}

std::vector<BackgroundLevel> background_levels(std::int32_t level, float zoom) {
    const float s = screen_spacing(level, zoom);
    if (level <= kMaxGridLevel - 1 && s < kFadeCoarserBelow) {
        // At 52 points the weight is (64 − 52) / 24 = 0.5 for each of the two levels. The clamp
        // matters only for a level that choose_grid_level did not pick.
        const float w = geometry::clamp((kFadeCoarserBelow - s) / kFadeWidth, 0.0f, 1.0f);
        return {{level + 1, w}, {level, 1.0f - w}};
    }
    if (level >= kMinGridLevel + 1 && s > kFadeFinerAbove) {
        const float w = geometry::clamp((s - kFadeFinerAbove) / kFadeWidth, 0.0f, 1.0f);
        return {{level - 1, w}, {level, 1.0f - w}};
    }
    // Also reached at the range's ends, where no coarser or finer neighbour exists to fade in.
    return {{level, 1.0f}};
}

// For −100..100 at spacing 64, first is floor(−1.56) = −2 and the values run −128, −64, 0, 64,
// 128; 192 lies beyond 100 + 64.
std::vector<float> lattice_positions(float min, float max, float spacing) {
    const double first = std::floor(static_cast<double>(min) / spacing);
    const double limit = static_cast<double>(max) + spacing;
    std::vector<float> values;
    if (!std::isfinite(first) || !std::isfinite(limit) || !(spacing > 0.0f) ||
        limit / spacing - first > kMaxLatticeValues) {
        return values;
    }
    // Each value is spacing × k, exact for a power-of-two spacing, so long runs do not drift.
    for (double k = first;; k += 1.0) {
        const float value = spacing * static_cast<float>(k);
        if (!(value <= max + spacing)) break;
        values.push_back(value);
    }
    return values;
}

void paint_background(Painter& painter, const Rect& canvas_rect, CanvasState& state) {
    const std::int32_t level = choose_grid_level(state.render.grid_level, state.zoom);
    // Stored before the early return, so a background switched on later starts from a level that
    // suits the zoom.
    state.render.grid_level = level;
    if (state.background == CanvasBackground::None) return;

    const Point a = state.screen_to_world(canvas_rect, canvas_rect.min);
    const Point b = state.screen_to_world(canvas_rect, canvas_rect.max);
    const Rect world = geometry::normalized(a, b);
    // Where world (0, 0) falls on screen; the loops place a world value x at origin.x + zoom × x.
    const Point origin = canvas_rect.center() + state.pan;
    const float zoom = state.zoom;

    // Positions that both levels share are drawn twice, once per weight: with spacings 64 and 128,
    // each multiple of 128.
    for (const BackgroundLevel& entry : background_levels(level, zoom)) {
        const float g = grid_spacing(entry.level);
        const std::vector<float> xs = lattice_positions(world.min.x, world.max.x, g);
        const std::vector<float> ys = lattice_positions(world.min.y, world.max.y, g);
        if (state.background == CanvasBackground::Grid) {
            Color color = kGridColor;
            color.a = level_alpha(entry.weight, kGridAlpha);
            // A weight just above 0 can round to alpha 0; skipping it saves a full set of
            // invisible strokes.
            if (color.a == 0) continue;
            // Lines on half points, so a thin line covers one pixel column instead of smearing over two.
            for (const float x : xs) {
                const float sx = geometry::round_half_away(origin.x + zoom * x) + 0.5f;
                painter.stroke_segment({sx, canvas_rect.min.y}, {sx, canvas_rect.max.y}, kGridLineWidth, color);
            }
            for (const float y : ys) {
                const float sy = geometry::round_half_away(origin.y + zoom * y) + 0.5f;
                painter.stroke_segment({canvas_rect.min.x, sy}, {canvas_rect.max.x, sy}, kGridLineWidth, color);
            }
        } else {
            Color color = kDotColor;
            color.a = level_alpha(entry.weight, kDotAlpha);
            if (color.a == 0) continue;
            for (const float x : xs) {
                // Dots are centred on whole points, without the half point the lines get.
                const float sx = geometry::round_half_away(origin.x + zoom * x);
                for (const float y : ys) {
                    painter.fill_circle({sx, geometry::round_half_away(origin.y + zoom * y)}, kDotRadius, color);
                }
            }
        }
    }
}

}  // namespace canvas::render
