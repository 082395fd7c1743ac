// Move snapping: the search, the evaluation classes and measures, cross-motion gaps, deduplication, and a
// property check over seeded random boards.
#include "canvas/layout_snap.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace layout_snap;

// A query of the given rectangle with gap 24 and 32 units of reach, moving right.
MoveSnapQuery query_of(Rect rect, float gap = 24.0f, float max_distance = 32.0f, Point offset = {10.0f, 0.0f}) {
    // The query's fields come in the order rectangle, offset, gap, reach, unlike the parameters
    // here. The offset is the motion of the drag, which influences the choice between snaps but
    // does not move the rectangle again.
    return {rect, offset, gap, max_distance};
}

// A snap needs contact with an obstacle at exactly the gap, within reach of the rectangle's
// present centre. Alignment of edges alone is not enough in these cases, and no acceptable
// candidate yields an empty result.
TEST(LayoutSnap, SearchCases) {
    const Rect square{{0, 0}, {100, 100}};
    struct Case {
        const char* what;  // where the expectation comes from
        std::vector<Rect> obstacles;
        MoveSnapQuery query;
        std::optional<Rect> expected;
    };
    // In the first case the left edge goes to 100 + 24 = 124, a move of 4. For the corner the move
    // is (-6, -8), a distance of 10, and it still beats the single contact only 6 away. Starting
    // at x = 160 the way back to 124 is 36, more than the reach of 32.
    const Case cases[] = {
        {"one gap to the right of the obstacle (hand-computed: x Gap 174, side contact)",
         {square}, query_of({{120, 0}, {220, 100}}), Rect{{124, 0}, {224, 100}}},
        {"already at the snap position: every candidate sits at the unsnapped centre",
         {square}, query_of({{124, 0}, {224, 100}}), std::nullopt},
        {"no obstacles", {}, query_of({{120, 0}, {220, 100}}), std::nullopt},
        // Left of a tall obstacle and below a wide one: the top-left corner is held by both contacts, and wins
        // over the single contact at (174, 58) that lies nearer.
        {"corner lock beats a nearer single contact",
         {{{0, 0}, {100, 300}}, {{124, -200}, {300, -24}}}, query_of({{130, 8}, {230, 108}}),
         Rect{{124, 0}, {224, 100}}},
        {"only alignments within reach are rejected for a gap of 0",
         {square}, query_of({{300, 10}, {400, 110}}, 0.0f), std::nullopt},
        {"beyond reach nothing snaps", {square}, query_of({{160, 0}, {260, 100}}), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(best_move_snap_candidate(c.obstacles, c.query), c.expected) << c.what;
    }
}

// The class is decided against obstacles grown by the gap: entering one rejects the candidate,
// touching one along a side is a contact, and contacts on both axes make a corner lock.
TEST(LayoutSnap, EvaluationClasses) {
    const std::vector<Rect> square{{{0, 0}, {100, 100}}};
    const std::vector<Rect> corner{{{0, 0}, {100, 300}}, {{124, -200}, {300, -24}}};
    struct Case {
        const char* what;
        std::vector<Rect> obstacles;
        Rect candidate;
        float gap;
        SnapClass expected;
        std::uint64_t contact_axes;
    };
    // The square grown by 24 ends at 124, so a left edge at 123 is one unit inside. At (124, 124)
    // the two meet in a single point, which has no length and is no contact. With gap -10 the
    // square shrinks to 10 to 90, leaving x = 95 free, while the tops share the stretch from 95 to
    // 100.
    const Case cases[] = {
        {"side contact at the gap", square, {{124, 0}, {224, 100}}, 24, SnapClass::Contact, 1},
        {"diagonal, on the grown corner: allowed but touching nothing", square, {{124, 124}, {224, 224}}, 24,
         SnapClass::Rejected, 0},
        {"inside the grown obstacle", square, {{123, 0}, {223, 100}}, 24, SnapClass::Rejected, 0},
        {"corner held by two contacts", corner, {{124, 0}, {224, 100}}, 24, SnapClass::CornerLock, 2},
        {"tops aligned, no contact, gap 24", square, {{300, 0}, {400, 100}}, 24, SnapClass::Rejected, 0},
        {"tops aligned, no contact, gap 0", square, {{300, 0}, {400, 100}}, 0, SnapClass::Rejected, 0},
        // With a negative gap a rectangle may overlap an obstacle, so its alignments have a length.
        {"tops aligned and overlapping, gap -10", square, {{95, 0}, {195, 100}}, -10, SnapClass::AlignOnly, 0},
    };
    for (const auto& c : cases) {
        // The candidate doubles as the query's rectangle, so its distance is 0 and the reach
        // cannot be what rejects it.
        const MoveSnapQuery query = query_of(c.candidate, c.gap, 1000.0f);
        // The 7 is an arbitrary index that must come back unchanged, for rejected candidates too.
        const auto scored = evaluate_candidate_rect(c.candidate, AxisSnapKind::None, AxisSnapKind::None, query,
                                                    c.obstacles, 7);
        EXPECT_EQ(scored.snap_class, c.expected) << c.what;
        EXPECT_EQ(scored.contact_axes, c.contact_axes) << c.what;
        EXPECT_EQ(scored.index, 7u) << c.what;
    }
    const auto none = evaluate_candidate_rect({{0, 0}, {1, 1}}, AxisSnapKind::None, AxisSnapKind::None,
                                              query_of({{0, 0}, {1, 1}}), {}, kRecheckIndex);
    EXPECT_EQ(none.snap_class, SnapClass::Rejected) << "no obstacles";
}

TEST(LayoutSnap, ContactMeasures) {
    const std::vector<Rect> obstacles{{{0, 0}, {100, 100}}, {{0, 124}, {100, 224}}};
    // One gap right of both obstacles: it touches the first over 50 units (50 to 100), the second over 26.
    const Rect candidate{{124, 50}, {224, 150}};
    // The candidate covers y 50 to 150, the obstacles 0 to 100 and 124 to 224, which leaves 50 and
    // 150 - 124 = 26 units of shared side. Contact lengths add up over obstacles, and both
    // obstacles count as related.
    const auto scored = evaluate_candidate_rect(candidate, AxisSnapKind::Gap, AxisSnapKind::None,
                                                query_of(candidate, 24, 100), obstacles, 0);
    EXPECT_EQ(scored.snap_class, SnapClass::Contact);
    EXPECT_FLOAT_EQ(scored.contact_length, 50.0f + 26.0f);
    EXPECT_EQ(scored.related_obstacles, 2u);
    // None of the candidate's edges lines up with an obstacle's edge on the same axis, so the
    // contacts must not leak into the alignment measure.
    EXPECT_EQ(scored.alignment_length, 0.0f);
    EXPECT_EQ(scored.distance_sq, 0.0f);
}

// The flag marks a snap whose gap lies across the main direction of motion with no gap along it.
// It needs a clear main direction: one component has to exceed the other by a ratio above 1.2.
TEST(LayoutSnap, CrossMotionGapFollowsTheDirectionOfMotion) {
    const std::vector<Rect> obstacles{{{0, 0}, {100, 100}}};
    // The geometry stays the same in all rows, so differences in the flag come from the motion and
    // the snap kinds alone.
    const Rect beside{{124, 0}, {224, 100}};
    struct Case {
        const char* what;
        Point offset;
        AxisSnapKind x, y;
        bool expected;
    };
    const Case cases[] = {
        {"no motion", {0, 0}, AxisSnapKind::Gap, AxisSnapKind::None, false},
        {"no motion, y gap", {0, 0}, AxisSnapKind::None, AxisSnapKind::Gap, false},
        {"vertical motion, x gap", {0, 10}, AxisSnapKind::Gap, AxisSnapKind::None, true},
        {"vertical motion, both gaps", {0, 10}, AxisSnapKind::Gap, AxisSnapKind::Gap, false},
        {"horizontal motion, x gap", {10, 0}, AxisSnapKind::Gap, AxisSnapKind::Align, false},
        {"horizontal motion, y gap", {10, 0}, AxisSnapKind::Align, AxisSnapKind::Gap, true},
        {"diagonal motion (ratio 1.2, not above)", {12, 10}, AxisSnapKind::Align, AxisSnapKind::Gap, false},
    };
    for (const auto& c : cases) {
        const auto scored =
            evaluate_candidate_rect(beside, c.x, c.y, query_of(beside, 24, 100, c.offset), obstacles, 0);
        EXPECT_EQ(scored.cross_motion_gap, c.expected) << c.what;
    }
}

// The distance limit is inclusive: 10.5 is dropped against 10.0 and 10.6 stays. The kind plays no
// part in the comparison, and the survivor keeps its own kind, so the order of the input decides
// which one remains.
TEST(LayoutSnap, DedupeKeepsTheFirstWithinHalfAUnit) {
    struct Case {
        std::vector<AxisSnap> in;
        std::vector<AxisSnap> out;
    };
    const Case cases[] = {
        {{{10.0f, AxisSnapKind::Gap}, {10.4f, AxisSnapKind::Align}}, {{10.0f, AxisSnapKind::Gap}}},
        {{{10.0f, AxisSnapKind::Gap}, {10.5f, AxisSnapKind::Align}}, {{10.0f, AxisSnapKind::Gap}}},
        {{{10.0f, AxisSnapKind::Gap}, {10.6f, AxisSnapKind::Align}},
         {{10.0f, AxisSnapKind::Gap}, {10.6f, AxisSnapKind::Align}}},
        // 10.4 is dropped against 10.0; 10.8 is compared with the kept values only.
        {{{10.0f, AxisSnapKind::Align}, {10.4f, AxisSnapKind::Gap}, {10.8f, AxisSnapKind::Gap}},
         {{10.0f, AxisSnapKind::Align}, {10.8f, AxisSnapKind::Gap}}},
    };
    // The row is copied because the deduplication works in place and the table is const.
    for (auto c : cases) {
        dedupe_axis_snaps(c.in);
        EXPECT_EQ(c.in, c.out);
    }
}

// Over seeded random boards: a snapped rectangle never overlaps an obstacle grown by the gap, keeps its
// size, and its centre lies within the reach.
TEST(LayoutSnap, RandomBoardsNeverOverlapAndStayWithinReach) {
    // The fixed seed makes a run repeatable, but the standard leaves the distributions' algorithms
    // open, so another standard library may produce different boards. Adding or reordering draws
    // also changes all later boards.
    std::mt19937 rng(20240517);
    std::uniform_real_distribution<float> pos(0.0f, 600.0f);
    std::uniform_real_distribution<float> side(10.0f, 160.0f);
    std::uniform_real_distribution<float> gap_of(0.0f, 30.0f);
    std::uniform_int_distribution<int> count_of(1, 25);
    int snapped_count = 0;
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<Rect> obstacles;
        const int count = count_of(rng);
        for (int i = 0; i < count; ++i) {
            const Point min{pos(rng), pos(rng)};
            // Positions are drawn independently, so obstacles may overlap each other. Subtracting
            // 300 in the query below lets the motion point in any direction.
            obstacles.push_back({min, min + Point{side(rng), side(rng)}});
        }
        const Point min{pos(rng), pos(rng)};
        const MoveSnapQuery query{{min, min + Point{side(rng), side(rng)}}, {pos(rng) - 300, pos(rng) - 300},
                                  gap_of(rng), 32.0f};
        const auto result = best_move_snap_candidate(obstacles, query);
        // Finding no snap is a valid outcome, so such trials are skipped and the others counted.
        if (!result) continue;
        ++snapped_count;
        const float g = query.gap;
        for (const Rect& o : obstacles) {
            // The comparisons are strict because touching the grown obstacle is precisely what a
            // snap aims for. There is no tolerance, so a result even one float step inside the gap
            // fails.
            const bool overlaps = result->min.x < o.max.x + g && result->max.x > o.min.x - g &&
                                  result->min.y < o.max.y + g && result->max.y > o.min.y - g;
            EXPECT_FALSE(overlaps) << "trial " << trial;
        }
        const Point d = result->center() - query.rect.center();
        // Squared lengths are compared, which avoids a square root: the limit is 32 × 32 = 1024.
        EXPECT_LE(canvas::geometry::dot(d, d), query.max_distance * query.max_distance) << "trial " << trial;
        // Moving the rectangle rounds its edges separately, so the size may differ in the last
        // digits and gets a small tolerance.
        EXPECT_NEAR(result->width(), query.rect.width(), 1e-3f) << "trial " << trial;
        EXPECT_NEAR(result->height(), query.rect.height(), 1e-3f) << "trial " << trial;
    }
    // The property must not hold vacuously.
    EXPECT_GT(snapped_count, 20);
}

}  // namespace
