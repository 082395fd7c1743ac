// The fixture of tests that run the real program: its own Xvfb, a fresh library in a temporary folder, a folder
// for the test's files, and the environment that points the program at both.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "gui_support/processes.hpp"
#include "gui_support/screenshot_file.hpp"
#include "support/temp_dir.hpp"
#include "support/test_library.hpp"

namespace gui_support {

class ProgramTest : public ::testing::Test {
protected:
    VirtualDisplay display;
    support::TempDir dir;
    support::TestLibrary library;

    ProcessOptions options() const {
        auto environment = window_environment(display);
        environment.push_back("MOODQUILT_LIBRARY_ROOT=" + library.root().string());
        // No model beside a test build: a fetch fails at once on a closed loopback port and caches nothing
        // outside the test's folder. Tests that search place the fixture model beside a copy of the program.
        // A false positive of GCC 12's optimiser in the inlined libstdc++ copy: the sizes are exact.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
        environment.push_back("MOODQUILT_MODEL_HUB_ENDPOINT=http://127.0.0.1:9");
#pragma GCC diagnostic pop
        environment.push_back("MOODQUILT_MODEL_CACHE=" + (dir / "model-cache").string());
        return {.environment = environment};
    }

    // The program's window id once it is mapped, so that the pointer can reach it; empty when none came.
    std::string find_window() const {
        const auto found =
            run_to_end({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^MoodQuilt$"}, options(),
                       kLoadedMachineWait);
        if (!found || found->exit_status != 0) return {};
        return found->output.substr(0, found->output.find('\n'));
    }

    // The window's pixels as the X server holds them, or none when the capture failed.
    std::optional<Picture> capture(const std::string& window) const {
        const auto path = dir / "capture.png";
        const auto done =
            run_to_end({"import", "-window", window, "png:" + path.string()}, options(), kLoadedMachineWait);
        if (!done || done->exit_status != 0) return std::nullopt;
        auto picture = read_picture(path);
        if (!picture) return std::nullopt;
        return std::move(*picture);
    }
};

}  // namespace gui_support
