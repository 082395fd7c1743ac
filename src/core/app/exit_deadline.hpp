// The bound on the program's end once its window has closed: whatever an import thread, the model loader or a
// rasteriser is still doing, the process ends within the budget. Not the orderly teardown itself, which runs as
// before and usually finishes well inside it.
//
// Threads: armed and dropped on the main thread; its own thread only waits, and acts only when the budget runs
// out. Its mutex guards the disarmed flag.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

namespace app {

class ExitDeadline {
public:
    ExitDeadline() = default;
    // Disarms and joins: a teardown that finished in time ends the process the ordinary way.
    ~ExitDeadline();
    ExitDeadline(const ExitDeadline&) = delete;
    ExitDeadline& operator=(const ExitDeadline&) = delete;

    // Once the session is saved: everything the user did is committed, and only work nobody sees is left. When
    // `budget` passes before `disarm`, the pending originals of imports still in flight are removed from
    // `originals_dir` (when there is a library) and the process ends at once with status 0, without waiting for
    // the threads. Committed rows and files stay; SQLite's journal keeps a half-done transaction out. Arming
    // twice keeps the first deadline.
    void arm(std::chrono::milliseconds budget, std::optional<std::filesystem::path> originals_dir);
    void disarm();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool disarmed_ = false;
    std::thread watch_;
};

}  // namespace app
