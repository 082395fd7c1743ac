// Text pieces shared by the readers of text image formats and by the fallback's output parsing: the one unsigned
// integer parser, the one quoting function for pieces of input shown in messages, white-space splitting and the
// UTF-8 check's cause text. Not a general text library: util/text.hpp holds the Unicode facts these build on.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace jobs::image_formats {

// An optional "+", then digits of the radix only (2..36, either letter case). Failures read
// "cannot parse integer from empty string", "invalid digit found in string" and
// "number too large to fit in target type"; the first offending character decides which.
util::Result<std::uint64_t> parse_unsigned_at_most(std::string_view text, unsigned radix, std::uint64_t max);

template <class T>
util::Result<T> parse_unsigned(std::string_view text, unsigned radix = 10) {
    auto value = parse_unsigned_at_most(text, radix, std::numeric_limits<T>::max());
    if (!value) return util::fail(std::move(value.error()));
    return static_cast<T>(*value);
}

// The piece in double quotes, with `"` and `\` escaped by a backslash, line feed, carriage return, tab and NUL as
// \n, \r, \t, \0, and other control characters as \u{xx}. Bytes that are not UTF-8 show as U+FFFD.
std::string in_quotes(std::string_view text);

// The non-empty pieces between Unicode White_Space characters (and commas too, when asked), in order.
std::vector<std::string_view> split_white_space(std::string_view text, bool commas_too = false);

// Calls `visit` with each line of the text (split at line feeds, a carriage return at a line's end dropped) until
// it returns true.
template <class Visit>
void for_each_line(std::string_view text, Visit visit) {
    while (true) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (visit(line)) return;
        if (end == std::string_view::npos) return;
        text.remove_prefix(end + 1);
    }
}

// Empty when the bytes are valid UTF-8, else a cause text naming the offset of the first bad sequence.
std::optional<std::string> utf8_error(std::string_view bytes);

}  // namespace jobs::image_formats
