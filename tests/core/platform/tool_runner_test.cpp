// The tool runner against fake tools written by the tests: lookup order, literal arguments, both streams, the
// time limit with a process group, the processor time limit, and the discard mode that xclip's background server
// needs. Stopping a run is shown by the SVG rasteriser's child (svg_raster_test).
#include "platform/tool_runner.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "support/files.hpp"
#include "support/poll.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace tr = platform::tool_runner;

// A killed process whose parent is gone may linger as a zombie until it is reaped; it counts as dead.
bool process_alive(pid_t pid) {
    if (::kill(pid, 0) != 0) return false;
    const std::string stat = support::read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close_paren = stat.rfind(')');
    return close_paren != std::string::npos && close_paren + 2 < stat.size() && stat[close_paren + 2] != 'Z';
}

class ToolRunnerTest : public ::testing::Test {
protected:
    support::TempDir dir;
    tr::ScopedToolFolders folders{{dir.path()}};

    void tool(const std::string& name, const std::string& body) {
        support::write_file(dir / name, "#!/bin/sh\n" + body, true);
    }
};

TEST_F(ToolRunnerTest, ArgumentsReachTheToolLiterallyWithoutAShell) {
    tool("mq-echo", "for a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
    auto outcome = tr::run({.tool = "mq-echo", .arguments = {"a b", "$(id)", "; rm -rf x", "", "'q'"}});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_TRUE(outcome->succeeded());
    EXPECT_EQ(outcome->output, "[a b][$(id)][; rm -rf x][]['q']");
}

TEST_F(ToolRunnerTest, ToolFoldersComeBeforePathAndNonExecutablesAreSkipped) {
    tool("sh", "echo from-folder\n");  // shadows /bin/sh for this lookup only
    auto found = tr::find_tool("sh");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, dir / "sh");

    support::write_file(dir / "plain", "#!/bin/sh\necho no\n", false);
    EXPECT_FALSE(tr::find_tool("plain"));

    EXPECT_EQ(tr::find_tool("env").value_or(""), tr::find_tool("/usr/bin/env").value_or("x").parent_path() / "env");
    auto missing = tr::run({.tool = "moodquilt-no-such-tool"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
    EXPECT_FALSE(tr::find_tool("../sh"));
}

TEST_F(ToolRunnerTest, ReportsExitStatusAndBothStreamsSeparately) {
    tool("mq-fail", "echo out; echo err >&2; exit 3\n");
    auto outcome = tr::run({.tool = "mq-fail"});
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->succeeded());
    EXPECT_EQ(outcome->exit_status, 3);
    EXPECT_EQ(outcome->output, "out\n");
    EXPECT_EQ(outcome->errors, "err\n");
}

TEST_F(ToolRunnerTest, StandardInputIsTheNullDevice) {
    tool("mq-cat", "exec cat\n");
    auto outcome = tr::run({.tool = "mq-cat", .time_limit = std::chrono::seconds(10)});
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->timed_out);
    EXPECT_EQ(outcome->output, "");
}

TEST_F(ToolRunnerTest, LargeOutputOnBothStreamsNeverDeadlocksAndIsCapped) {
    // 300 KiB on standard error before anything on standard output: a runner that read one stream to its end
    // first would leave the tool blocked on a full pipe.
    tool("mq-flood", "head -c 307200 /dev/zero >&2; head -c 307200 /dev/zero\n");
    auto outcome = tr::run({.tool = "mq-flood", .time_limit = std::chrono::seconds(60), .max_output_bytes = 100'000});
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->succeeded());
    EXPECT_EQ(outcome->output.size(), 100'000u);
    EXPECT_EQ(outcome->errors.size(), 100'000u);
}

TEST_F(ToolRunnerTest, TimeLimitKillsTheWholeProcessGroup) {
    const auto pid_file = dir / "child.pid";
    tool("mq-hang", "sleep 30 & echo $! > '" + pid_file.string() + "'; sleep 30\n");
    auto outcome = tr::run({.tool = "mq-hang", .time_limit = std::chrono::milliseconds(300)});
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->timed_out);
    EXPECT_FALSE(outcome->succeeded());

    const pid_t grandchild = std::stoi(support::read_file(pid_file));
    EXPECT_TRUE(support::eventually([&] { return !process_alive(grandchild); }));
}

TEST_F(ToolRunnerTest, AProcessorTimeLimitEndsABusyChildLongBeforeItsTimeLimit) {
    tool("mq-spin", "while :; do :; done\n");
    auto outcome = tr::run({.tool = "mq-spin", .time_limit = std::chrono::seconds(120),
                            .cpu_time_limit = std::chrono::seconds(1)});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_FALSE(outcome->timed_out);
    EXPECT_FALSE(outcome->succeeded());
    EXPECT_TRUE(outcome->signal == SIGXCPU || outcome->signal == SIGKILL) << outcome->signal;
}

TEST_F(ToolRunnerTest, DiscardModeReturnsWhileABackgroundChildKeepsItsStreams) {
    const auto pid_file = dir / "server.pid";
    // Like `xclip -i`: the tool exits at once and leaves a child that inherited standard output and error.
    // The child outlives the time limit: only a runner that does not wait for the streams finishes in time.
    tool("mq-daemon", "sleep 120 & echo $! > '" + pid_file.string() + "'; exit 0\n");
    auto outcome = tr::run({.tool = "mq-daemon", .time_limit = std::chrono::seconds(30),
                            .output = tr::OutputMode::discard});
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->timed_out);
    EXPECT_TRUE(outcome->succeeded());
    ::kill(std::stoi(support::read_file(pid_file)), SIGKILL);
}

TEST(ToolRunnerPaths, RelativePathsThatLookLikeOptionsGetADotSlash) {
    EXPECT_EQ(tr::path_argument("-rf.png"), "./-rf.png");
    EXPECT_EQ(tr::path_argument("a/-b.png"), "a/-b.png");
    EXPECT_EQ(tr::path_argument("/tmp/-x"), "/tmp/-x");
}

}  // namespace
