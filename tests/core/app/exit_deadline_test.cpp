// The exit deadline: a teardown that never ends is cut off with status 0 once the budget has passed, taking the
// pending originals of imports in flight with it and nothing else; one that ends in time is left alone.
#include "app/exit_deadline.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;

TEST(ExitDeadlineDeathTest, ATeardownThatNeverEndsIsCutOffLeavingNoPendingOriginal) {
    // Forked, not run again from the start: the child must see this test's folder, not a new one.
    GTEST_FLAG_SET(death_test_style, "fast");
    support::TempDir originals;
    const auto pending = originals / "incoming-1700000000000-1-photo.png";
    const auto stored = originals / "1700000000000-0-photo.png";
    support::write_file(pending, "half a copy");
    support::write_file(stored, "a committed original");

    EXPECT_EXIT(
        {
            app::ExitDeadline deadline;
            deadline.arm(50ms, originals.path());
            // A join that never returns, as with a download that holds its import thread.
            std::promise<void> never;
            never.get_future().wait();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(std::filesystem::exists(pending));
    EXPECT_TRUE(std::filesystem::exists(stored));
}

TEST(ExitDeadline, ATeardownThatEndsInTimeEndsTheOrdinaryWay) {
    support::TempDir originals;
    const auto pending = originals / "incoming-1700000000000-1-photo.png";
    support::write_file(pending, "left for the next start");
    {
        app::ExitDeadline deadline;
        deadline.arm(10min, originals.path());
    }  // disarmed and joined here, long before the budget
    EXPECT_TRUE(std::filesystem::exists(pending));
}

}  // namespace
