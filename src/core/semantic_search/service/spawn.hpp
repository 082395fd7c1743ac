// Starting the search service's threads: a thread that cannot be started stops the process, as the import
// worker's do, since the service has no way to run without it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

namespace semantic_search::service {

template <class Body, class... Args>
std::thread spawn_or_abort(Body&& body, Args&&... args) {
    try {
        return std::thread(std::forward<Body>(body), std::forward<Args>(args)...);
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

}  // namespace semantic_search::service
