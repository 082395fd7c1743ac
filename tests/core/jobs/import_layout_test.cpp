// The spot an incoming rectangle takes beside a board's layout: the worked examples, the tolerance on each key,
// blocked candidates and odd inputs.
#include "jobs/import_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using canvas::geometry::Point;
using canvas::geometry::Rect;
using data::board_item::BoardLayoutItem;
using jobs::import::arrange_rect_with_existing_layout;

const Rect kView{{-500.0f, -500.0f}, {500.0f, 500.0f}};
// One 100 × 100 image centred on the origin.
const std::vector<BoardLayoutItem> kOneImage = {{1, 0.0f, 0.0f, 100.0f, 100.0f}};

TEST(ArrangeRectWithExistingLayout, EmptyBoardKeepsThePreferredCentre) {
    EXPECT_EQ(arrange_rect_with_existing_layout({}, kView, {12.5f, -3.0f}, 50.0f, 50.0f, 24.0f),
              (Point{12.5f, -3.0f}));
}

TEST(ArrangeRectWithExistingLayout, RightAndBelowTieSoTheRightCandidateWins) {
    // Right: min (74, −50), centre (99, −25); below: min (−50, 74), centre (−25, 99). Same distances and aspect.
    EXPECT_EQ(arrange_rect_with_existing_layout(kOneImage, kView, {0.0f, 0.0f}, 50.0f, 50.0f, 24.0f),
              (Point{99.0f, -25.0f}));
    // Preferring a point below makes the below candidate nearer.
    EXPECT_EQ(arrange_rect_with_existing_layout(kOneImage, kView, {0.0f, 300.0f}, 50.0f, 50.0f, 24.0f),
              (Point{-25.0f, 99.0f}));
}

TEST(ArrangeRectWithExistingLayout, EachKeyDecidesOnlyBeyondTheTolerance) {
    // The right candidate's centre (99, −25) lies 1 outside a view ending at x = 98 (distance 1). The view's
    // bottom edge puts the below candidate's centre (−25, 99) 1 ± a little outside it.
    struct Case {
        const char* what;
        float view_bottom;
        Point preferred;
        Point expected;
    };
    const Case cases[] = {
        {"below nearer the view by 0.0005: a tie, the preferred centre decides", 98.00025f, {-25.0f, 99.0f},
         {-25.0f, 99.0f}},
        {"below farther from the view by 0.0005: never wins", 97.99975f, {-25.0f, 99.0f}, {99.0f, -25.0f}},
        {"below nearer the view by 0.002: wins though the preferred centre is the right one's", 98.001f,
         {99.0f, -25.0f}, {-25.0f, 99.0f}},
        {"equal view distance, equal preferred distance: the earlier (right) stays", 98.0f, {0.0f, 0.0f},
         {99.0f, -25.0f}},
    };
    for (const Case& c : cases) {
        const Rect view{{-1000.0f, -1000.0f}, {98.0f, c.view_bottom}};
        EXPECT_EQ(arrange_rect_with_existing_layout(kOneImage, view, c.preferred, 50.0f, 50.0f, 24.0f), c.expected)
            << c.what;
    }
}

TEST(ArrangeRectWithExistingLayout, ACandidateInsideTheViewBeatsANearerOneOutside) {
    // The right candidate (99, −25) is outside a view that ends at x = 50; below (−25, 99) is inside.
    const Rect view{{-500.0f, -500.0f}, {50.0f, 500.0f}};
    EXPECT_EQ(arrange_rect_with_existing_layout(kOneImage, view, {120.0f, -25.0f}, 50.0f, 50.0f, 24.0f),
              (Point{-25.0f, 99.0f}));
}

TEST(ArrangeRectWithExistingLayout, CandidatesExactlyOneGapAwayAreFreeAndCloserOnesBlocked) {
    // A second image whose left edge lies exactly a gap right of the first one's right candidate (74..124 + 24).
    const std::vector<BoardLayoutItem> touching_at_gap = {{1, 0.0f, 0.0f, 100.0f, 100.0f},
                                                          {2, 198.0f, -25.0f, 100.0f, 50.0f}};
    EXPECT_EQ(arrange_rect_with_existing_layout(touching_at_gap, kView, {99.0f, -25.0f}, 50.0f, 50.0f, 24.0f),
              (Point{99.0f, -25.0f}));
    // One unit closer and that spot is blocked; the next best is taken instead.
    const std::vector<BoardLayoutItem> too_close = {{1, 0.0f, 0.0f, 100.0f, 100.0f},
                                                    {2, 197.0f, -25.0f, 100.0f, 50.0f}};
    EXPECT_NE(arrange_rect_with_existing_layout(too_close, kView, {99.0f, -25.0f}, 50.0f, 50.0f, 24.0f),
              (Point{99.0f, -25.0f}));
}

TEST(ArrangeRectWithExistingLayout, SortedOrderDecidesFullTiesWhateverTheInputOrder) {
    // Two mirror images: A at the top left, B lower right. Their candidates that tie fully are decided by the
    // sorted order (min y first), not by the order of the list.
    const BoardLayoutItem a{1, 0.0f, 0.0f, 100.0f, 100.0f};
    const BoardLayoutItem b{2, 500.0f, 500.0f, 100.0f, 100.0f};
    const Rect wide{{-5000.0f, -5000.0f}, {5000.0f, 5000.0f}};
    const Point preferred{300.0f, 300.0f};
    const std::vector<BoardLayoutItem> forward{a, b};
    const std::vector<BoardLayoutItem> backward{b, a};
    EXPECT_EQ(arrange_rect_with_existing_layout(forward, wide, preferred, 50.0f, 50.0f, 24.0f),
              arrange_rect_with_existing_layout(backward, wide, preferred, 50.0f, 50.0f, 24.0f));
}

TEST(ArrangeRectWithExistingLayout, NegativeAndNanSizesCountAsZero) {
    // A NaN-sized image is a point at its centre; its right candidate starts one gap right of it.
    const std::vector<BoardLayoutItem> point_image = {{1, 0.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), -5.0f}};
    EXPECT_EQ(arrange_rect_with_existing_layout(point_image, kView, {0.0f, 0.0f}, 50.0f, 50.0f, 24.0f),
              (Point{49.0f, 25.0f}));
    // A negative new size is a point too.
    EXPECT_EQ(arrange_rect_with_existing_layout(kOneImage, kView, {0.0f, 0.0f}, -50.0f, -50.0f, 24.0f),
              (Point{74.0f, -50.0f}));
}

TEST(ArrangeRectWithExistingLayout, UnorderedOrNanViewStillGivesAPoint) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Rect cases[] = {{{500.0f, 500.0f}, {-500.0f, -500.0f}}, {{nan, nan}, {nan, nan}}};
    for (const Rect& view : cases) {
        const Point p = arrange_rect_with_existing_layout(kOneImage, view, {0.0f, 0.0f}, 50.0f, 50.0f, 24.0f);
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
}

}  // namespace
