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
        {{"\xFF\xFE", "--perf-decode", "/nonexistent/a.png"}, "failed to open image: No such file or directory"},
        {{"--perf-decode=/nonexistent/a.png", "--perf-import=y"}, "failed to open image: No such file or directory"},
    };
    for (const auto& c : cases) {
        const auto outcome = lib::run(c.arguments, unresolved);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), c.error);
    }
}

}  // namespace
