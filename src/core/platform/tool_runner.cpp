// posix_spawn with pipes made close-on-exec, a process group per child (so a time-out kills what a tool script
// started too), and one poll loop over both streams and a pidfd, so that neither a full pipe nor a silent child
// can block the caller past the time limit.
#include "platform/tool_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "util/environment.hpp"

extern char** environ;

namespace platform::tool_runner {

namespace {

std::mutex folders_mutex;
std::optional<std::vector<std::filesystem::path>> configured_folders;

std::string error_text(int code) { return std::generic_category().message(code); }

bool is_executable_file(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read_end;
    Fd write_end;
};

util::Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return util::fail(error_text(errno));
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// Owns the spawn attribute objects so every return path destroys them.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Reads what is ready on one stream; closes it at end of file or error.
void drain_ready(Fd& fd, std::string& kept, std::size_t limit) {
    std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got > 0) {
            const std::size_t room = kept.size() < limit ? limit - kept.size() : 0;
            kept.append(buffer.data(), std::min<std::size_t>(room, static_cast<std::size_t>(got)));
            return;  // poll again before the next read, so a stream that stays full cannot starve the other
        }
        if (got < 0 && errno == EINTR) continue;
        fd.reset();
        return;
    }
}

void record_status(Outcome& outcome, int status) {
    if (WIFEXITED(status)) {
        outcome.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
}

pid_t wait_blocking(pid_t pid, int& status) {
    for (;;) {
        const pid_t got = ::waitpid(pid, &status, 0);
        if (got >= 0 || errno != EINTR) return got;
    }
}

// A spawned child and its process group, killed and reaped on every return that has not reaped it, so no early
// failure leaves a tool running or a zombie behind.
class ChildGuard {
public:
    explicit ChildGuard(pid_t pid) : pid_(pid) {}
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;
    ~ChildGuard() {
        if (!reaped_) kill_and_reap();
    }

    pid_t pid() const { return pid_; }
    bool reaped() const { return reaped_; }
    void mark_reaped() { reaped_ = true; }
    void kill_and_reap() {
        ::kill(-pid_, SIGKILL);
        if (!reaped_) {
            int status = 0;
            wait_blocking(pid_, status);
            reaped_ = true;
        }
    }

private:
    pid_t pid_;
    bool reaped_ = false;
};

struct OutputPipes {
    Pipe out;
    Pipe err;
};

// posix_spawn's own setup calls report failures as return codes; the first one ends the spawn.
util::Status first_failure(std::initializer_list<int> codes) {
    for (const int code : codes) {
        if (code != 0) return util::fail(error_text(code));
    }
    return {};
}

util::Status set_up_streams(SpawnSetup& setup, const OutputPipes* pipes) {
    auto* actions = &setup.actions;
    if (auto in = first_failure({posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0)});
        !in) {
        return in;
    }
    if (pipes) {
        if (auto dup = first_failure({
                posix_spawn_file_actions_adddup2(actions, pipes->out.write_end.get(), STDOUT_FILENO),
                posix_spawn_file_actions_adddup2(actions, pipes->err.write_end.get(), STDERR_FILENO),
            });
            !dup) {
            return dup;
        }
    } else if (auto quiet = first_failure({
                   posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0),
                   posix_spawn_file_actions_addopen(actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0),
               });
               !quiet) {
        return quiet;
    }
    return first_failure({posix_spawn_file_actions_addclosefrom_np(actions, 3)});
}

util::Status set_up_attributes(SpawnSetup& setup) {
    // The child starts with default signal handling and nothing blocked, whatever this process changed, in a
    // process group of its own.
    sigset_t all_signals;
    sigfillset(&all_signals);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    return first_failure({
        posix_spawnattr_setsigdefault(&setup.attributes, &all_signals),
        posix_spawnattr_setsigmask(&setup.attributes, &no_signals),
        posix_spawnattr_setpgroup(&setup.attributes, 0),
        posix_spawnattr_setflags(&setup.attributes,
                                 POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK),
    });
}

util::Result<pid_t> spawn_child(const std::filesystem::path& program, const Invocation& invocation,
                                const OutputPipes* pipes) {
    SpawnSetup setup;
    if (auto streams = set_up_streams(setup, pipes); !streams) return util::fail(std::move(streams.error()));
    if (auto attributes = set_up_attributes(setup); !attributes) return util::fail(std::move(attributes.error()));

    std::vector<std::string> argument_text;
    argument_text.reserve(invocation.arguments.size() + 1);
    argument_text.push_back(program.string());
    argument_text.insert(argument_text.end(), invocation.arguments.begin(), invocation.arguments.end());
    std::vector<char*> argv;
    for (auto& argument : argument_text) argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (spawned != 0) return util::fail(error_text(spawned));
    return pid;
}

// Sets the processor-time limit on the started child, and no core file for the SIGXCPU that ends it.
util::Status limit_processor_time(pid_t pid, std::chrono::seconds limit) {
    const auto seconds = static_cast<rlim_t>(std::max<std::chrono::seconds::rep>(limit.count(), 1));
    const rlimit cpu{seconds, seconds + 1};
    const rlimit no_core{0, 0};
    if (::prlimit(pid, RLIMIT_CPU, &cpu, nullptr) != 0 || ::prlimit(pid, RLIMIT_CORE, &no_core, nullptr) != 0) {
        return util::fail(error_text(errno));
    }
    return {};
}

// How long one poll may wait while a stop may be requested: the caller learns of it within this time.
constexpr long long kStopCheckMs = 50;

