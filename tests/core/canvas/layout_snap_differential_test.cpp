// The indexed snap search against the straightforward one it replaced, on seeded random boards: the chosen
// rectangle must be the same to the bit, ties and all, a NaN of either sign being one value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "canvas/layout_snap.hpp"
#include "support/float_bits.hpp"
#include "support/reference_layout_snap.hpp"

namespace {

using layout_snap::AxisSnap;
using layout_snap::AxisSnapKind;
using layout_snap::MoveSnapQuery;
using layout_snap::Point;
using layout_snap::Rect;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Packed into bits so that -0.0 and +0.0 compare as themselves; any NaN equals any NaN.
std::vector<std::uint32_t> bits_of(const std::optional<Rect>& r) {
    if (!r) return {};
    return {support::float_bits(r->min.x), support::float_bits(r->min.y), support::float_bits(r->max.x),
            support::float_bits(r->max.y)};
}

// Boards whose rectangles touch at the gap, line up and overlap: sizes and positions on a coarse lattice make
// exact contacts and alignments common, a few free ones and a few degenerate ones (NaN, zero sizes) break it.
struct BoardMaker {
    std::mt19937 rng;

    float pick(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng); }
    float lattice(float step, int steps) { return step * static_cast<float>(std::uniform_int_distribution<int>(0, steps)(rng)); }

    Rect rectangle(float spread, float gap) {
        const float w = chance(0.05) ? 0.0f : (chance(0.5) ? lattice(20.0f, 10) + 20.0f : pick(5.0f, 220.0f));
        const float h = chance(0.05) ? 0.0f : (chance(0.5) ? lattice(20.0f, 10) + 20.0f : pick(5.0f, 220.0f));
        const float step = 20.0f + gap;
        Point min = chance(0.6) ? Point{lattice(step, static_cast<int>(spread / step)),
                                        lattice(step, static_cast<int>(spread / step))}
                                : Point{pick(0.0f, spread), pick(0.0f, spread)};
        Rect r{min, min + Point{w, h}};
        if (chance(0.01)) r.max.x = kNaN;
        if (chance(0.01)) r.min.y = kNaN;
        // A band reaching without end blocks whole runs of candidates at once.
        if (chance(0.004)) r.max.y = std::numeric_limits<float>::infinity();
        return r;
    }

    std::vector<Rect> board(std::size_t count, float gap) {
        const float spread = 60.0f * std::sqrt(static_cast<float>(count) + 1.0f) + 200.0f;
        std::vector<Rect> rects;
        rects.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            // Often one gap beside the previous rectangle, as a tidy board has them.
            if (!rects.empty() && chance(0.4)) {
                const Rect& p = rects.back();
                const float w = chance(0.5) ? p.width() : pick(10.0f, 200.0f);
                const float h = chance(0.5) ? p.height() : pick(10.0f, 200.0f);
                const Point min = chance(0.5) ? Point{p.max.x + gap, p.min.y} : Point{p.min.x, p.max.y + gap};
                rects.push_back({min, min + Point{w, h}});
            } else {
                rects.push_back(rectangle(spread, gap));
            }
        }
        return rects;
    }

    MoveSnapQuery query(const std::vector<Rect>& obstacles, float gap, float reach, bool still) {
        Point min{pick(-100.0f, 900.0f), pick(-100.0f, 900.0f)};
        if (!obstacles.empty() && chance(0.8)) {
            const Rect& o = obstacles[std::uniform_int_distribution<std::size_t>(0, obstacles.size() - 1)(rng)];
            min = chance(0.5) ? Point{o.max.x + gap + pick(-12.0f, 12.0f), o.min.y + pick(-12.0f, 12.0f)}
                              : Point{o.min.x + pick(-12.0f, 12.0f), o.max.y + gap + pick(-12.0f, 12.0f)};
        }
        Point size{chance(0.5) ? lattice(20.0f, 8) + 20.0f : pick(10.0f, 200.0f), pick(10.0f, 200.0f)};
        if (chance(0.03)) size.x = 0.0f;
        if (chance(0.02)) size.y = kNaN;
        const Point offset = still ? Point{0.0f, 0.0f} : Point{pick(-30.0f, 30.0f), pick(-30.0f, 30.0f)};
        return {{min, min + size}, offset, gap, reach};
    }
};

TEST(LayoutSnapDifferential, IndexedSearchMatchesTheReferenceToTheBit) {
    struct Case {
        const char* what;
        std::size_t max_count;
        float reach;
        int boards;
        bool still = false;  // placed, not dragged: no motion
    };
    // The reference costs grow with the cube of the board when the reach spans it, hence the smaller boards there.
    const Case cases[] = {
        {"interactive reach, boards up to 2,000", 2000, 32.0f, 10},
        {"reach of a hundred and fifty units", 100, 150.0f, 8},
        {"reach spanning the board", 16, 1.0e6f, 16},
        {"an import's reach, placed without motion", 30, 400.0f, 8, true},
    };
    BoardMaker maker{std::mt19937(31)};
    for (const Case& c : cases) {
        for (int b = 0; b < c.boards; ++b) {
            const std::size_t count =
                b == 0 ? 0 : std::uniform_int_distribution<std::size_t>(1, c.max_count)(maker.rng);
            for (const float gap : {0.0f, 24.0f}) {
                const std::vector<Rect> obstacles = maker.board(count, gap);
                for (int q = 0; q < 4; ++q) {
                    const MoveSnapQuery query = maker.query(obstacles, gap, c.reach, c.still);
                    const auto fast = layout_snap::best_move_snap_candidate(obstacles, query);
                    const auto reference = reference_layout_snap::best_move_snap_candidate(obstacles, query);
                    ASSERT_EQ(bits_of(fast), bits_of(reference))
                        << c.what << ", board " << b << " of " << count << ", gap " << gap << ", query " << q;
                }
            }
        }
    }
}

TEST(LayoutSnapDifferential, DedupeMatchesTheReference) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(0.0f, 40.0f);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<AxisSnap> snaps;
        for (int i = 0; i < 60; ++i) {
            float v = value(rng);
            if (i % 7 == 0) v = std::round(v * 2.0f) / 2.0f;  // values exactly half a unit apart
            if (i % 29 == 0) v = std::numeric_limits<float>::infinity();
            snaps.push_back({v, i % 2 ? AxisSnapKind::Gap : AxisSnapKind::Align});
        }
        auto expected = snaps;
        reference_layout_snap::dedupe_axis_snaps(expected);
        layout_snap::dedupe_axis_snaps(snaps);
        ASSERT_EQ(snaps, expected) << "trial " << trial;
    }
}

}  // namespace
