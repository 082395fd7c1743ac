// Starting the long-lived threads a service cannot run without (import workers, search workers, the commit sync):
// a thread that cannot be started stops the process.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

namespace util {

template <class Body, class... Args>
std::thread spawn_or_abort(Body&& body, Args&&... args) {
    try {
        return std::thread(std::forward<Body>(body), std::forward<Args>(args)...);
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

}  // namespace util
