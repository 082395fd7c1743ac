// Placement beside a layout through the blocking grid against the straightforward search it replaced, on seeded
// random layouts: the chosen centre must be the same to the bit, a NaN of either sign being one value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "jobs/import_layout.hpp"
#include "support/float_bits.hpp"
#include "support/reference_import_layout.hpp"

namespace {

using canvas::geometry::Point;
using canvas::geometry::Rect;
using data::board_item::BoardLayoutItem;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::pair<std::uint32_t, std::uint32_t> bits_of(Point p) {
    return {support::float_bits(p.x), support::float_bits(p.y)};
}

// Layouts of rectangles on a coarse lattice one gap apart, so that candidate spots often sit exactly a gap from
// a neighbour and tie with each other, with free ones overlapping them and a few NaN and zero sizes.
struct LayoutMaker {
    std::mt19937 rng;

    float pick(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng); }
    float lattice(float step, int steps) {
        return step * static_cast<float>(std::uniform_int_distribution<int>(0, steps)(rng));
    }

    std::vector<BoardLayoutItem> layout(std::size_t count, float gap) {
        const float spread = 60.0f * std::sqrt(static_cast<float>(count) + 1.0f) + 200.0f;
        const auto steps = static_cast<int>(spread / (100.0f + gap));
        std::vector<BoardLayoutItem> items;
        for (std::size_t i = 0; i < count; ++i) {
            BoardLayoutItem item;
            item.id = static_cast<std::int64_t>(std::uniform_int_distribution<int>(1, 5000)(rng));  // repeats too
            item.width = chance(0.5) ? 100.0f : pick(0.0f, 240.0f);
            item.height = chance(0.5) ? 100.0f : pick(0.0f, 240.0f);
            if (chance(0.7)) {
                item.x = lattice(100.0f + gap, steps) + 50.0f;
                item.y = lattice(100.0f + gap, steps) + 50.0f;
            } else {
                item.x = pick(0.0f, spread);
                item.y = pick(0.0f, spread);
            }
            if (chance(0.01)) item.width = kNaN;
            if (chance(0.01)) item.x = kNaN;
            if (chance(0.02)) item.height = 0.0f;
            items.push_back(item);
        }
        return items;
    }
};

TEST(ImportLayoutDifferential, GridSearchMatchesTheReferenceToTheBit) {
    LayoutMaker maker{std::mt19937(4107)};
    for (int b = 0; b < 24; ++b) {
        const std::size_t count = b == 0 ? 0 : std::uniform_int_distribution<std::size_t>(1, b < 20 ? 300 : 2000)(maker.rng);
        for (const float gap : {0.0f, 24.0f}) {
            const auto items = maker.layout(count, gap);
            for (int q = 0; q < 3; ++q) {
                const Point view_min{maker.pick(-300.0f, 900.0f), maker.pick(-300.0f, 900.0f)};
                const Rect view{view_min, view_min + Point{maker.pick(0.0f, 1200.0f), maker.pick(0.0f, 800.0f)}};
                const Point preferred{maker.pick(-200.0f, 1500.0f), maker.pick(-200.0f, 1500.0f)};
                const float width = maker.chance(0.5) ? 100.0f : maker.pick(0.0f, 300.0f);
                const float height = maker.chance(0.1) ? 0.0f : maker.pick(10.0f, 300.0f);
                const Point fast = jobs::import::arrange_rect_with_existing_layout(items, view, preferred, width,
                                                                                  height, gap);
                const Point reference = reference_import_layout::arrange_rect_with_existing_layout(
                    items, view, preferred, width, height, gap);
                ASSERT_EQ(bits_of(fast), bits_of(reference))
                    << "layout " << b << " of " << count << ", gap " << gap << ", query " << q;
            }
        }
    }
}

}  // namespace
