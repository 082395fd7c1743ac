// The float rules and shapes of the canvas geometry module.
#include "canvas/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using namespace canvas::geometry;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// std::max(NaN, 0.0f) is NaN and std::max(0.0f, NaN) is 0: the canvas helpers ignore a NaN on either side.
TEST(Geometry, MinimumMaximumAndClampIgnoreNaN) {
    struct Case {
        float a, b, min, max;
    };
    const Case cases[] = {
        {1.0f, 2.0f, 1.0f, 2.0f},
        {kNaN, 2.0f, 2.0f, 2.0f},
        {2.0f, kNaN, 2.0f, 2.0f},
        {-kInf, 3.0f, -kInf, 3.0f},
        {-1.0f, kInf, -1.0f, kInf},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(minimum(c.a, c.b), c.min) << c.a << " " << c.b;
        EXPECT_EQ(maximum(c.a, c.b), c.max) << c.a << " " << c.b;
    }
    // Two NaNs leave no number to return, so the result stays NaN, and isnan has to check it
    // because EXPECT_EQ would fail on NaN == NaN.
    EXPECT_TRUE(std::isnan(minimum(kNaN, kNaN)));

    struct ClampCase {
        float x, lo, hi, expected;
    };
    // The table fits raising to lo first and lowering to hi second: a NaN x becomes 0.01 and stays
    // there, while the other order would give 64.
    const ClampCase clamps[] = {
        {0.5f, 0.01f, 64.0f, 0.5f},
        {kNaN, 0.01f, 64.0f, 0.01f},  // a NaN zoom clamps to the lower bound
        {100.0f, 0.01f, 64.0f, 64.0f},
        {-3.0f, 0.01f, 64.0f, 0.01f},
        {5.0f, kNaN, 4.0f, 4.0f},  // a NaN bound is ignored
        {5.0f, 6.0f, kNaN, 6.0f},
        {kInf, 0.0f, 1.0f, 1.0f},
    };
    for (const auto& c : clamps) EXPECT_EQ(clamp(c.x, c.lo, c.hi), c.expected) << c.x;
}

TEST(Geometry, RoundsHalvesAwayFromZeroAndKeepsRemaindersPositive) {
    EXPECT_EQ(round_half_away(2.5f), 3.0f);
    EXPECT_EQ(round_half_away(-2.5f), -3.0f);
    // This is the largest float below one half. Adding 0.5f to it rounds up to 1.0f, so floor(x +
    // 0.5f) would wrongly give 1 here.
    EXPECT_EQ(round_half_away(0.49999997f), 0.0f);
    EXPECT_DOUBLE_EQ(positive_remainder(-0.25, 1.0), 0.75);
    EXPECT_DOUBLE_EQ(positive_remainder(2.5, 1.0), 0.5);
}

TEST(Geometry, TotalOrderSortsZerosInfinitiesAndNaN) {
    // The order depends on the sign bit: -kNaN comes before -kInf and -0.0f before 0.0f, although
    // == treats the two zeros as equal.
    const float ascending[] = {-kNaN, -kInf, -1.0f, -0.0f, 0.0f, 1e-30f, 1.0f, kInf, kNaN};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_EQ(total_order(ascending[i], ascending[i + 1]), std::strong_ordering::less) << i;
        EXPECT_EQ(total_order(ascending[i + 1], ascending[i]), std::strong_ordering::greater) << i;
    }
    EXPECT_EQ(total_order(kNaN, kNaN), std::strong_ordering::equal);
}

TEST(Geometry, RotatedCornersAndTheirBoundingBox) {
    // A 2 × 1 rectangle turned a quarter: its corners swap axes.
    const auto corners = rotated_corners({10.0f, 20.0f}, {1.0f, 0.5f}, std::numbers::pi_v<float> / 2);
    EXPECT_NEAR(corners[0].x, 10.5f, 1e-5f);  // (−1, −0.5) → (0.5, −1)
    EXPECT_NEAR(corners[0].y, 19.0f, 1e-5f);
    const Rect box = bounding_box(corners);
    // The turned half extents are 0.5 and 1 about (10, 20), so the box runs from (9.5, 19) to
    // (10.5, 21).
    EXPECT_NEAR(box.width(), 1.0f, 1e-5f);
    EXPECT_NEAR(box.height(), 2.0f, 1e-5f);
    EXPECT_NEAR(box.center().x, 10.0f, 1e-5f);
    // No points give the default Rect rather than one with infinite or inverted bounds.
    EXPECT_EQ(bounding_box({}), Rect{});
}

}  // namespace
