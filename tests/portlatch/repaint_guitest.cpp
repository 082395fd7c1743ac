// The repaint schedule shared by threads: the earliest deadline wins, only a request that brings it forward wakes
// the loop, a due deadline is taken once, and nothing wakes after the shell shut down.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "portlatch/src/shell.hpp"

namespace {

using Clock = portlatch::RepaintRequester::Clock;
using namespace std::chrono_literals;

TEST(RepaintRequester, KeepsTheEarliestDeadlineAndWakesOnlyWhenItMovesForward) {
    std::atomic<int> wakes{0};
    portlatch::RepaintRequester requester([&] { ++wakes; });
    const portlatch::RepaintRequester copy = requester;  // copies share the schedule

    const auto now = Clock::now();
    requester.request_repaint_at(now + 10s);
    copy.request_repaint_at(now + 20s);
    requester.request_repaint_at(now + 5s);
    EXPECT_EQ(wakes.load(), 2);
    EXPECT_EQ(copy.deadline(), now + 5s);
    EXPECT_FALSE(requester.take_due(now));
    EXPECT_TRUE(requester.take_due(now + 6s));
    EXPECT_FALSE(requester.deadline());
    EXPECT_FALSE(requester.take_due(now + 6s)) << "taken once";

    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&copy, i, now] {
            for (int j = 0; j < 200; ++j) copy.request_repaint_at(now + std::chrono::milliseconds(1000 + i * 200 + j));
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(requester.deadline(), now + 1000ms);

    requester.shut_down();
    const int before = wakes.load();
    requester.take_due(now + 1h);
    copy.request_repaint();
    EXPECT_EQ(wakes.load(), before) << "no wake after shut-down";
    EXPECT_TRUE(requester.deadline()) << "the request itself is still recorded";
}

}  // namespace
