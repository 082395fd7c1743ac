// Input to the real program's window through xdotool, each step followed by a wait for the frames the program
// draws after it. Nothing is timed: a step fails only when the program draws nothing within the deadline, and
// its message names the step.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui_support/frame_watch.hpp"
#include "gui_support/processes.hpp"

namespace gui_support {

// Owned by one test; the window must be mapped (ProgramTest::find_window).
class WindowInput {
public:
    WindowInput(const VirtualDisplay& display, std::string window, ProcessOptions options);

    // The pointer to window point (x, y); a no-op when it is there already (X sends no motion then).
    ::testing::AssertionResult move(int x, int y);
    // Button 1 pressed and released at (x, y) `count` times, each press and release in frames of its own.
    ::testing::AssertionResult click(int x, int y, int count = 1);
    // Two clicks as one burst of input, as a double click must be: frames are not awaited between them.
    ::testing::AssertionResult double_click(int x, int y);
    ::testing::AssertionResult press(int button = 1);
    ::testing::AssertionResult release(int button = 1);
    // Turns of the wheel where the pointer is (button 4 up, 5 down).
    ::testing::AssertionResult wheel(int button, int turns);
    ::testing::AssertionResult key(const std::string& keys);  // xdotool key names: "Escape", "ctrl+a"
    ::testing::AssertionResult key_down(const std::string& key);
    ::testing::AssertionResult key_up(const std::string& key);
    ::testing::AssertionResult type(const std::string& text);

private:
    // Runs xdotool with `arguments` after marking the frame watch, then waits for the frames drawn after it.
    ::testing::AssertionResult send(std::vector<std::string> arguments, const std::string& what, int frames = 2);

    std::string window_;
    ProcessOptions options_;
    FrameWatch frames_;
    std::optional<std::pair<int, int>> pointer_;
};

}  // namespace gui_support
