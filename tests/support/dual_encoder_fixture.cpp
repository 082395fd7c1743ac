// Runs the fixture generator and the loopback hub server for the semantic-search tests.
#include "support/dual_encoder_fixture.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

extern char** environ;

namespace support {

namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr auto kStartDeadline = std::chrono::seconds(60);

// Starts the program without searching PATH, so the first argument must be a full path. The argv
// pointers refer to the caller's strings and end with the null that posix_spawn needs. Returns -1
// if the start failed.
pid_t spawn(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// Waits again when a signal interrupts the wait. A child that was ended by a signal gives -1, so
// it never looks like exit status 0.
int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::filesystem::path source_path(const char* relative) { return std::filesystem::path(MOODQUILT_SOURCE_DIR) / relative; }

}  // namespace

bool make_dual_encoder_fixture(const std::filesystem::path& folder) {
    const pid_t pid = spawn({kPython, source_path("tools/make_dual_encoder_fixture.py").string(), folder.string()});
    // The pid is tested first, because waitpid on -1 would wait for any child.
    return pid > 0 && wait_for(pid) == 0;
}

FixtureHub::FixtureHub(const std::filesystem::path& root, const std::string& repo,
                       const std::filesystem::path& work_folder, const std::vector<std::string>& switches)
    : log_(work_folder / "hub-requests.log") {
    const auto port_file = work_folder / "hub-port";
    // A port file left by an earlier server would be read at once and give the wrong endpoint.
    std::filesystem::remove(port_file);
    // Emptied so that requests() lists only what this server saw.
    std::ofstream(log_, std::ios::trunc).close();
    std::vector<std::string> arguments{kPython, source_path("tests/support/fixture_hub_server.py").string(),
                                       root.string(), repo, port_file.string(), log_.string()};
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    pid_ = spawn(arguments);
    if (pid_ <= 0) return;
    // The server writes its port once it listens; wait for that state, however slow the machine.
    const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
    // If the deadline passes, the endpoint stays empty but the pid is kept, so stop() still ends
    // the slow server.
    while (std::chrono::steady_clock::now() < deadline) {
        // The file appears whole (written under another name, then renamed).
        std::ifstream in(port_file);
        if (unsigned port = 0; in >> port) {
            endpoint_ = "http://127.0.0.1:" + std::to_string(port);
            return;
        }
        // Without blocking, this returns the pid only once the child has exited. The child is then
        // reaped, and clearing the pid keeps stop() from signalling a number that may be reused.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

FixtureHub::~FixtureHub() { stop(); }

// May be called again, as the pid is cleared after the wait. The endpoint is kept, so started()
// stays true after a stop.
void FixtureHub::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    wait_for(pid_);
    pid_ = -1;
}

// Reads the log file afresh on each call, so it also works after the server has stopped.
std::vector<std::string> FixtureHub::requests() const {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace support
