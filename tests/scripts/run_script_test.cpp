// scripts/run without a display stops at once, before building anything, and says how to use xvfb-run.
#include <gtest/gtest.h>

#include "platform/tool_runner.hpp"

namespace {

TEST(RunScript, WithoutADisplayItFailsAtOnceWithItsMessage) {
    auto outcome = platform::tool_runner::run(
        {.tool = "env",
         .arguments = {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", MOODQUILT_SOURCE_DIR "/scripts/run", "--screenshot", "x"},
         .time_limit = std::chrono::seconds(20)});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_FALSE(outcome->timed_out);
    EXPECT_NE(outcome->exit_status, 0);
    EXPECT_NE(outcome->errors.find("no display found"), std::string::npos) << outcome->errors;
    EXPECT_NE(outcome->errors.find("xvfb-run"), std::string::npos) << outcome->errors;
}

}  // namespace
