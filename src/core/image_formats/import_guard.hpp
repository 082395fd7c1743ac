// The exception guards of the import jobs and the decoders: a job body or a decode runs inside one, and whatever
// it throws becomes a failure result, so no exception ever leaves an import thread, a job's entry point or a
// decoder.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "util/format.hpp"
#include "util/result.hpp"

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

// `decode()`, a `util::Result`, or when it throws the failure "{failure}: {cause}" with the exception's text
// (`failure` is the decoder's own "failed to decode ..." words).
template <class Decode>
auto guard_decode(std::string_view failure, Decode&& decode) -> decltype(std::forward<Decode>(decode)()) {
    return guard_job(std::forward<Decode>(decode), [failure](const std::string& cause) -> decltype(decode()) {
        return util::fail(util::format("{}: {}", failure, cause));
    });
}

}  // namespace jobs::import