// Reads both streams until they close and the child has exited, or kills the group at the time limit or when
// stop is requested.
util::Result<Outcome> pump_output(ChildGuard& child, OutputPipes& pipes, const Invocation& invocation) {
    // glibc 2.36 declares pidfd_open without C linkage in C++, so the system call is made directly.
    Fd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0)));
    Outcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + invocation.time_limit;
    Fd& out = pipes.out.read_end;
    Fd& err = pipes.err.read_end;

    while (!child.reaped() || out.open() || err.open()) {
        const auto now = std::chrono::steady_clock::now();
        const bool stopped = invocation.stop.stop_requested();
        if (now >= deadline || stopped) {
            child.kill_and_reap();
            outcome.timed_out = !stopped;
            outcome.stopped = stopped;
            outcome.exit_status = -1;
            outcome.signal = SIGKILL;
            return outcome;
        }
        auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        if (!child.reaped() && !exit_fd.open()) wait_ms = std::min<long long>(wait_ms, 5);  // no pidfd: look again soon
        if (invocation.stop.stop_possible()) wait_ms = std::min<long long>(wait_ms, kStopCheckMs);

        std::array<pollfd, 3> polled{};
        std::size_t count = 0;
        const auto watch = [&](const Fd& fd) {
            if (fd.open()) polled[count++] = pollfd{fd.get(), POLLIN, 0};
        };
        watch(out);
        watch(err);
        if (!child.reaped()) watch(exit_fd);
        const int ready = ::poll(polled.data(), count, static_cast<int>(std::min<long long>(wait_ms, 60'000)));
        if (ready < 0 && errno != EINTR) return util::fail(error_text(errno));

        for (std::size_t i = 0; ready > 0 && i < count; ++i) {
            if (polled[i].revents == 0) continue;
            if (out.open() && polled[i].fd == out.get()) {
                drain_ready(out, outcome.output, invocation.max_output_bytes);
            } else if (err.open() && polled[i].fd == err.get()) {
                drain_ready(err, outcome.errors, invocation.max_output_bytes);
            }
        }
        if (!child.reaped()) {
            int status = 0;
            const pid_t got = ::waitpid(child.pid(), &status, WNOHANG);
            if (got == child.pid()) {
                record_status(outcome, status);
                child.mark_reaped();
                exit_fd.reset();
            } else if (got < 0 && errno != EINTR) {
                return util::fail(error_text(errno));
            }
        }
    }
    return outcome;
}

}  // namespace

void set_tool_folders(std::vector<std::filesystem::path> folders) {
    std::lock_guard lock(folders_mutex);
    configured_folders = std::move(folders);
}

std::vector<std::filesystem::path> tool_folders() {
    std::lock_guard lock(folders_mutex);
    if (!configured_folders) configured_folders = std::vector<std::filesystem::path>{default_tool_folder()};
    return *configured_folders;
}

std::filesystem::path default_tool_folder() {
    std::error_code ec;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return executable.parent_path() / "tools";
}

ScopedToolFolders::ScopedToolFolders(std::vector<std::filesystem::path> folders) : previous_(tool_folders()) {
    set_tool_folders(std::move(folders));
}

ScopedToolFolders::~ScopedToolFolders() { set_tool_folders(std::move(previous_)); }

std::string path_argument(const std::filesystem::path& path) {
    const std::string text = path.string();
    if (path.is_relative() && text.starts_with('-')) return "./" + text;
    return text;
}

util::Result<std::filesystem::path> find_tool(std::string_view tool) {
    const std::filesystem::path name(tool);
    if (name.is_absolute()) return name;
    if (tool.empty() || tool.find('/') != std::string_view::npos) return util::fail(error_text(ENOENT));

    for (const auto& folder : tool_folders()) {
        if (folder.empty()) continue;
        const auto candidate = folder / name;
        if (is_executable_file(candidate)) return candidate;
    }
    // Empty and relative PATH entries would search the working folder; they are skipped.
    const auto path_variable = util::environment_variable("PATH");
    std::string_view entries = path_variable ? std::string_view(*path_variable) : std::string_view{};
    while (!entries.empty()) {
        const auto colon = entries.find(':');
        const std::string_view entry = entries.substr(0, colon);
        entries = colon == std::string_view::npos ? std::string_view{} : entries.substr(colon + 1);
        if (entry.empty() || entry.front() != '/') continue;
        const auto candidate = std::filesystem::path(entry) / name;
        if (is_executable_file(candidate)) return candidate;
    }
    return util::fail(error_text(ENOENT));
}

util::Result<Outcome> run(const Invocation& invocation) {
    auto program = find_tool(invocation.tool);
    if (!program) return util::fail(program.error());

    const bool capture = invocation.output == OutputMode::capture;
    OutputPipes pipes;
    // GCC's optimiser takes the -1 of a pipe's closed end for the error string's pointer when it destroys the
    // results; only a result that holds an error destroys its string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
    if (capture) {
        auto out = make_pipe();
        if (!out) return util::fail(out.error());
        auto err = make_pipe();
        if (!err) return util::fail(err.error());
        pipes = {std::move(*out), std::move(*err)};
    }
#pragma GCC diagnostic pop

    auto pid = spawn_child(*program, invocation, capture ? &pipes : nullptr);
    if (!pid) return util::fail(std::move(pid.error()));
    ChildGuard child(*pid);
    if (invocation.cpu_time_limit) {
        if (auto limited = limit_processor_time(*pid, *invocation.cpu_time_limit); !limited) {
            return util::fail(std::move(limited.error()));  // the guard kills the child: it must not run unbounded
        }
    }
    pipes.out.write_end.reset();
    pipes.err.write_end.reset();
    return pump_output(child, pipes, invocation);
}

}  // namespace platform::tool_runner
