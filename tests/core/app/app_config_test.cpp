// The command-line rules: exact option names, both value forms, the last occurrence winning, flags that only
// turn on, and the precedence of the modes. Each row is a case the start-up rules spell out.
#include "app/app_config.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using app::Mode;

// Rows fill this aggregate by position, so a new field or a changed order shifts every row. The
// three optional strings sit side by side, and swapping two of them would still compile.
struct Case {
    const char* label;
    // Holds no program name: the first element is already an option, and an empty list means a
    // bare start.
    std::vector<std::string> arguments;
    // In a row, {} means no path is set, while "" means a path that is set but empty;
    // "--screenshot=" expects the latter.
    std::optional<std::string> screenshot;
    std::optional<std::string> decode;
    std::optional<std::string> import;
    bool perf_log;
    Mode mode;
};

// Keeps an absent path apart from an empty one, which a plain string result would merge.
std::optional<std::string> text(const std::optional<std::filesystem::path>& path) {
    if (!path) return std::nullopt;
    return path->string();
}

TEST(AppConfig, ArgumentTableAndModePrecedence) {
    const std::vector<Case> cases = {
        {"nothing opens the window", {}, {}, {}, {}, false, Mode::window},
        {"value form", {"--screenshot", "a.png"}, "a.png", {}, {}, false, Mode::window},
        {"equals form", {"--screenshot=b.png"}, "b.png", {}, {}, false, Mode::window},
        {"empty after equals is an empty path", {"--screenshot="}, "", {}, {}, false, Mode::window},
        {"last occurrence wins", {"--screenshot", "a.png", "--screenshot=b.png"}, "b.png", {}, {}, false, Mode::window},
        {"a final bare option clears the value", {"--screenshot", "a.png", "--screenshot"}, {}, {}, {}, false,
         Mode::window},
        {"the next argument is taken even when it looks like an option", {"--screenshot", "--perf-report"},
         "--perf-report", {}, {}, false, Mode::window},
        {"start-up trace beats the report", {"--perf-report", "--startup-trace"}, {}, {}, {}, false,
         Mode::startup_trace},
        {"report beats decode", {"--perf-decode", "x", "--perf-report"}, {}, "x", {}, false, Mode::perf_report},
        {"decode beats import", {"--perf-import=i", "--perf-decode=d"}, {}, "d", "i", false, Mode::perf_decode},
        {"import alone", {"--perf-import", "i"}, {}, {}, "i", false, Mode::perf_import},
        {"a cleared decode path runs no report", {"--perf-decode", "x", "--perf-decode"}, {}, {}, {}, false,
         Mode::window},
        {"perf log is a flag", {"--perf-log"}, {}, {}, {}, true, Mode::window},
        {"spelling variants are ignored",
         {"--Screenshot", "-screenshot", "--screen", "--perf-log=1", "-perf-report", "--PERF-REPORT", "file.png"},
         {}, {}, {}, false, Mode::window},
        {"a non-UTF-8 argument is carried as bytes", {"--screenshot", "shot-\xFF\xFE.png", "\xC0"}, "shot-\xFF\xFE.png",
         {}, {}, false, Mode::window},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Built anew for each row, since flags only turn on and a path left from one row would
        // leak into the next.
        app::AppConfig config;
        app::read_arguments(config, c.arguments);
        EXPECT_EQ(text(config.screenshot_path), c.screenshot);
        // Paths are checked even when their mode loses: "--perf-decode x --perf-report" expects
        // "x" here and perf_report below.
        EXPECT_EQ(text(config.perf_decode_path), c.decode);
        EXPECT_EQ(text(config.perf_import_path), c.import);
        EXPECT_EQ(config.perf_log, c.perf_log);
        // Depends on read_arguments having filled config. A cleared decode path must leave
        // Mode::window, so the mode follows the final values, not which options appeared.
        EXPECT_EQ(app::choose_mode(config), c.mode);
    }
}

}  // namespace
