// posix_spawn with a merged environment, standard error to a file, and poll-based line reads.
#include "gui_support/processes.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

// Starts child processes, collects what they print and puts time limits on waiting for them. They
// all start in spawn, which sets up their descriptors, signals and environment. ChildProcess takes
// standard output from a pipe and standard error from a temporary file, and run_to_end wraps it
// for commands that finish by themselves; VirtualDisplay starts Xvfb and learns its display number
// through an extra pipe. A child may be reaped only once, so `reaped_` keeps later signals and
// waits away from a pid that is no longer ours.
extern char** environ;

namespace gui_support {

namespace {

using Clock = std::chrono::steady_clock;

// Whole names are compared: adding DISPLAY=:5 drops an inherited DISPLAY=:0 but keeps DISPLAY_X=1.
// Additions are not checked against each other, so two with one name both go in.
std::vector<std::string> merged_environment(const std::vector<std::string>& additions) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& addition : additions) replaced = replaced || addition.substr(0, addition.find('=')) == name;
        if (!replaced) result.push_back(text);
    }
    result.insert(result.end(), additions.begin(), additions.end());
    return result;
}

// The result points into `strings`, which must stay alive and unchanged while it is used. The
// closing null is how posix_spawnp finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

std::filesystem::path errors_path() {
    std::string pattern = (std::filesystem::temp_directory_path() / "moodquilt-child-stderr-XXXXXX").string();
    // mkstemp fills in the pattern in place and creates the file, which reserves the name. The
    // child opens it again by path, so the descriptor is not kept.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::close(fd);
    return pattern;
}

pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& environment, int stdout_fd,
            const std::string& errors_file, int extra_fd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdout_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    if (errors_file.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    } else {
        // There is no O_CREAT here, so the file must exist already, as errors_path leaves it.
        posix_spawn_file_actions_addopen(&actions, 2, errors_file.c_str(), O_WRONLY | O_TRUNC, 0);
    }
    // The copy made by dup2 does not inherit close-on-exec, so a pipe end opened with O_CLOEXEC
    // reaches the program as descriptor 3.
    if (extra_fd >= 0) posix_spawn_file_actions_adddup2(&actions, extra_fd, 3);
    // The actions run in the order they were added. This one has to come last, because it also
    // closes the descriptors that the dup2 actions copy from.
    posix_spawn_file_actions_addclosefrom_np(&actions, extra_fd >= 0 ? 4 : 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    // Ignored signals and the signal mask survive exec, so without these settings a signal ignored
    // or blocked in the test process would be so in the child too.
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    auto env = merged_environment(environment);
    auto env_pointers = pointers(env);
    auto argv_pointers = pointers(argv);
    pid_t pid = -1;
    const int failed = ::posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes, argv_pointers.data(),
                                      env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns its error number instead of setting errno.
    if (failed != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(failed));
    return pid;
}

// Checks every 10 ms and at least once, even when the deadline has already passed. A returned
// status means the child has been reaped; none means either that time ran out or that waitpid
// failed.
std::optional<int> wait_status(pid_t pid, Clock::time_point deadline) {
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) return status;
        if (got < 0 && errno != EINTR) return std::nullopt;
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, ProcessOptions options) : errors_file_(errors_path()) {
    int fds[2] = {-1, -1};
    if (options.capture_output && ::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    pid_ = spawn(std::move(argv), options.environment, fds[1], errors_file_.string());
    // The parent must give up its write end, or reading would never reach the end of the stream
    // after the child exits.
    if (fds[1] >= 0) ::close(fds[1]);
    stdout_fd_ = fds[0];
}

ChildProcess::~ChildProcess() {
    if (!reaped_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (stdout_fd_ >= 0) ::close(stdout_fd_);
    std::error_code ignored;
    std::filesystem::remove(errors_file_, ignored);
}

// Lines already buffered are returned first, even with a limit of zero. Text after the last
// newline is never returned as a line: from "a\nb" comes "a" and then none, and "b" shows up only
// in the output that wait gives.
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const auto newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        if (stdout_fd_ < 0) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd polled{stdout_fd_, POLLIN, 0};
        // poll also reports a closed pipe; read_chunk then sets stdout_fd_ to -1 and the next
        // round returns none.
        if (::poll(&polled, 1, static_cast<int>(left)) > 0) read_chunk();
    }
}

