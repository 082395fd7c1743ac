// Reader for X bitmaps (C source text with #define sizes and a byte array): set bits are black, clear bits white.
// Pure function of its input; the dispatch decides when it runs.
#include "image_formats/image_formats_xbm.hpp"
#include "image_formats/image_formats_internal.hpp"

#include "image_formats/image_formats.hpp"
#include "image_formats/image_formats_text.hpp"
#include "util/format.hpp"
#include "util/text.hpp"

namespace jobs::image_formats {

namespace {

// Decodes an X bitmap in one pass down its source text: the two sizes are found by the suffix of
// their #define names, then the bytes between the first braces are parsed, then each bit becomes
// one opaque RGBA pixel. The pixel buffer is allocated only once enough bytes have been parsed to
// cover the declared size. A number is hexadecimal with a 0x prefix and decimal otherwise, so a
// leading zero does not mean octal.
util::Result<std::uint8_t> parse_xbm_byte(std::string_view piece) {
    if (piece.starts_with("0x") || piece.starts_with("0X")) return parse_unsigned<std::uint8_t>(piece.substr(2), 16);
    return parse_unsigned<std::uint8_t>(piece, 10);
}

}  // namespace

std::optional<std::uint32_t> xbm_define_value(std::string_view text, std::string_view suffix) {
    std::optional<std::uint32_t> found;
    for_each_line(text, [&](std::string_view line) {
        const auto tokens = split_white_space(line);
        // The hash and the word must form one token, and tokens after the value are ignored:
        // "#define icon_width 16" matches "_width" and gives 16.
        if (tokens.size() < 3 || tokens[0] != "#define" || !tokens[1].ends_with(suffix)) return false;
        const auto value = parse_unsigned<std::uint32_t>(tokens[2]);
        // A matching name with an unreadable value does not end the search; a later line can still
        // supply it.
        if (!value) return false;
        found = *value;
        return true;
    });
    return found;
}

util::Result<DecodedImage> decode_xbm(std::span<const std::uint8_t> bytes, std::uint64_t source_bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (auto cause = utf8_error(text)) return util::fail(util::format("failed to read XBM: {}", *cause));

    const auto width = xbm_define_value(text, "_width");
    if (!width) return util::fail("failed to read XBM width");
    const auto height = xbm_define_value(text, "_height");
    if (!height) return util::fail("failed to read XBM height");
    if (auto sides = detail::check_image_sides(*width, *height); !sides) {
        return util::fail(util::format("failed to read XBM: {}", sides.error()));
    }

    const std::size_t open = text.find('{');
    // When there is no opening brace, close takes npos too, so the single test below covers both
    // missing braces.
    const std::size_t close = open == std::string_view::npos ? open : text.find('}', open + 1);
    if (close == std::string_view::npos) return util::fail("failed to read XBM bitmap data");

    // At most one byte per input character, so this grows with the input, never with the header's sizes.
    std::vector<std::uint8_t> data;
    for (std::string_view piece : split_white_space(text.substr(open + 1, close - open - 1), true)) {
        piece = util::trim_unicode_white_space(piece);
        if (piece.empty()) continue;
        while (!piece.empty() && (piece.back() == 'u' || piece.back() == 'U')) piece.remove_suffix(1);
        const auto value = parse_xbm_byte(piece);
        if (!value) return util::fail(util::format("failed to parse XBM byte {}: {}", in_quotes(piece), value.error()));
        data.push_back(*value);
    }

    // Each row starts on a fresh byte: a width of 10 takes (10 + 7) / 8 = 2 bytes. The 64-bit sum
    // cannot wrap for any 32-bit width.
    const std::uint64_t row_bytes = (std::uint64_t{*width} + 7) / 8;
    const std::uint64_t needed = row_bytes * *height;
    // Only a shortage fails; bytes beyond the last row are ignored.
    if (data.size() < needed) {
        return util::fail(util::format("XBM bitmap data too short: expected at least {} bytes, found {}", needed,
                                       data.size()));
    }

    // Safe to size now: width × height ≤ 8 × needed ≤ 8 × data.size().
    PixelBytes rgba(static_cast<std::size_t>(*width) * *height * 4);
    std::uint8_t* out = rgba.data();
    for (std::uint64_t y = 0; y < *height; ++y) {
        for (std::uint64_t x = 0; x < *width; ++x) {
            // The lowest bit is the leftmost pixel: x = 10 reads bit 2 of the row's second byte.
            const bool set = (data[y * row_bytes + x / 8] >> (x % 8)) & 1;
            const std::uint8_t shade = set ? 0 : 255;
            *out++ = shade;
            *out++ = shade;
            *out++ = shade;
            *out++ = 255;
        }
    }
    return decoded_custom_image_from_rgba(std::move(rgba), *width, *height, source_bytes, "XBM", "image/x-xbitmap",
                                          "xbm");
}

}  // namespace jobs::image_formats
