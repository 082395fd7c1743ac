// The integer parser, quoting, splitting and UTF-8 cause text used by the XBM, XPM and fallback code.
#include "image_formats/image_formats_text.hpp"

#include "util/format.hpp"
#include "util/text.hpp"

namespace jobs::image_formats {

namespace {

// Value of one digit character in radices up to 36, or a value no radix accepts.
unsigned digit_value(char c) {
    // Letters continue after the digits, so 'f' and 'F' both give 15 and 'z' gives 35. The
    // fallback 36 lets the caller reject bad characters and too large digits with one comparison.
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a') + 10;
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A') + 10;
    return 36;
}

}  // namespace

util::Result<std::uint64_t> parse_unsigned_at_most(std::string_view text, unsigned radix, std::uint64_t max) {
    if (text.empty()) return util::fail("cannot parse integer from empty string");
    // One sign is removed; a second "+", or a "-", then fails as a digit.
    if (text.front() == '+') {
        text.remove_prefix(1);
        // A sign with nothing after it is a bad digit, not an empty number.
        if (text.empty()) return util::fail("invalid digit found in string");
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        const unsigned digit = digit_value(c);
        if (digit >= radix) return util::fail("invalid digit found in string");
        // Tested before multiplying, so value never wraps. With max 255 in radix 10, "256" reaches
        // value 25 and digit 6, and 25 > (255 - 6) / 10 = 24 fails; for "255" the bound is 25 and
        // it passes. max must be at least radix - 1, or max - digit would wrap.
        if (value > (max - digit) / radix) return util::fail("number too large to fit in target type");
        value = value * radix + digit;
    }
    return value;
}

std::string in_quotes(std::string_view text) {
    std::string out = "\"";
    std::size_t offset = 0;
    while (offset < text.size()) {
        char32_t cp = 0;
        std::size_t length = util::decode_utf8_at(text, offset, cp);
        // Length 0 means no valid sequence starts here. Stepping over one byte keeps the loop
        // moving and lets decoding resume at the next byte.
        if (length == 0) {
            cp = 0xFFFD;
            length = 1;
        }
        offset += length;
        switch (cp) {
            // These continue the while loop, not the switch, so an escaped character skips the
            // plain append below.
            case U'"': out += "\\\""; continue;
            case U'\\': out += "\\\\"; continue;
            case U'\n': out += "\\n"; continue;
            case U'\r': out += "\\r"; continue;
            case U'\t': out += "\\t"; continue;
            case U'\0': out += "\\0"; continue;
            default: break;
        }
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u{";
            if (cp >= 0x10) out.push_back(kHex[cp >> 4]);
            out.push_back(kHex[cp & 0xF]);
            out += "}";
            continue;
        }
        util::append_utf8(out, cp);
    }
    out += "\"";
    return out;
}

// The pieces are views into text, which must outlive them.
std::vector<std::string_view> split_white_space(std::string_view text, bool commas_too) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        char32_t cp = 0;
        std::size_t length = util::decode_utf8_at(text, offset, cp);
        // An undecodable byte is not a separator and stays inside its piece.
        const bool separator = length != 0 && (util::is_unicode_white_space(cp) || (commas_too && cp == U','));
        if (length == 0) length = 1;
        if (separator) {
            // Neighbouring separators leave offset equal to start and add nothing: "a, b" with
            // commas gives "a" at the comma, nothing at the space, and "b" after the loop.
            if (offset > start) pieces.push_back(text.substr(start, offset - start));
            start = offset + length;
        }
        offset += length;
    }
    if (text.size() > start) pieces.push_back(text.substr(start));
    return pieces;
}

std::optional<std::string> utf8_error(std::string_view bytes) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        char32_t cp = 0;
        const std::size_t length = util::decode_utf8_at(bytes, offset, cp);
        // The offset counts bytes, not characters. Empty input passes as valid.
        if (length == 0) return util::format("invalid utf-8 sequence at byte {}", offset);
        offset += length;
    }
    return std::nullopt;
}

}  // namespace jobs::image_formats
