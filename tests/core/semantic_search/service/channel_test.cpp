// The service's channels and poisonable shared state: the close rules its shutdown relies on, and the
// "… poisoned" messages after a thread left a critical section by an exception.
#include "semantic_search/service/channel.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "semantic_search/service/guarded.hpp"

namespace semantic_search::service {
namespace {

TEST(ChannelTest, SendFailsOnceTheReceiverIsGoneAndReceiveEndsWithTheLastSender) {
    auto [sender, receiver] = make_channel<int>();
    Sender<int> second = sender;
    ASSERT_TRUE(sender.send(1));
    ASSERT_TRUE(second.send(2));

    // A receiver blocked on an empty queue wakes when the last sender goes, after the queued values.
    std::thread drop([&] {
        sender.reset();
        second.reset();
    });
    EXPECT_EQ(receiver.receive(), 1);
    EXPECT_EQ(receiver.receive(), 2);
    EXPECT_EQ(receiver.receive(), std::nullopt);
    drop.join();

    auto [live, closed] = make_channel<int>();
    closed.close();
    const auto sent = live.send(3);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), "sending on a closed channel");
}

TEST(GuardedTest, AnExceptionLeavingTheLockPoisonsIt) {
    Guarded<int> value("semantic-search model state", 1);
    {
        auto locked = value.lock();
        ASSERT_TRUE(locked);
        **locked = 2;
    }
    ASSERT_TRUE(value.lock());

    try {
        [&] {
            auto locked = value.lock();
            **locked = 3;
            throw std::runtime_error("half-written update");
        }();
    } catch (const std::runtime_error&) {
    }
    const auto after = value.lock();
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), "semantic-search model state poisoned");
}

}  // namespace
}  // namespace semantic_search::service
