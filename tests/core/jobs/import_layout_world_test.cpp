// Where an import lands on a real board: the anchor kept when its spot is free, the arrangement otherwise, and the
// refusal of a missing or archived board.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "jobs/import_layout.hpp"
#include "support/test_library.hpp"
#include "util/format.hpp"

namespace {

using canvas::geometry::Point;
using canvas::geometry::Rect;
using jobs::import::resolve_import_world;

const Rect kView{{-500.0f, -500.0f}, {500.0f, 500.0f}};

// A board holding one 100 × 100 image centred on the origin, new images 50 × 50 with gap 24: the image grown by the
// gap spans −74..74, the arrangement's right candidate is centred at (99, −25).
struct OneImageBoard {
    support::TestLibrary lib;
    std::int64_t board = lib.add_board("one");

    OneImageBoard() { lib.add_item(board, lib.add_asset(100, 100)); }

    Point resolve(std::optional<Point> anchor, Point preferred = {0.0f, 0.0f}) const {
        auto centre = resolve_import_world(lib.library(), board, anchor, kView, preferred, 50.0f, 50.0f, 24.0f);
        EXPECT_TRUE(centre) << centre.error();
        return centre.value_or(Point{-1e9f, -1e9f});
    }
};

TEST(ResolveImportWorld, TheAnchorIsKeptWhereItsSpotIsFree) {
    const OneImageBoard board;
    struct Case {
        const char* what;
        std::optional<Point> anchor;
        Point expected;
    };
    const Case cases[] = {
        {"no anchor: the arrangement, right candidate on the full tie", std::nullopt, {99.0f, -25.0f}},
        {"(70, 0): 45..95 touches −74..74, so the arrangement runs", Point{70.0f, 0.0f}, {99.0f, -25.0f}},
        {"(100, 0): 75 > 74, kept", Point{100.0f, 0.0f}, {100.0f, 0.0f}},
        {"(99, 0): left edge exactly one gap away, kept", Point{99.0f, 0.0f}, {99.0f, 0.0f}},
        {"(0, 99): top edge exactly one gap below, kept", Point{0.0f, 99.0f}, {0.0f, 99.0f}},
        {"(98.5, 0): half a unit too close", Point{98.5f, 0.0f}, {99.0f, -25.0f}},
    };
    for (const auto& c : cases) EXPECT_EQ(board.resolve(c.anchor), c.expected) << c.what;
}

TEST(ResolveImportWorld, EmptyBoardGivesTheAnchorElseThePreferredCentre) {
    support::TestLibrary lib;
    const std::int64_t board = lib.add_board("empty");
    auto anchored = resolve_import_world(lib.library(), board, Point{3.0f, 4.0f}, kView, {7.0f, 8.0f}, 50, 50, 24);
    ASSERT_TRUE(anchored) << anchored.error();
    EXPECT_EQ(*anchored, (Point{3.0f, 4.0f}));
    auto preferred = resolve_import_world(lib.library(), board, std::nullopt, kView, {7.0f, 8.0f}, 50, 50, 24);
    ASSERT_TRUE(preferred) << preferred.error();
    EXPECT_EQ(*preferred, (Point{7.0f, 8.0f}));
}

TEST(ResolveImportWorld, OddSizesAndViewsStillGiveAPoint) {
    const OneImageBoard board;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN size counts as 0: a point at (75, 0) is one unit clear of the grown image, so the anchor stays.
    auto point = resolve_import_world(board.lib.library(), board.board, Point{75.0f, 0.0f}, kView, {}, nan, nan, 24);
    ASSERT_TRUE(point);
    EXPECT_EQ(*point, (Point{75.0f, 0.0f}));
    for (const Rect& view : {Rect{{500.0f, 500.0f}, {-500.0f, -500.0f}}, Rect{{nan, nan}, {nan, nan}}}) {
        auto centre = resolve_import_world(board.lib.library(), board.board, std::nullopt, view, {}, 50, 50, 24);
        ASSERT_TRUE(centre);
        EXPECT_TRUE(std::isfinite(centre->x) && std::isfinite(centre->y));
    }
}

TEST(ResolveImportWorld, RefusesAMissingOrArchivedBoard) {
    support::TestLibrary lib;
    const std::int64_t archived = lib.add_board("old");
    lib.exec(util::format("UPDATE boards SET archived = 1 WHERE id = {}", archived));
    for (const std::int64_t board : {archived, std::int64_t{999}}) {
        auto centre = resolve_import_world(lib.library(), board, Point{0.0f, 0.0f}, kView, {}, 50, 50, 24);
        ASSERT_FALSE(centre);
        EXPECT_EQ(centre.error(), util::format("cannot load missing or archived board {}", board));
    }
}

}  // namespace
