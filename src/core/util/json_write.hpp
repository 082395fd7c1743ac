// The pieces of our own compact JSON writers (session payload, clipboard payload): value texts appended to a
// buffer, and a small object writer that puts the keys down in the order it is given them. Stored formats fix
// their key order and float text, which a general JSON library does not let us choose.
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

// "[a,b,c]" with each element written by `append_element(out, element)`, which returns a Status; the first
// failure ends the array and is the result.
template <class Range, class AppendElement>
util::Status append_array(std::string& out, const Range& elements, AppendElement append_element) {
    out += '[';
    bool first = true;
    for (const auto& element : elements) {
        if (!first) out += ',';
        first = false;
        if (auto written = append_element(out, element); !written) return written;
    }
    out += ']';
    return {};
}

// Writes one object: '{' at construction, then each member as the calls come, '}' at finish(). Keys are written
// as given, so they must be plain text that needs no escaping. A failed string is kept and returned by finish().
class ObjectWriter {
public:
    ObjectWriter(std::string& out, FloatText floats) : out_(out), floats_(floats) { out_ += '{'; }

    ObjectWriter& f32(std::string_view key, float value) {
        append_f32(this->key(key), value, floats_);
        return *this;
    }
    template <std::integral T>
    ObjectWriter& integer(std::string_view key, T value) {
        append_integer(this->key(key), value);
        return *this;
    }
    ObjectWriter& boolean(std::string_view key, bool value) {
        append_bool(this->key(key), value);
        return *this;
    }
    ObjectWriter& string(std::string_view key, std::string_view text);
    // Writes the key; the caller appends the value to the returned buffer.
    std::string& key(std::string_view key);
    // Keeps the first failure of a value the caller wrote after key().
    ObjectWriter& check(util::Status written);

    util::Status finish();

private:
    std::string& out_;
    FloatText floats_;
    bool first_ = true;
    util::Status status_;
};

}  // namespace util::json
