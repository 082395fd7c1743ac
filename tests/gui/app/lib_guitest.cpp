// `run` with the library-root resolver injected: the report modes run without a window, and the start-up trace
// fails with the resolution message when there is no library folder.
#include "app/lib.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

util::Result<std::filesystem::path> unresolved() { return util::fail("Executable path has no parent: /"); }

TEST(Run, ReportModesEndWithoutAWindow) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    const Case cases[] = {
        {{"--startup-trace"}, "Executable path has no parent: /"},
        {{"--perf-report", "--startup-trace"}, "Executable path has no parent: /"},
        {{"\xFF\xFE", "--perf-report"}, "--perf-report is not available yet: its report has not been built"},
        {{"--perf-decode=x", "--perf-import=y"}, "--perf-decode is not available yet: its report has not been built"},
    };
    for (const auto& c : cases) {
        const auto outcome = lib::run(c.arguments, unresolved);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), c.error);
    }
}

}  // namespace
