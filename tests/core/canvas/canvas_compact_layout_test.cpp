// The compact packer: hand-computed packings, strip widths, gaps that count as 0, the item order, and a
// property check over seeded random item sets.
#include "canvas/canvas_compact_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using canvas::best_compact_layout;
using canvas::compact_layout_strip_widths;
using canvas::LayoutPlacement;
using canvas::geometry::Point;
using data::board_item::BoardLayoutItem;

// Ids run from 1 in list order, so an expected placement can be matched to its square by position
// in the list.
std::vector<BoardLayoutItem> squares(int count, float side) {
    std::vector<BoardLayoutItem> items;
    for (int i = 0; i < count; ++i) items.push_back({i + 1, 0.0f, 0.0f, side, side});
    return items;
}

TEST(CompactLayout, HandComputedPackings) {
    struct Case {
        const char* what;
        std::vector<BoardLayoutItem> items;
        float gap;
        std::vector<LayoutPlacement> placements;
        Point size;
    };
    // A centre is the item's corner plus half its size. With gap 10 the second column starts at
    // 100 + 10 = 110, so its centre is 160, and the block is 100 + 10 + 100 = 210 wide: the gap
    // after the last item is not part of the size. The lone item starts at (500, 500) yet ends at
    // (40, 15), so old positions play no part.
    const Case cases[] = {
        // Widths 100, 141.42 and 200 all give aspect 2; the narrowest, a column, is kept.
        {"two squares, gap 0", squares(2, 100), 0, {{1, {50, 50}}, {2, {50, 150}}}, {100, 200}},
        {"four squares, gap 10: a 2 x 2 block", squares(4, 100), 10,
         {{1, {50, 50}}, {2, {160, 50}}, {3, {50, 160}}, {4, {160, 160}}}, {210, 210}},
        {"one item alone", {{7, 500, 500, 80, 30}}, 24, {{7, {40, 15}}}, {80, 30}},
    };
    for (const auto& c : cases) {
        const auto layout = best_compact_layout(c.items, c.gap);
        ASSERT_TRUE(layout.has_value()) << c.what;
        EXPECT_EQ(layout->placements, c.placements) << c.what;
        EXPECT_EQ(layout->size, c.size) << c.what;
    }
    // An empty list gives no layout at all, not a layout of size zero, so callers must test the
    // result before reading it.
    EXPECT_FALSE(best_compact_layout({}, 24).has_value());
}

TEST(CompactLayout, StripWidthsAreSortedAndThinned) {
    // Running sums 120, 120.3, 120.7 above a square root of about 11: 120.3 lies within 0.5 of 120 and goes.
    const std::vector<BoardLayoutItem> items{{1, 0, 0, 120, 1}, {2, 0, 0, 0.3f, 1}, {3, 0, 0, 0.4f, 1}};
    // Thinning measures from the last width kept: 120.7 is 0.4 above the dropped 120.3 but 0.7
    // above 120, so it stays. The root of about 11 is not in the result, as a strip that narrow
    // could not hold the item 120 wide.
    const auto widths = compact_layout_strip_widths(items, 0);
    ASSERT_EQ(widths.size(), 2u);
    EXPECT_FLOAT_EQ(widths[0], 120.0f);
    EXPECT_FLOAT_EQ(widths[1], 120.7f);
}

TEST(CompactLayout, NegativeAndNanGapsPackAsZero) {
    const std::vector<BoardLayoutItem> items{{1, 0, 0, 100, 60}, {2, 0, 0, 80, 80}, {3, 0, 0, 40, 120}};
    const auto zero = best_compact_layout(items, 0);
    ASSERT_TRUE(zero.has_value());
    // NaN needs its own case because it compares false with every number, so a plain test for a
    // gap below 0 would let it through.
    for (float gap : {-30.0f, std::numeric_limits<float>::quiet_NaN()}) {
        const auto other = best_compact_layout(items, gap);
        ASSERT_TRUE(other.has_value()) << gap;
        EXPECT_EQ(other->placements, zero->placements) << gap;
        EXPECT_EQ(other->size, zero->size) << gap;
    }
}

TEST(CompactLayout, NonFiniteSizesFindNoStrip) {
    const std::vector<BoardLayoutItem> items{{1, 0, 0, std::numeric_limits<float>::quiet_NaN(), 10}};
    EXPECT_FALSE(best_compact_layout(items, 0).has_value());
}

