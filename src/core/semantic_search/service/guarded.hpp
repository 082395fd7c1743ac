// A value behind a mutex that becomes unusable once a thread leaves its critical section by an exception, so
// that later users get a "… poisoned" message instead of data a failed update left half-written.
//
// Ownership: shared between threads through a shared pointer; every access goes through `lock`, which holds the
// mutex for the life of the returned guard.
#pragma once

#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "util/result.hpp"

namespace semantic_search::service {

template <class T>
class Guarded {
public:
    // Holds the lock; marks the value poisoned when it is destroyed while an exception that began inside the
    // critical section is unwinding.
    class Locked {
    public:
        Locked(Guarded& owner) : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
        Locked(Locked&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)),
              exceptions_(other.exceptions_) {}
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;
        Locked& operator=(Locked&&) = delete;
        ~Locked() {
            if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
        }

        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

    private:
        Guarded* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    // `name` makes the message: "{name} poisoned".
    explicit Guarded(std::string name, T value = T{}) : name_(std::move(name)), value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    util::Result<Locked> lock() {
        Locked locked(*this);
        if (poisoned_) return util::fail(name_ + " poisoned");
        return locked;
    }

private:
    std::string name_;
    std::mutex mutex_;
    bool poisoned_ = false;  // guarded by mutex_
    T value_;
};

}  // namespace semantic_search::service
