// Reserving the place of pending imports: free spots kept, overlaps snapped clear, far snaps refused, and the ids
// the layout list hands out.
#include "import_intake/import_placement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using canvas::geometry::Point;
using data::board_item::BoardLayoutItem;
using import_placement::reserve_import_world;

// Touching at exactly the gap is allowed; anything closer is an overlap.
bool keeps_clear(const BoardLayoutItem& a, const BoardLayoutItem& b, float gap) {
    const bool apart_x = std::fabs(a.x - b.x) >= (a.width + b.width) / 2.0f + gap - 1e-3f;
    const bool apart_y = std::fabs(a.y - b.y) >= (a.height + b.height) / 2.0f + gap - 1e-3f;
    return apart_x || apart_y;
}

TEST(ImportPlacement, AnEmptyBoardKeepsThePreferredCentreAndGivesIdMinusOne) {
    std::vector<BoardLayoutItem> layout;
    EXPECT_EQ(reserve_import_world(layout, {12.5f, -40.0f}, 300.0f, 200.0f, 24.0f, 32.0f), (Point{12.5f, -40.0f}));
    ASSERT_EQ(layout.size(), 1u);
    EXPECT_EQ(layout[0], (BoardLayoutItem{-1, 12.5f, -40.0f, 300.0f, 200.0f}));
}

TEST(ImportPlacement, TheNewEntryIsNumberedAfterEveryPlacementAndPlaceholder) {
    std::vector<BoardLayoutItem> layout;
    for (int i = 0; i < 10; ++i) layout.push_back({i + 1, i * 1000.0f, 0.0f, 100.0f, 100.0f});
    layout.push_back({-1, 0.0f, 5000.0f, 100.0f, 100.0f});
    layout.push_back({-2, 1000.0f, 5000.0f, 100.0f, 100.0f});
    reserve_import_world(layout, {0.0f, -9000.0f}, 50.0f, 50.0f, 24.0f, 32.0f);
    EXPECT_EQ(layout.back().id, -13);
}

TEST(ImportPlacement, ADropOnTopOfAPlacementEndsBesideIt) {
    std::vector<BoardLayoutItem> layout{{7, 0.0f, 0.0f, 100.0f, 100.0f}};
    const Point center = reserve_import_world(layout, {0.0f, 0.0f}, 100.0f, 100.0f, 24.0f, 32.0f);
    EXPECT_NE(center, (Point{0.0f, 0.0f}));
    EXPECT_TRUE(keeps_clear(layout[0], layout[1], 24.0f)) << center.x << ", " << center.y;
    // Beside means one gap away on one axis, not pushed off into the distance.
    EXPECT_LE(std::fmax(std::fabs(center.x), std::fabs(center.y)), 124.0f + 1e-3f);
}

TEST(ImportPlacement, ReservationsInARowKeepClearOfEachOther) {
    std::vector<BoardLayoutItem> layout{{7, 0.0f, 0.0f, 100.0f, 100.0f}};
    for (int i = 0; i < 3; ++i) reserve_import_world(layout, {0.0f, 0.0f}, 100.0f, 100.0f, 24.0f, 32.0f);
    ASSERT_EQ(layout.size(), 4u);
    for (std::size_t a = 0; a < layout.size(); ++a) {
        for (std::size_t b = a + 1; b < layout.size(); ++b) {
            EXPECT_TRUE(keeps_clear(layout[a], layout[b], 24.0f)) << a << " and " << b;
        }
    }
    EXPECT_EQ(layout[3].id, -4);
}

TEST(ImportPlacement, WithoutAnOverlapOnlyASnapWithinTheRadiusIsTaken) {
    // A free spot 10 units right of the gap-contact position beside the placement.
    const BoardLayoutItem placement{7, 0.0f, 0.0f, 100.0f, 100.0f};
    const Point preferred{134.0f, 0.0f};

    std::vector<BoardLayoutItem> near_layout{placement};
    EXPECT_EQ(reserve_import_world(near_layout, preferred, 100.0f, 100.0f, 24.0f, 32.0f), (Point{124.0f, 0.0f}));

    std::vector<BoardLayoutItem> far_layout{placement};
    EXPECT_EQ(reserve_import_world(far_layout, preferred, 100.0f, 100.0f, 24.0f, 8.0f), preferred);
    EXPECT_EQ(far_layout.back().x, preferred.x);
}

}  // namespace
