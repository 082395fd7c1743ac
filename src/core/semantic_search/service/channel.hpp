// Unbounded channels between the search service's threads and the GUI thread: any number of senders, one
// receiver. Not a general queue: the close rules are the ones the service's shutdown relies on.
//
// Ownership: the queue and its counts live in one shared state behind one mutex, held only to push, take or
// count. A receive blocks only while a sender still exists; a send fails once the receiver has been dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "util/result.hpp"

namespace semantic_search::service {

inline constexpr const char* kClosedChannelMessage = "sending on a closed channel";

namespace channel_detail {

template <class T>
struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
    // Set once at creation: tells a receiver that polls (the GUI thread, asleep between window events) that a
    // value is waiting. Called after the value is queued, without the lock.
    std::function<void()> on_send;
};

}  // namespace channel_detail

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) { attach(); }
    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { reset(); }

    // Queues the value; "sending on a closed channel" once the receiver is gone (the value is dropped).
    util::Status send(T value) const {
        if (!state_) return util::fail(kClosedChannelMessage);
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return util::fail(kClosedChannelMessage);
            state_->queue.push_back(std::move(value));
        }
        state_->ready.notify_one();
        if (state_->on_send) state_->on_send();
        return {};
    }

    // Gives up this end; the receiver stops waiting when it was the last one.
    void reset() {
        if (!state_) return;
        bool last = false;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) state_->ready.notify_all();
        state_.reset();
    }

private:
    void attach() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }

    std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        close();
        state_ = std::move(other.state_);
        return *this;
    }
    ~Receiver() { close(); }

    // The next value; waits while the queue is empty and a sender exists. Nothing once every sender is gone and
    // the queue is drained.
    std::optional<T> receive() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return take(lock);
    }

    // The same, waiting at most `timeout`: for callers that must not hang on a worker that never answers.
    template <class Rep, class Period>
    std::optional<T> receive_for(std::chrono::duration<Rep, Period> timeout) {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->ready.wait_for(lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return take(lock);
    }

    // The next value if one is queued; never waits.
    std::optional<T> try_receive() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        return take(lock);
    }

    // Drops what is queued and makes every later send fail.
    void close() {
        if (!state_) return;
        std::deque<T> dropped;  // destroyed after the lock is released
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->queue);
        }
        state_.reset();
    }

private:
    std::optional<T> take(std::unique_lock<std::mutex>&) {
        if (state_->queue.empty()) return std::nullopt;
        std::optional<T> value(std::move(state_->queue.front()));
        state_->queue.pop_front();
        return value;
    }

    std::shared_ptr<channel_detail::State<T>> state_;
};

// A new channel's two ends; `on_send`, when given, runs on the sending thread after every queued value.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::function<void()> on_send = {}) {
    auto state = std::make_shared<channel_detail::State<T>>();
    state->on_send = std::move(on_send);
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace semantic_search::service
