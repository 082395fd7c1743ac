// The command-line configuration, read once at start-up, and the choice of the one mode the process runs.
// Not for anything the window shows: the application state reads the few fields it needs at creation.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "util/result.hpp"

namespace app {

struct AppConfig {
    // The outcome of resolving the library folder, unchanged: a folder, or the message why there is none.
    util::Result<std::filesystem::path> library_root = util::fail("library root not resolved");
    std::optional<std::filesystem::path> screenshot_path;
    std::optional<std::filesystem::path> perf_decode_path;
    std::optional<std::filesystem::path> perf_import_path;
    bool perf_log = false;
    bool perf_report = false;
    bool startup_trace = false;
};

// Reads the arguments after the program name, in order. Options are compared byte for byte and the values kept
// as bytes, so an argument that is not UTF-8 is carried (or ignored) like any other.
void read_arguments(AppConfig& config, std::span<const std::string> arguments);

enum class Mode { startup_trace, perf_report, perf_decode, perf_import, window };

// The first mode that applies, in this precedence: start-up trace, performance report, decode report, import
// report, else the window.
Mode choose_mode(const AppConfig& config);

}  // namespace app
