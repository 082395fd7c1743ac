// The pieces of our own compact JSON writers (session payload, clipboard payload): float, integer, boolean and
// string texts appended to a buffer. Stored formats fix their key order and float text, which a general JSON
// library does not let us choose, so the writers put the keys down themselves and use these for the values.
#pragma once

#include <charconv>
#include <concepts>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace util::json {

enum class FloatText {
    // The shortest text that reads back as the same 32-bit float ("24", "0.1", "1e+30").
    Shortest,
    // The same, with ".0" after an integral text, so that the value reads back as a JSON float ("24.0").
    Fractional,
};

// NaN and the infinities are written as null. Negative zero is written "-0.0" in either form: JSON readers take
// "-0" for the integer 0, which would lose the sign.
void append_f32(std::string& out, float value, FloatText form);

void append_bool(std::string& out, bool value);

template <std::integral T>
void append_integer(std::string& out, T value) {
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;  // 24 bytes hold any 64-bit integer
    out.append(buffer, end);
}

// A quoted, escaped string: quote, backslash and the control characters below 0x20 are escaped, everything else
// (valid UTF-8) is copied. Fails with "string is not valid UTF-8" and leaves `out` unchanged then.
util::Status append_string(std::string& out, std::string_view text);

}  // namespace util::json
