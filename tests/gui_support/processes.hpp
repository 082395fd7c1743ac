// Child processes for window tests: the program under test, the probe, Xvfb, xdotool and xclip, each with the
// test's own environment additions, a time limit on every wait, and default signal handling in the child.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/poll.hpp"

namespace gui_support {

// How long a window test waits for what it needs (a window, a frame, a line, a row).
inline constexpr std::chrono::seconds kLoadedMachineWait = support::kPatience;

// Polls `condition` until it holds or kLoadedMachineWait has passed; for state only another process can change
// (rows in its library, pixels on its window), so there is nothing to wait on but the state itself.
template <typename Condition>
bool eventually(Condition condition) {
    return support::eventually(condition, std::chrono::milliseconds(100));
}

struct ProcessOptions {
    std::vector<std::string> environment{};  // "NAME=value" entries added to (or replacing) this process's own
    bool capture_output = true;            // standard output to a pipe read by read_line; else the null device
};

struct Finished {
    int exit_status = -1;  // -1 when ended by a signal
    int signal = 0;
    std::string output;
    std::string errors;
};

class ChildProcess {
public:
    ChildProcess(std::vector<std::string> argv, ProcessOptions options = {});
    ~ChildProcess();  // kills a child that is still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The next line of standard output, or none when none arrives in time or the stream ended.
    std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Lines until one starts with `prefix`; returns it, or none in time. Skipped lines are kept in `skipped`.
    std::optional<std::string> wait_for_line(const std::string& prefix,
                                             std::chrono::milliseconds limit = std::chrono::seconds(30));
    void send_signal(int signal);
    // Waits for the exit; kills the child when the limit passes and then returns none.
    std::optional<Finished> wait(std::chrono::milliseconds limit = std::chrono::seconds(60));

    std::vector<std::string> skipped;

private:
    std::string drain_stdout_now();
    // One read of standard output into the buffers; false (and the stream closed) at its end or an error.
    bool read_chunk();

    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    std::string buffered_;
    std::string all_output_;
    std::filesystem::path errors_file_;
    bool reaped_ = false;
};

// Runs a command to its end within the limit.
std::optional<Finished> run_to_end(std::vector<std::string> argv, ProcessOptions options = {},
                                   std::chrono::milliseconds limit = std::chrono::seconds(30));

// An Xvfb server on a free display number (chosen by Xvfb itself through -displayfd), stopped on destruction.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return name_; }  // ":N"
    std::string environment_entry() const { return "DISPLAY=" + name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// The environment additions for a program that opens a window on `display`: Mesa's software OpenGL, and the
// preloaded library that tells LeakSanitizer about system libraries (tests/gui_support/system_library_leaks.c).
std::vector<std::string> window_environment(const VirtualDisplay& display);

}  // namespace gui_support
