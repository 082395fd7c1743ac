// Reading results in tests: the error text of a result, or "" when it holds a value.
#pragma once

#include <string>

namespace support {

template <class Result>
std::string error_of(const Result& result) {
    return result ? std::string() : result.error();
}

}  // namespace support
