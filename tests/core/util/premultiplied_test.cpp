// The premultiplied-to-straight rule: each channel min(255, round(c × 255 / a)), alpha kept; whole pixel buffers
// leave alpha 0 and 255 untouched.
#include "util/premultiplied.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using util::premultiplied::Rgba8;

// White at alpha 20 is stored as 20 and gives 20 × 255 / 20 = 255. A channel of 200 at alpha 100
// would give 510, more than a byte holds, so it is clamped instead of wrapping.
TEST(Premultiplied, ColoursBecomeStraightAlpha) {
    struct Case {
        const char* source;
        Rgba8 in;
        Rgba8 out;
    };
    const Case cases[] = {
        {"the theme's faint stroke: white at alpha 20", {20, 20, 20, 20}, {255, 255, 255, 20}},
        {"hand: 10 × 255 / 184 = 13.86", {10, 10, 10, 184}, {14, 14, 14, 184}},
        {"hand: 33, 10 and 6 × 255 / 42 = 200.36, 60.71, 36.43", {33, 10, 6, 42}, {200, 61, 36, 42}},
        {"a channel above its alpha saturates", {200, 0, 0, 100}, {255, 0, 0, 100}},
        {"opaque stays", {1, 2, 3, 255}, {1, 2, 3, 255}},
        {"transparent stays", {5, 6, 7, 0}, {5, 6, 7, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(util::premultiplied::to_straight(c.in), c.out);
    }
}

TEST(Premultiplied, BuffersKeepPixelsOfAlphaZeroAndFull) {
    // Four pixels, the first three of one colour, so only alpha decides their fate. At 128 they
    // give 19.92, 39.84 and 59.77, rounded to 20, 40 and 60.
    std::vector<std::uint8_t> pixels = {10, 20, 30, 0, 10, 20, 30, 255, 10, 20, 30, 128, 128, 128, 128, 128};
    util::premultiplied::unpremultiply_rgba(pixels);
    const std::vector<std::uint8_t> expected = {10, 20, 30, 0, 10, 20, 30, 255, 20, 40, 60, 128, 255, 255, 255, 128};
    EXPECT_EQ(pixels, expected);
}

}  // namespace
