// Reader for X pixmaps (C source text of quoted strings: a header, colour lines and pixel rows). Only the "c"
// visual with #RRGGBB or None is understood. Pure function of its input; the dispatch decides when it runs.
#include "image_formats/image_formats_xpm.hpp"
#include "image_formats/image_formats_internal.hpp"

#include <string>
#include <unordered_map>
#include <vector>

#include "image_formats/image_formats.hpp"
#include "image_formats/image_formats_text.hpp"
#include "util/format.hpp"
#include "util/text.hpp"

namespace jobs::image_formats {

namespace {

// Every double-quoted string of the text in order, backslash escapes resolved. Comments are not special: XPM
// files are generated, and a quote inside a comment is read like any other.
std::vector<std::string> quoted_strings(std::string_view text) {
    std::vector<std::string> strings;
    std::size_t i = 0;
    while (i < text.size()) {
        // The index moves past the character before the test, so the inner loop starts just after
        // the opening quote.
        if (text[i++] != '"') continue;
        std::string& current = strings.emplace_back();
        // Text that ends before the closing quote still leaves the characters read so far as a
        // string.
        while (i < text.size()) {
            const char c = text[i++];
            if (c == '"') break;
            if (c == '\\') {
                if (i == text.size()) break;
                // The escaped character is taken as it stands: a backslash and a quote give a
                // quote, a backslash and n give the letter n.
                current.push_back(text[i++]);
                continue;
            }
            current.push_back(c);
        }
    }
    return strings;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Bytes outside A to Z pass unchanged, so non-ASCII text must match exactly.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Reads one header field by position, and names it in the message whether it is absent or
// unparsable.
template <class T>
util::Result<T> header_number(const std::vector<std::string_view>& tokens, std::size_t index, const char* name) {
    if (index >= tokens.size()) return util::fail(util::format("missing XPM {}", name));
    auto value = parse_unsigned<T>(tokens[index]);
    if (!value) return util::fail(util::format("invalid XPM {}: {}", name, value.error()));
    return value;
}

}  // namespace

util::Result<XpmColor> parse_xpm_color(std::string_view definition) {
    const auto tokens = split_white_space(definition);
    // Tokens are taken as key and value pairs: "s name c None" skips the pair at 0 and matches "c"
    // at 2. A last token without a partner is never looked at.
    for (std::size_t i = 0; i + 1 < tokens.size(); i += 2) {
        if (tokens[i] != "c") continue;
        const std::string_view value = tokens[i + 1];
        if (equals_ignoring_ascii_case(value, "none")) return XpmColor{0, 0, 0, 0};
        // Exactly six digits after the hash are accepted, so short forms such as #RGB and colour
        // names such as red fail here.
        if (value.size() != 7 || value.front() != '#') {
            return util::fail(util::format("unsupported XPM color value {}", in_quotes(value)));
        }
        XpmColor color{0, 0, 0, 255};
        static constexpr const char* kChannels[] = {"red", "green", "blue"};
        for (std::size_t channel = 0; channel < 3; ++channel) {
            // Channel n starts at character 1 + 2n: "#FF8000" splits into FF, 80 and 00, giving
            // 255, 128 and 0.
            const auto parsed = parse_unsigned<std::uint8_t>(value.substr(1 + channel * 2, 2), 16);
            if (!parsed) {
                return util::fail(util::format("invalid XPM {} channel: {}", kChannels[channel], parsed.error()));
            }
            color[channel] = *parsed;
        }
        return color;
    }
    return util::fail(util::format("unsupported XPM color definition {}", in_quotes(definition)));
}

// Works through the quoted strings by position: string 0 is the header, the next color_count
// strings are colours, and the following height strings are rows. Any strings after those are
// ignored.
util::Result<DecodedImage> decode_xpm(std::span<const std::uint8_t> bytes, std::uint64_t source_bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (auto cause = utf8_error(text)) return util::fail(util::format("failed to read XPM: {}", *cause));

    // The header tokens, colour keys and rows below are all views into these strings, so the
    // vector must outlive them and stay unchanged.
    const std::vector<std::string> strings = quoted_strings(text);
    if (strings.empty()) return util::fail("failed to read XPM header");

    const auto header = split_white_space(strings[0]);
    const auto width = header_number<std::uint32_t>(header, 0, "width");
    if (!width) return util::fail(width.error());
    const auto height = header_number<std::uint32_t>(header, 1, "height");
    if (!height) return util::fail(height.error());
    if (auto sides = detail::check_image_sides(*width, *height); !sides) {
        return util::fail(util::format("failed to read XPM: {}", sides.error()));
    }
    const auto color_count = header_number<std::size_t>(header, 2, "color count");
    if (!color_count) return util::fail(color_count.error());
    const auto chars_per_pixel = header_number<std::size_t>(header, 3, "chars-per-pixel");
    if (!chars_per_pixel) return util::fail(chars_per_pixel.error());
    const std::size_t cpp = *chars_per_pixel;
    // With zero characters per pixel every key would be empty and all pixels would look up the
    // same entry.
    if (cpp == 0) return util::fail("XPM chars-per-pixel must be positive");

    // 1 + colours + rows, compared without overflow: a sum past the string count fails either way.
    const std::size_t available = strings.size() - 1;
    // The first test keeps the subtraction from wrapping. With 10 strings, 9 are available; 4
    // colours leave 5, so a height of 6 fails.
    if (*color_count > available || *height > available - *color_count) {
        return util::fail("XPM did not contain enough color or pixel rows");
    }

    std::unordered_map<std::string_view, XpmColor> colors;
    for (std::size_t i = 1; i <= *color_count; ++i) {
        const std::string_view line = strings[i];
        if (line.size() < cpp) return util::fail("XPM color key shorter than chars-per-pixel");
        // The key is cut off by length before any trimming, because a space is a valid key
        // character; only the definition behind it is trimmed.
        const auto color = parse_xpm_color(util::trim_unicode_white_space(line.substr(cpp)));
        if (!color) return util::fail(color.error());
        // When a key is defined twice, the later line wins.
        colors.insert_or_assign(line.substr(0, cpp), *color);
    }

    // A row needs width × cpp bytes; a product past size_t is longer than any row.
    const bool row_length_overflows = *width != 0 && cpp > SIZE_MAX / *width;
    // The 0 is only a placeholder: the overflow flag is tested first in the loop and fails the row
    // before this length is used.
    const std::size_t row_length = row_length_overflows ? 0 : *width * cpp;
    // Grows with the rows actually converted, never sized from the header alone.
    std::vector<std::uint8_t> pixels;
    for (std::size_t y = 0; y < *height; ++y) {
        const std::string_view row = strings[1 + *color_count + y];
        // A row may be longer than needed; the extra characters are not read.
        if (row_length_overflows || row.size() < row_length) {
            return util::fail("XPM pixel row shorter than expected");
        }
        for (std::size_t x = 0; x < *width; ++x) {
            // With 2 characters per pixel, x = 3 takes characters 6 and 7 of the row.
            const std::string_view key = row.substr(x * cpp, cpp);
            const auto found = colors.find(key);
            if (found == colors.end()) {
                return util::fail(util::format("XPM pixel references unknown color key {}", in_quotes(key)));
            }
            pixels.insert(pixels.end(), found->second.begin(), found->second.end());
        }
    }
    return decoded_custom_image_from_rgba(PixelBytes(std::span<const std::uint8_t>(pixels)), *width, *height,
                                          source_bytes, "XPM", "image/x-xpixmap", "xpm");
}

}  // namespace jobs::image_formats
