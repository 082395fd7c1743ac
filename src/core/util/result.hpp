// The result type of every operation that can fail: a value, or the message text a user would read.
#pragma once

#include <expected>
#include <string>

namespace util {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

// Builds the error side of a Result from a message text.
inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

}  // namespace util