// Each chunk goes into two buffers: `buffered_`, which read_line uses up, and `all_output_`, which
// keeps everything for Finished.
bool ChildProcess::read_chunk() {
    char chunk[4096];
    const ssize_t got = ::read(stdout_fd_, chunk, sizeof chunk);
    if (got <= 0) {
        ::close(stdout_fd_);
        stdout_fd_ = -1;
        return false;
    }
    buffered_.append(chunk, static_cast<std::size_t>(got));
    all_output_.append(chunk, static_cast<std::size_t>(got));
    return true;
}

std::optional<std::string> ChildProcess::wait_for_line(const std::string& prefix, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        // One deadline covers all the lines, so a child that keeps printing others cannot stretch
        // the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto line = read_line(left);
        if (!line) return std::nullopt;
        if (line->rfind(prefix, 0) == 0) return line;
        skipped.push_back(*line);
    }
}

void ChildProcess::send_signal(int signal) {
    if (!reaped_) ::kill(pid_, signal);
}

std::string ChildProcess::drain_stdout_now() {
    // Without blocking: a background child of the program may still hold the pipe open.
    if (stdout_fd_ >= 0) ::fcntl(stdout_fd_, F_SETFL, ::fcntl(stdout_fd_, F_GETFL) | O_NONBLOCK);
    // Once the pipe is empty a non-blocking read fails, which read_chunk treats like the end: the
    // loop stops and the stream is closed.
    while (stdout_fd_ >= 0 && read_chunk()) {
    }
    return all_output_;
}

std::optional<Finished> ChildProcess::wait(std::chrono::milliseconds limit) {
    // Nothing is read during this wait, so a child blocked on a full pipe uses up the limit;
    // run_to_end reads as it waits.
    const auto status = wait_status(pid_, Clock::now() + limit);
    if (!status) return std::nullopt;  // the destructor kills it
    reaped_ = true;
    Finished finished;
    if (WIFEXITED(*status)) finished.exit_status = WEXITSTATUS(*status);
    if (WIFSIGNALED(*status)) finished.signal = WTERMSIG(*status);
    finished.output = drain_stdout_now();
    std::ifstream errors(errors_file_, std::ios::binary);
    finished.errors.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
    return finished;
}

std::optional<Finished> run_to_end(std::vector<std::string> argv, ProcessOptions options,
                                   std::chrono::milliseconds limit) {
    ChildProcess child(std::move(argv), std::move(options));
    // Read while waiting, so a child that writes more than a pipe holds is never stuck.
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        siginfo_t info{};
        // WNOWAIT leaves the exited child for child.wait below to reap. While it still runs,
        // waitid also returns 0, but si_pid stays 0, hence the second check.
        if (::waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == child.pid()) {
            break;
        }
        // Serves as the pause between checks as well; the returned line can be dropped because
        // `all_output_` has it.
        child.read_line(std::chrono::milliseconds(20));
    }
    return child.wait(std::chrono::milliseconds(100));
}

VirtualDisplay::VirtualDisplay() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    // Descriptor 3 is where spawn puts `extra_fd`, so Xvfb writes its number into the pipe.
    pid_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"}, {}, -1,
                 "", fds[1]);
    ::close(fds[1]);
    std::string number;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // The number may arrive in pieces, and only the newline shows it is whole: "1" could be the
    // start of "12".
    while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd polled{fds[0], POLLIN, 0};
        if (::poll(&polled, 1, 200) <= 0) continue;
        char chunk[32];
        const ssize_t got = ::read(fds[0], chunk, sizeof chunk);
        if (got <= 0) break;
        number.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    // The destructor does not run when a constructor throws, so the server has to be stopped and
    // reaped here.
    if (number.find('\n') == std::string::npos) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvfb did not report a display number");
    }
    // A false positive of GCC 12's optimiser in the inlined libstdc++ copy: the sizes are exact.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
    name_ = ":" + number.substr(0, number.find('\n'));
#pragma GCC diagnostic pop
}

VirtualDisplay::~VirtualDisplay() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        if (!wait_status(pid_, Clock::now() + std::chrono::seconds(10))) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
}

}  // namespace gui_support

namespace gui_support {

// AddressSanitizer refuses to start when another library is loaded ahead of its runtime, as the
// preloaded one is; the last entry turns that check off. These entries replace any LD_PRELOAD or
// ASAN_OPTIONS that the test process has.
std::vector<std::string> window_environment(const VirtualDisplay& display) {
    return {display.environment_entry(), "LIBGL_ALWAYS_SOFTWARE=1", "LD_PRELOAD=" MOODQUILT_SYSTEM_LIBRARY_LEAKS,
            "ASAN_OPTIONS=verify_asan_link_order=0"};
}

}  // namespace gui_support
