// The exit deadline's watch thread: wait for the teardown, or clear the pending originals and end the process.
#include "app/exit_deadline.hpp"

#include <unistd.h>

#include <utility>

#include "storage/db_files.hpp"

namespace app {

ExitDeadline::~ExitDeadline() {
    disarm();
    if (watch_.joinable()) watch_.join();
}

void ExitDeadline::arm(std::chrono::milliseconds budget, std::optional<std::filesystem::path> originals_dir) {
    if (watch_.joinable()) return;
    const auto deadline = std::chrono::steady_clock::now() + budget;
    watch_ = std::thread([this, deadline, originals = std::move(originals_dir)] {
        {
            std::unique_lock lock(mutex_);
            if (changed_.wait_until(lock, deadline, [this] { return disarmed_; })) return;
        }
        // An import still writing its copy loses the name; the next start would remove it all the same.
        if (originals) (void)storage::db::remove_pending_originals(*originals);
        // Not exit(): static destructors would run under threads that are still working.
        ::_exit(0);
    });
}

void ExitDeadline::disarm() {
    {
        std::lock_guard lock(mutex_);
        disarmed_ = true;
    }
    changed_.notify_all();
}

}  // namespace app
