// Runs an external command-line tool as a child process: found through the tool folder list, started without a
// shell from an argument list, bounded by a time limit, with both output streams drained together.
// Not for long-lived helpers that the program talks to: every run ends before `run` returns.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace platform::tool_runner {

// What happens to the child's standard output and standard error.
enum class OutputMode {
    // Both go to pipes that are read until they close.
    capture,
    // Both go to the null device. For tools that leave a background child holding the streams open (xclip's
    // selection server): a pipe would stay open until that child ends, so draining it would wait for it.
    discard,
};

struct Invocation {
    std::string tool{};  // a name looked up in the tool folders, then PATH; or an absolute path used as it is
    std::vector<std::string> arguments{};
    std::chrono::milliseconds time_limit{120'000};
    OutputMode output = OutputMode::capture;
    std::size_t max_output_bytes = 1u << 20;  // kept per stream; the rest is read and dropped
    // Processor time the child may use, set on it as soon as it is started: past it the system ends it with
    // SIGXCPU (a second later with SIGKILL). Unlike the time limit, it does not run on while a loaded machine
    // gives the child no processor.
    std::optional<std::chrono::seconds> cpu_time_limit{};
    // Once stop is requested the child's process group is killed and `run` returns at once: work nobody will
    // wait for (the program is closing) is not waited for.
    std::stop_token stop{};
};

struct Outcome {
    bool timed_out = false;   // the time limit passed and the child's process group was killed
    bool stopped = false;     // stop was requested and the child's process group was killed
    int exit_status = -1;     // the exit status, or -1 when the child ended by a signal
    int signal = 0;           // the signal that ended the child, or 0
    std::string output;       // standard output (empty with OutputMode::discard)
    std::string errors;       // standard error (empty with OutputMode::discard)

    bool succeeded() const { return !timed_out && !stopped && exit_status == 0; }
};

// Runs the tool and waits for it. The error is the system's text when the tool is found nowhere or cannot be
// started; a tool that runs and fails is an Outcome.
util::Result<Outcome> run(const Invocation& invocation);

// The absolute path of an executable file named `tool` in the tool folders, then in PATH; an absolute `tool` is
// returned as it is. The error is the text of ENOENT.
util::Result<std::filesystem::path> find_tool(std::string_view tool);

// The folders searched before PATH. Process-wide, set once at start-up.
void set_tool_folders(std::vector<std::filesystem::path> folders);
std::vector<std::filesystem::path> tool_folders();

// The private tool folder beside the running executable ("tools"), the default first entry of the list.
std::filesystem::path default_tool_folder();

// Puts other tool folders in place for the life of the object, then restores the earlier list. For tests: PATH
// is never edited, since other threads may be starting tools.
class ScopedToolFolders {
public:
    explicit ScopedToolFolders(std::vector<std::filesystem::path> folders);
    ~ScopedToolFolders();
    ScopedToolFolders(const ScopedToolFolders&) = delete;
    ScopedToolFolders& operator=(const ScopedToolFolders&) = delete;

private:
    std::vector<std::filesystem::path> previous_;
};

// A path as a command-line argument: a relative path that begins with "-" gets "./" in front, so that no tool
// reads it as an option.
std::string path_argument(const std::filesystem::path& path);

}  // namespace platform::tool_runner
