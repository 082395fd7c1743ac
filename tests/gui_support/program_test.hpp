// The fixture of tests that run the real program: its own Xvfb, a fresh library in a temporary folder, a folder
// for the test's files, and the environment that points the program at both.
#pragma once

#include <gtest/gtest.h>

#include "gui_support/processes.hpp"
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
        return {.environment = environment};
    }
};

}  // namespace gui_support
