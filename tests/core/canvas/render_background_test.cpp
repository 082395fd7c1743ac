// The background lattice: level choice with hysteresis, cross-fade weights, lattice ranges, and dots on whole
// points and grid lines on half points, read from the recorded draw plan.
#include "canvas/render_background.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/paint_fixture.hpp"

namespace {

using canvas::render::BackgroundLevel;
using canvas::render::background_levels;
using canvas::render::choose_grid_level;
using canvas::render::lattice_positions;
using data::board_item::CanvasBackground;
using Kind = support::Painted::Kind;

// The spacing on screen is s = 64 × 2^level × zoom. Between 64 and 88 one level is drawn; below
// that the next coarser level fades in with weight (64 − s) / 24, above it the next finer one with
// (s − 88) / 24. The faded neighbour comes first in the list and the two weights add up to 1.
TEST(Background, LevelAndWeightsFollowTheZoom) {
    struct Case {
        float zoom;
        std::int32_t stored;
        std::int32_t level;
        std::vector<BackgroundLevel> levels;
    };
    const Case cases[] = {
        {1.0f, 0, 0, {{0, 1.0f}}},                               // s = 64: one level at full strength
        {0.5f, 0, 1, {{1, 1.0f}}},                               // s = 32 < 40 steps up to s = 64
        {0.9f, 0, 0, {{1, 6.4f / 24.0f}, {0, 1.0f - 6.4f / 24.0f}}},  // s = 57.6
        {1.5f, 0, 0, {{-1, 8.0f / 24.0f}, {0, 1.0f - 8.0f / 24.0f}}},  // s = 96
        {0.01f, 0, 6, {{7, 0.96f}, {6, 0.04f}}},                 // climbs to s = 40.96
        {64.0f, 0, -6, {{-6, 1.0f}}},                            // falls to s = 64
        {1.375f, 0, 0, {{0, 1.0f}}},                             // s = 88 exactly: one level
        {0.7f, 0, 0, {{1, 19.2f / 24.0f}, {0, 1.0f - 19.2f / 24.0f}}},  // s = 44.8 keeps level 0 ...
        {0.7f, 1, 1, {{0, 1.6f / 24.0f}, {1, 1.0f - 1.6f / 24.0f}}},    // ... and level 1 (s = 89.6) too
        {1.0f, 40, 0, {{0, 1.0f}}},                              // a stored level out of range is clamped first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " from level " << c.stored);
        // The stored level matters as well as the zoom: at 0.7 both level 0 and level 1 are kept
        // if already in use. Without that overlap, small zoom changes around a limit would make
        // the lattice flip back and forth.
        const std::int32_t level = choose_grid_level(c.stored, c.zoom);
        EXPECT_EQ(level, c.level);
        const auto levels = background_levels(level, c.zoom);
        ASSERT_EQ(levels.size(), c.levels.size());
        for (std::size_t i = 0; i < levels.size(); ++i) {
            EXPECT_EQ(levels[i].level, c.levels[i].level);
            EXPECT_NEAR(levels[i].weight, c.levels[i].weight, 1e-5f);
        }
    }
}

// The first value is spacing × floor(min / spacing): −100 / 64 floors to −2, hence −128. The last
// is at most 130 + 64 = 194, hence 192. Infinite or NaN limits must give an empty list, since
// adding a spacing to −infinity never advances.
TEST(Background, LatticeRunsFromTheFlooredMinimumToTheLastValueWithinMaxPlusSpacing) {
    EXPECT_EQ(lattice_positions(-100.0f, 130.0f, 64.0f), (std::vector<float>{-128, -64, 0, 64, 128, 192}));
    EXPECT_EQ(lattice_positions(0.0f, 128.0f, 64.0f), (std::vector<float>{0, 64, 128, 192})) << "192 ≤ 128 + 64";
    EXPECT_EQ(lattice_positions(-0.5f, -0.25f, 0.25f), (std::vector<float>{-0.5f, -0.25f, 0.0f}));
    EXPECT_TRUE(lattice_positions(-INFINITY, 10.0f, 64.0f).empty());
    EXPECT_TRUE(lattice_positions(NAN, 10.0f, 64.0f).empty());
}

// The level is stored before the background kind decides about drawing. Half zoom gives s = 32,
// below 40, so the level moves to 1 and a pattern switched on later starts from a current level.
TEST(Background, NoneDrawsNothingButStillMovesTheLevel) {
    support::PaintFixture f;
    f.state.background = CanvasBackground::None;
    f.state.zoom = 0.5f;
    canvas::render::paint_background(f.painter, f.canvas_rect, f.state);
    EXPECT_TRUE(f.painter.shapes.empty());
    EXPECT_EQ(f.state.render.grid_level, 1);
}

TEST(Background, GridLinesSitOnHalfPointsAcrossTheCanvas) {
    support::PaintFixture f;
    f.canvas_rect = {{10, 20}, {330, 260}};
    f.state.background = CanvasBackground::Grid;
    f.state.pan = {3.3f, -7.6f};
    canvas::render::paint_background(f.painter, f.canvas_rect, f.state);

    const auto segments = f.painter.of(Kind::Segment);
    // World x from 64 × floor(xmin / 64) to the last ≤ xmax + 64, where xmin = 10 − 170 − 3.3 = −163.3.
    const auto xs = lattice_positions(-163.3f, 156.7f, 64.0f);
    const auto ys = lattice_positions(-112.4f, 127.6f, 64.0f);
    ASSERT_EQ(segments.size(), xs.size() + ys.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& s = *segments[i];
        EXPECT_EQ(s.width, 0.45f);
        EXPECT_EQ(s.color, (canvas::render::Color{102, 102, 102, 58}));
        // Vertical lines are recorded before the horizontal ones, so the index tells which
        // coordinate is fixed.
        const bool vertical = i < xs.size();
        const float at = vertical ? s.points[0].x : s.points[0].y;
        EXPECT_EQ(at - std::floor(at), 0.5f) << "line " << i;
        if (vertical) {
            // Rounding comes before the half is added: world x = 0 lands at 173.3, rounds to 173
            // and is drawn at 173.5. A line centred on a half point falls inside one row of points
            // instead of straddling two.
            EXPECT_EQ(at, std::round(170.0f + 3.3f + xs[i]) + 0.5f);
            EXPECT_EQ(s.points[0].y, 20.0f);
            EXPECT_EQ(s.points[1].y, 260.0f);
        } else {
            EXPECT_EQ(at, std::round(140.0f - 7.6f + ys[i - xs.size()]) + 0.5f);
            EXPECT_EQ(s.points[0].x, 10.0f);
            EXPECT_EQ(s.points[1].x, 330.0f);
        }
    }
}

// At zoom 0.9 s is 57.6, so two levels are drawn, and the weight scales the alpha while the grey
// stays at 140. Dots are rounded without the added half that grid lines get.
TEST(Background, DotsSitOnWholePointsColumnByColumnAndFadeWithTheirWeight) {
    support::PaintFixture f;
    f.canvas_rect = {{0, 0}, {200, 100}};
    f.state.background = CanvasBackground::Dots;
    f.state.pan = {0.3f, 0.45f};
    f.state.zoom = 0.9f;  // level 1 at weight 0.267 first, then level 0 at 0.733
    canvas::render::paint_background(f.painter, f.canvas_rect, f.state);

    const auto dots = f.painter.of(Kind::Circle);
    ASSERT_FALSE(dots.empty());
    EXPECT_EQ(dots.front()->color, (canvas::render::Color{140, 140, 140, 20})) << "round(0.267 × 76)";
    EXPECT_EQ(dots.back()->color, (canvas::render::Color{140, 140, 140, 56})) << "round(0.733 × 76)";
    for (const auto* dot : dots) {
        EXPECT_EQ(dot->width, 0.9f);
        EXPECT_EQ(dot->points[0].x, std::round(dot->points[0].x));
        EXPECT_EQ(dot->points[0].y, std::round(dot->points[0].y));
    }
    // x outer, y inner: the first two dots share a column.
    EXPECT_EQ(dots[0]->points[0].x, dots[1]->points[0].x);
    EXPECT_LT(dots[0]->points[0].y, dots[1]->points[0].y);
}

}  // namespace
