// PNM: our own reader of P1 to P7 (PBM, PGM and PPM in ASCII and binary form, and PAM with its tuple types),
// with comments, maxval scaling to 8 bits and 16-bit samples.
#include <algorithm>
#include <charconv>

#include "image_formats/image_formats_internal.hpp"
#include "util/format.hpp"

namespace jobs::image_formats::detail {

namespace {

// A fixed set of six bytes rather than std::isspace, whose answer depends on the locale.
bool is_pnm_space(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A forward-only read position over bytes it doesn't own, so the buffer must outlive the cursor.
// The readers check bounds before each access. They differ in what they leave unread, and the
// header code depends on that: number() and rest_of_line() stop in front of the delimiter, and
// end_header() then takes exactly one byte of it.
class PnmCursor {
public:
    explicit PnmCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Skips white space and comments (from '#' to the end of the line).
    void skip_space() {
        while (at_ < bytes_.size()) {
            if (is_pnm_space(bytes_[at_])) {
                ++at_;
            } else if (bytes_[at_] == '#') {
                while (at_ < bytes_.size() && bytes_[at_] != '\n') ++at_;
            } else {
                break;
            }
        }
    }

    // Leading space and comments are skipped, but the byte after the last digit stays unread. In
    // "255\n" followed by samples, the cursor stops on the newline, which end_header() needs to
    // find.
    util::Result<std::uint32_t> number(std::string_view what) {
        skip_space();
        const std::size_t start = at_;
        std::uint32_t value = 0;
        const auto* first = reinterpret_cast<const char*>(bytes_.data()) + at_;
        const auto* last = reinterpret_cast<const char*>(bytes_.data()) + bytes_.size();
        const auto [end, error] = std::from_chars(first, last, value);
        // from_chars reports an error when there is no digit, which includes a minus sign for this
        // unsigned type, and when the value exceeds 32 bits, so an oversized number fails instead
        // of wrapping.
        if (error != std::errc() || end == first) return util::fail(util::format("invalid PNM {}", what));
        at_ = start + static_cast<std::size_t>(end - first);
        return value;
    }

    // An empty result means the input has ended: after skip_space() the next byte, if there is
    // one, is neither white space nor '#', so at least one character is taken.
    std::string word() {
        skip_space();
        std::string out;
        while (at_ < bytes_.size() && !is_pnm_space(bytes_[at_]) && bytes_[at_] != '#') {
            out.push_back(static_cast<char>(bytes_[at_++]));
        }
        return out;
    }

    // The rest of the current line, for PAM header values.
    std::string rest_of_line() {
        while (at_ < bytes_.size() && (bytes_[at_] == ' ' || bytes_[at_] == '\t')) ++at_;
        std::string out;
        // Stops before the line break without consuming it. A '#' here is part of the value, not a
        // comment.
        while (at_ < bytes_.size() && bytes_[at_] != '\n' && bytes_[at_] != '\r') {
            out.push_back(static_cast<char>(bytes_[at_++]));
        }
        while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
        return out;
    }

    // The single white-space byte that ends a binary header.
    bool end_header() {
        // Exactly one byte is taken. Calling skip_space() here would also swallow leading samples
        // whose values happen to equal a white-space byte or '#'.
        if (at_ >= bytes_.size() || !is_pnm_space(bytes_[at_])) return false;
        ++at_;
        return true;
    }

    // The next ASCII PBM digit, which may stand without separators.
    util::Result<std::uint32_t> bit_digit() {
        // "0110" is four samples here, whereas number() would read it as the single value 110.
        skip_space();
        if (at_ >= bytes_.size() || (bytes_[at_] != '0' && bytes_[at_] != '1')) {
            return util::fail(std::string("invalid PBM sample"));
        }
        return static_cast<std::uint32_t>(bytes_[at_++] - '0');
    }

    // The clamp keeps subspan() valid even after skip(), which doesn't check its count, has moved
    // past the end.
    std::span<const std::uint8_t> remaining() const { return bytes_.subspan(std::min(at_, bytes_.size())); }
    void skip(std::size_t count) { at_ += count; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// The defaults of depth and maxval matter for P1 and P4, whose headers carry no maxval: it stays
// 1.
struct PnmHeader {
    char kind = '0';
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 1;
    std::uint32_t maxval = 1;
    SampleLayout layout = SampleLayout::Grey;
    bool bitmap = false;  // PBM: 1 is black
};

// A named tuple type must agree with the stated depth, so "RGB" with depth 4 is refused. The
// black-and-white types can share the grey layouts because a PAM sample of 1 with maxval 1 scales
// to 255, which is white.
util::Result<SampleLayout> pam_layout(const std::string& tuple_type, std::uint32_t depth) {
    struct Row {
        std::string_view name;
        std::uint32_t depth;
        SampleLayout layout;
    };
    constexpr Row kRows[] = {
        {"BLACKANDWHITE", 1, SampleLayout::Grey},
        {"GRAYSCALE", 1, SampleLayout::Grey},
        {"RGB", 3, SampleLayout::Rgb},
        {"BLACKANDWHITE_ALPHA", 2, SampleLayout::GreyAlpha},
        {"GRAYSCALE_ALPHA", 2, SampleLayout::GreyAlpha},
        {"RGB_ALPHA", 4, SampleLayout::Rgba},
    };
    if (tuple_type.empty()) {
        // Without a tuple type the depth alone says what the channels are.
        switch (depth) {
            case 1: return SampleLayout::Grey;
            case 2: return SampleLayout::GreyAlpha;
            case 3: return SampleLayout::Rgb;
            case 4: return SampleLayout::Rgba;
            default: return util::fail(util::format("unsupported PAM depth {}", depth));
        }
    }
    for (const auto& row : kRows) {
        if (row.name == tuple_type) {
            if (row.depth != depth)
                return util::fail(util::format("PAM tuple type {} needs depth {}", row.name, row.depth));
            return row.layout;
        }
    }
    return util::fail(util::format("unsupported PAM tuple type {}", tuple_type));
}

// Fields may come in any order up to ENDHDR, and a repeated numeric field keeps its last value.
// The header is taken by value so that the kind already set by the caller is carried through.
util::Result<PnmHeader> read_pam_header(PnmCursor& cursor, PnmHeader header) {
    bool have_width = false, have_height = false, have_depth = false, have_maxval = false;
    std::string tuple_type;
    for (;;) {
        const std::string key = cursor.word();
        if (key.empty()) return util::fail(std::string("PAM header is truncated"));
        if (key == "ENDHDR") break;
        if (key == "TUPLTYPE") {
            const std::string value = cursor.rest_of_line();
            // Repeated TUPLTYPE lines are joined with one space before the table lookup.
            tuple_type = tuple_type.empty() ? value : tuple_type + " " + value;
            continue;
        }
        auto value = cursor.number(key);
        if (!value) return util::fail(value.error());
        if (key == "WIDTH") {
            header.width = *value;
            have_width = true;
        } else if (key == "HEIGHT") {
            header.height = *value;
            have_height = true;
        } else if (key == "DEPTH") {
            header.depth = *value;
            have_depth = true;
        } else if (key == "MAXVAL") {
            header.maxval = *value;
            have_maxval = true;
        } else {
            return util::fail(util::format("unknown PAM header field {}", key));
        }
    }
    // Flags, not a test for zero, tell a missing field from one given as 0.
    if (!have_width || !have_height || !have_depth || !have_maxval) {
        return util::fail(std::string("PAM header lacks WIDTH, HEIGHT, DEPTH or MAXVAL"));
    }
    // ENDHDR ends its line; the samples start on the next.
    cursor.rest_of_line();
    if (!cursor.end_header()) return util::fail(std::string("PAM header is truncated"));
    auto layout = pam_layout(tuple_type, header.depth);
    if (!layout) return util::fail(layout.error());
    header.layout = *layout;
    return header;
}

// On success the cursor stands where the samples begin: for binary kinds just past the single
// separator, for ASCII kinds right after the last header number, since their sample readers skip
// white space themselves.
util::Result<PnmHeader> read_header(PnmCursor& cursor) {
    const auto head = cursor.remaining();
    if (head.size() < 2 || head[0] != 'P' || head[1] < '1' || head[1] > '7') {
        return util::fail(std::string("not a PNM file"));
    }
    PnmHeader header;
    header.kind = static_cast<char>(head[1]);
    cursor.skip(2);
    if (header.kind == '7') return read_pam_header(cursor, header);

    auto width = cursor.number("width");
    if (!width) return util::fail(width.error());
    auto height = cursor.number("height");
    if (!height) return util::fail(height.error());
    header.width = *width;
    header.height = *height;
    header.bitmap = header.kind == '1' || header.kind == '4';
    // Reading a maxval from a PBM would consume its first samples as a number.
    if (!header.bitmap) {
        auto maxval = cursor.number("maxval");
        if (!maxval) return util::fail(maxval.error());
        header.maxval = *maxval;
    }
    header.layout = (header.kind == '3' || header.kind == '6') ? SampleLayout::Rgb : SampleLayout::Grey;
    header.depth = static_cast<std::uint32_t>(channel_count(header.layout));
    const bool binary = header.kind >= '4';
    if (binary && !cursor.end_header()) return util::fail(std::string("PNM header is truncated"));
    return header;
}

}  // namespace

// Needs only the header bytes, not the pixels. The range of maxval and the memory limit are left
// to decode_pnm_rgba.
util::Result<ImageDimensions> pnm_header_dimensions(std::span<const std::uint8_t> head) {
    PnmCursor cursor(head);
    auto header = read_header(cursor);
    if (!header) return util::fail(header.error());
    return ImageDimensions{header->width, header->height};
}

// Each kind is first reduced to 8-bit samples in the file's own channel layout, and one final call
// expands them to RGBA.
CodecResult decode_pnm_rgba(std::span<const std::uint8_t> bytes) {
    PnmCursor cursor(bytes);
    auto parsed = read_header(cursor);
    if (!parsed) return util::fail(parsed.error());
    const PnmHeader& header = *parsed;
    // Zero would divide by zero in `scale`, and a value above 65535 wouldn't fit the two bytes of
    // a binary sample.
    if (header.maxval == 0 || header.maxval > 65535)
        return util::fail(util::format("invalid PNM maxval {}", header.maxval));
    const bool wide = header.maxval > 255;
    const std::uint64_t channels = header.depth;
    // Must precede the products and the allocation below, so that a tiny file claiming huge sides
    // is refused first. RGB with maxval 65535 counts as 3 * 2 = 6 bytes per pixel.
    if (auto fits = check_decode_limit(header.width, header.height, channels * (wide ? 2 : 1)); !fits) {
        return util::fail(fits.error());
    }

    const std::size_t pixel_count = std::size_t{header.width} * header.height;
    const std::size_t sample_count = pixel_count * channels;
    std::vector<std::uint8_t> samples(sample_count);
    const std::uint32_t maxval = header.maxval;
    const auto scale = [maxval](std::uint32_t value) -> std::uint8_t {
        // Adding half of maxval rounds to nearest: 512 of 1023 gives (130560 + 511) / 1023 = 128,
        // where plain division would give 127.
        return static_cast<std::uint8_t>((std::uint64_t{value} * 255 + maxval / 2) / maxval);
    };
    const auto too_short = [] { return util::fail(std::string("PNM pixel data is truncated")); };

    if (header.kind == '4') {
        // Each row is padded to a whole byte: a width of 10 takes (10 + 7) / 8 = 2 bytes.
        const std::size_t row_bytes = (std::size_t{header.width} + 7) / 8;
        const auto data = cursor.remaining();
        // Dividing avoids overflow in row_bytes * height, and the first test avoids dividing by
        // zero when the width is 0.
        if (row_bytes > 0 && data.size() / row_bytes < header.height) return too_short();
        for (std::uint32_t y = 0; y < header.height; ++y) {
            for (std::uint32_t x = 0; x < header.width; ++x) {
                // The leftmost pixel is the highest bit: x = 10 reads byte 1 of the row, shifted
                // right by 7 - 2 = 5.
                const bool black = (data[std::size_t{y} * row_bytes + x / 8] >> (7 - x % 8)) & 1;
                samples[std::size_t{y} * header.width + x] = black ? 0 : 255;
            }
        }
    } else if (header.kind == '1') {
        // Unlike P4, ASCII rows have no padding, so the samples form one continuous run.
        for (std::size_t i = 0; i < sample_count; ++i) {
            auto bit = cursor.bit_digit();
            if (!bit) return util::fail(bit.error());
            samples[i] = *bit ? 0 : 255;
        }
    } else if (header.kind == '2' || header.kind == '3') {
        for (std::size_t i = 0; i < sample_count; ++i) {
            auto value = cursor.number("sample");
            if (!value) return util::fail(value.error());
            // Beyond maxval the scaled value could exceed 255 and wrap in the cast: 200 with
            // maxval 100 scales to 510, which would be stored as 254.
            if (*value > maxval) return util::fail(util::format("PNM sample {} exceeds maxval {}", *value, maxval));
            samples[i] = scale(*value);
        }
    } else {
        const auto data = cursor.remaining();
        const std::size_t sample_bytes = wide ? 2 : 1;
        // Handles P5, P6 and P7. Only a shortage is an error; bytes after the last sample are
        // ignored.
        if (data.size() / sample_bytes < sample_count) return too_short();
        for (std::size_t i = 0; i < sample_count; ++i) {
            // Two-byte samples are big-endian: bytes 1 and 2 give 258.
            const std::uint32_t value = wide ? (std::uint32_t{data[2 * i]} << 8) | data[2 * i + 1] : data[i];
            if (value > maxval) return util::fail(util::format("PNM sample {} exceeds maxval {}", value, maxval));
            samples[i] = scale(value);
        }
    }
    return RgbaImage{rgba8_from_u8(samples, header.layout, pixel_count), header.width, header.height};
}

}  // namespace jobs::image_formats::detail
