// The one exception guard of the import jobs: a job body runs inside it, and whatever it throws becomes the
// job's failure result, so no exception ever leaves an import thread or a job's entry point.
#pragma once

#include <string>
#include <utility>

namespace jobs::import {

// The text of the exception being handled: "out of memory" for std::bad_alloc, what() for any other
// std::exception, "unknown error" for anything else. Call only inside a catch block.
std::string current_exception_message();

// `body()`, or `on_failure(message)` when it throws.
template <class Body, class OnFailure>
auto guard_job(Body&& body, OnFailure&& on_failure) -> decltype(std::forward<Body>(body)()) {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return std::forward<OnFailure>(on_failure)(current_exception_message());
    }
}

}  // namespace jobs::import