// Over seeded random item sets: cells (item plus trailing gap) never overlap, all fit one of the strip widths
// the packer tries, the block starts at the origin and its reported size is the items' bounding box.
TEST(CompactLayout, RandomPackingsNeverOverlapAndReportTheirBlock) {
    // The fixed seed repeats the same item sets on each run with the same standard library, so a
    // reported trial number can be replayed.
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> side(0.0f, 300.0f);
    std::uniform_real_distribution<float> gap_of(0.0f, 40.0f);
    std::uniform_int_distribution<int> count_of(1, 24);
    constexpr float kTol = 0.01f;
    for (int trial = 0; trial < 150; ++trial) {
        std::vector<BoardLayoutItem> items;
        const int count = count_of(rng);
        for (int i = 0; i < count; ++i) items.push_back({i + 1, 0, 0, side(rng), side(rng)});
        // The checks below pair placement i with item i, so the list must be sorted before packing
        // and left in that order afterwards.
        canvas::sort_for_compact_layout(items);
        const float gap = gap_of(rng);
        const auto layout = best_compact_layout(items, gap);
        ASSERT_TRUE(layout.has_value()) << "trial " << trial;
        ASSERT_EQ(layout->placements.size(), items.size());

        struct Cell {
            float x0, y0, x1, y1;
        };
        std::vector<Cell> cells;
        // The bounds start inside out, so the first item replaces both corners whatever its
        // position.
        Point lo{INFINITY, INFINITY};
        Point hi{-INFINITY, -INFINITY};
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(layout->placements[i].id, items[i].id);
            const Point c = layout->placements[i].center;
            const float x0 = c.x - items[i].width / 2, y0 = c.y - items[i].height / 2;
            // The gap is added on the right and bottom only. With gap 10 an item over 0..100 has a
            // cell over 0..110, so two cells that do not overlap keep their items at least 10
            // apart on one axis.
            cells.push_back({x0, y0, x0 + items[i].width + gap, y0 + items[i].height + gap});
            lo = canvas::geometry::min_each(lo, {x0, y0});
            hi = canvas::geometry::max_each(hi, {c.x + items[i].width / 2, c.y + items[i].height / 2});
        }
        for (std::size_t i = 0; i < cells.size(); ++i) {
            for (std::size_t j = i + 1; j < cells.size(); ++j) {
                const Cell& a = cells[i];
                const Cell& b = cells[j];
                // Two cells overlap when they do so on both axes. The tolerance lets cells that
                // share an edge pass despite float rounding.
                const bool overlap =
                    a.x1 > b.x0 + kTol && b.x1 > a.x0 + kTol && a.y1 > b.y0 + kTol && b.y1 > a.y0 + kTol;
                EXPECT_FALSE(overlap) << "trial " << trial << " cells " << i << ", " << j;
            }
        }
        float right = 0.0f;
        for (const Cell& cell : cells) right = std::fmax(right, cell.x1);
        bool fits_a_strip = false;
        // The cells' right edges include the trailing gap, so the widths must be asked for with
        // the same gap and the same items.
        for (float width : compact_layout_strip_widths(items, gap)) fits_a_strip |= right <= width + kTol;
        EXPECT_TRUE(fits_a_strip) << "trial " << trial;
        EXPECT_NEAR(lo.x, 0.0f, kTol) << "trial " << trial;
        EXPECT_NEAR(lo.y, 0.0f, kTol) << "trial " << trial;
        // The bounds come from the items and not from their cells, so a size that included the
        // trailing gap would fail here.
        EXPECT_NEAR(layout->size.x, hi.x - lo.x, kTol) << "trial " << trial;
        EXPECT_NEAR(layout->size.y, hi.y - lo.y, kTol) << "trial " << trial;
    }
}

// Item 1 comes first for its side of 200 although its area is also just 200. Items 2, 3 and 5 tie
// at side 100 and area 5000 and fall back to their ids; item 5 is 50 wide, which shows that height
// counts too. Item 4, with area 2000, is last.
TEST(CompactLayout, SortByLongerSideThenAreaThenId) {
    std::vector<BoardLayoutItem> items{
        {5, 0, 0, 50, 100}, {4, 0, 0, 100, 20}, {3, 0, 0, 100, 50}, {2, 0, 0, 100, 50}, {1, 0, 0, 200, 1}};
    canvas::sort_for_compact_layout(items);
    std::vector<std::int64_t> ids;
    for (const auto& item : items) ids.push_back(item.id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3, 5, 4}));
}

}  // namespace
