// Waiting in tests for state that another thread or process changes in its own time and offers nothing to wait on
// (a result channel, a file, a process table entry). Not for ordering steps: those wait on a latch or condition.
#pragma once

#include <chrono>
#include <thread>

namespace support {

// How long a test waits for what it needs: a deadline for a broken program, never a measurement, and long enough
// for a machine busy with other builds.
inline constexpr std::chrono::seconds kPatience{60};

// Polls `condition` every `interval` until it holds or kPatience has passed; the last answer after the deadline.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds interval = std::chrono::milliseconds(1)) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(interval);
    }
    return condition();
}

}  // namespace support
