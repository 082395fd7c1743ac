// Our reader of run-length encoded BMPs (RLE8 and RLE4). Pixels that the codes skip (deltas, early ends of line)
// stay transparent.
#include <algorithm>

#include "image_formats/image_formats_internal.hpp"

namespace jobs::image_formats::detail {

CodecResult decode_bmp_rle_rgba(std::span<const std::uint8_t> bytes, const BmpHeaders& headers) {
    constexpr std::uint32_t kRle8 = 1;
    const bool rle8 = headers.info.compression == kRle8;
    if (headers.info.bit_count != (rle8 ? 8 : 4)) {
        return util::fail(std::string("BMP bit count does not match its compression"));
    }
    const bool top_down = headers.top_down;
    const std::uint32_t width = headers.width;
    const std::uint32_t height = headers.height;
    const auto palette = read_bmp_palette(bytes, headers);

    RgbaImage image{PixelBytes(std::size_t{width} * height * 4, 0), width, height};
    std::uint32_t x = 0;
    std::uint32_t y = 0;  // counted from the first stored row
    const auto put = [&](std::uint32_t index) {
        if (x < width && y < height && index < palette.size()) {
            const std::uint32_t row = top_down ? y : height - 1 - y;
            auto* pixel = image.rgba.data() + (std::size_t{row} * width + x) * 4;
            std::copy(palette[index].begin(), palette[index].end(), pixel);
        }
        ++x;
    };

    std::size_t at = headers.pixel_offset;
    while (y < height && at < bytes.size() && bytes.size() - at >= 2) {
        const std::uint8_t count = bytes[at];
        const std::uint8_t value = bytes[at + 1];
        at += 2;
        if (count > 0) {
            for (unsigned i = 0; i < count && x < width; ++i)
                put(rle8 ? value : (i % 2 == 0 ? value >> 4 : value & 0x0f));
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            break;
        } else if (value == 2) {  // move right and down
            if (bytes.size() - at < 2) break;
            x += bytes[at];
            y += bytes[at + 1];
            at += 2;
        } else {  // a literal run of `value` pixels, padded to an even byte count
            const std::size_t literal_bytes = rle8 ? value : (value + 1u) / 2;
            if (bytes.size() - at < literal_bytes) break;
            for (unsigned i = 0; i < value; ++i) {
                const std::uint8_t packed = bytes[at + (rle8 ? i : i / 2)];
                put(rle8 ? packed : (i % 2 == 0 ? packed >> 4 : packed & 0x0f));
            }
            at += literal_bytes + (literal_bytes % 2);
        }
    }
    return image;
}

}  // namespace jobs::image_formats::detail
