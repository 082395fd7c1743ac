// Value texts of our compact JSON writers.
#include "util/json_write.hpp"

#include <array>
#include <cmath>

#include "util/text.hpp"

namespace util::json {

void append_f32(std::string& out, float value, FloatText form) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Handled before to_chars, which would write "-0"; the Shortest form would then leave it
    // without a fraction.
    if (value == 0.0f && std::signbit(value)) {
        out += "-0.0";
        return;
    }
    // to_chars without a format gives the shortest text that reads back as the same float.
    std::array<char, 64> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    (void)ec;  // 64 bytes always hold a float
    const std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    out += text;
    // A point or an exponent counts as another character, so "0.1" and "1e+30" stay as they are
    // while "24" becomes "24.0".
    if (form == FloatText::Fractional && text.find_first_not_of("-0123456789") == std::string_view::npos) {
        out += ".0";
    }
}

void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

util::Status append_string(std::string& out, std::string_view text) {
    if (!util::is_valid_utf8(text)) return util::fail("string is not valid UTF-8");
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    static constexpr char kHex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += kHex[static_cast<unsigned char>(c) >> 4];
                    out += kHex[static_cast<unsigned char>(c) & 0x0F];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return {};
}

}  // namespace util::json

namespace util::json {

// Writes the separator before each member except the first, so no trailing comma can arise. The
// caller must append exactly one value before the next key or finish().
std::string& ObjectWriter::key(std::string_view key) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += key;
    out_ += "\":";
    return out_;
}

ObjectWriter& ObjectWriter::string(std::string_view key, std::string_view text) {
    // The key is already in the buffer when the text turns out to be invalid, so a failure leaves
    // a member without a value.
    return check(append_string(this->key(key), text));
}

ObjectWriter& ObjectWriter::check(util::Status written) {
    // Once a failure is stored, later ones are dropped.
    if (!written && status_) status_ = std::move(written);
    return *this;
}

util::Status ObjectWriter::finish() {
    // The brace is written even after a failure, so the status, not the text, tells whether the
    // object is usable.
    out_ += '}';
    return status_;
}

}  // namespace util::json
