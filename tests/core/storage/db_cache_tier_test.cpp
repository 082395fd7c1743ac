// The tier-side rule, including the floor of 1 that keeps a zero setting from producing empty tiers.
#include "storage/db_cache_tier.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(CacheTierMaxSide, FollowsTheTierRuleWithAFloorOfOne) {
    struct Case {
        std::uint32_t setting;
        std::uint8_t tier;
        std::uint32_t expected;
    };
    const Case cases[] = {
        // The default setting gives the three documented sides.
        {2000, 0, 256},
        {2000, 1, 2000},
        {2000, 2, 4096},
        // A setting above the detail floor raises the detail tier with it.
        {5000, 0, 256},
        {5000, 2, 5000},
        // A small setting caps the overview tier and leaves detail at its floor.
        {100, 0, 100},
        {100, 1, 100},
        {100, 2, 4096},
        // A zero setting (possible through a stored payload) never gives a zero side.
        {0, 0, 1},
        {0, 1, 1},
        {0, 2, 4096},
        // Any tier value beyond 2 is treated as the detail tier.
        {2000, 7, 4096},
        {UINT32_MAX, 1, UINT32_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(storage::db::cache_tier_max_side(c.setting, c.tier), c.expected)
            << "setting " << c.setting << " tier " << int{c.tier};
    }
}

}  // namespace
