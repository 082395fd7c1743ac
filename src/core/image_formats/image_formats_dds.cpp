// DDS: our own reader of the classic 124-byte header with DXT1, DXT3 or DXT5 block compression (first mipmap
// level only). Every other pixel format is refused.
#include <array>

#include "image_formats/image_formats_internal.hpp"

namespace jobs::image_formats::detail {

namespace {

constexpr std::size_t kHeaderEnd = 128;  // magic and header
constexpr std::uint32_t kPixelFormatFourCc = 0x4;

using Block = std::array<std::array<std::uint8_t, 4>, 16>;

// Repeats the top bits of each field in the freed low bits, so that the full range is reached: red
// 31 becomes 255 and red 16 becomes 128 | 4 = 132, while 0 stays 0.
std::array<std::uint8_t, 4> expand_565(std::uint16_t value) {
    const unsigned r = (value >> 11) & 31;
    const unsigned g = (value >> 5) & 63;
    const unsigned b = value & 31;
    return {static_cast<std::uint8_t>((r << 3) | (r >> 2)), static_cast<std::uint8_t>((g << 2) | (g >> 4)),
            static_cast<std::uint8_t>((b << 3) | (b >> 2)), 255};
}

// The colour half of a block. DXT1 switches to three colours and transparent black when c0 <= c1; the colour
// halves of DXT3 and DXT5 always use four colours.
void decode_colors(const std::uint8_t* block, bool dxt1, Block& out) {
    // Both endpoints are little-endian. They are compared below as raw 16-bit values, not as
    // expanded colours.
    const auto c0 = static_cast<std::uint16_t>(block[0] | (block[1] << 8));
    const auto c1 = static_cast<std::uint16_t>(block[2] | (block[3] << 8));
    std::array<std::array<std::uint8_t, 4>, 4> colors{expand_565(c0), expand_565(c1), {}, {}};
    for (std::size_t ch = 0; ch < 3; ++ch) {
        const unsigned a = colors[0][ch];
        const unsigned b = colors[1][ch];
        if (!dxt1 || c0 > c1) {
            // Thirds between the endpoints, rounded down: 255 and 0 give 170 and 85.
            colors[2][ch] = static_cast<std::uint8_t>((2 * a + b) / 3);
            colors[3][ch] = static_cast<std::uint8_t>((a + 2 * b) / 3);
        } else {
            colors[2][ch] = static_cast<std::uint8_t>((a + b) / 2);
            colors[3][ch] = 0;
        }
    }
    colors[2][3] = 255;
    colors[3][3] = (!dxt1 || c0 > c1) ? 255 : 0;
    // Two bits per pixel, with pixel 0 in the lowest pair and rows running left to right, top to
    // bottom. The last byte is widened to unsigned first, because shifting it as an int could
    // reach the sign bit.
    const std::uint32_t indices = block[4] | (block[5] << 8) | (block[6] << 16) | (std::uint32_t{block[7]} << 24);
    // Overwrites all four channels, so an alpha decoder has to run after this function.
    for (std::size_t i = 0; i < 16; ++i) out[i] = colors[(indices >> (2 * i)) & 3];
}

// Four bits per pixel, low nibble first. Multiplying by 17 spreads 0 to 15 evenly over 0 to 255: 8
// becomes 136.
void decode_explicit_alpha(const std::uint8_t* block, Block& out) {
    for (std::size_t i = 0; i < 16; ++i) {
        const unsigned nibble = (block[i / 2] >> (4 * (i % 2))) & 0x0f;
        out[i][3] = static_cast<std::uint8_t>(nibble * 17);
    }
}

// Replaces the alpha left by decode_colors with one of eight levels picked by 3-bit indices. The
// order of the two endpoints selects how the other six levels are made.
void decode_interpolated_alpha(const std::uint8_t* block, Block& out) {
    const unsigned a0 = block[0];
    const unsigned a1 = block[1];
    std::array<std::uint8_t, 8> alphas{static_cast<std::uint8_t>(a0), static_cast<std::uint8_t>(a1)};
    if (a0 > a1) {
        // Six steps between the endpoints: with 255 and 0, level 2 is 6 * 255 / 7 = 218.
        for (unsigned k = 2; k < 8; ++k) alphas[k] = static_cast<std::uint8_t>(((8 - k) * a0 + (k - 1) * a1) / 7);
    } else {
        // Four steps, leaving two levels for exact 0 and 255: with endpoints 0 and 255, level 2 is
        // 255 / 5 = 51.
        for (unsigned k = 2; k < 6; ++k) alphas[k] = static_cast<std::uint8_t>(((6 - k) * a0 + (k - 1) * a1) / 5);
        alphas[6] = 0;
        alphas[7] = 255;
    }
    // The sixteen indices fill 48 bits and can straddle byte borders, so the six bytes are joined
    // into one integer before picking.
    std::uint64_t indices = 0;
    for (std::size_t i = 0; i < 6; ++i) indices |= std::uint64_t{block[2 + i]} << (8 * i);
    for (std::size_t i = 0; i < 16; ++i) out[i][3] = alphas[(indices >> (3 * i)) & 7];
}

}  // namespace

CodecResult decode_dds_rgba(std::span<const std::uint8_t> bytes) {
    const auto header_size = read_le32(bytes, 4);
    const auto stored_height = read_le32(bytes, 12);
    const auto stored_width = read_le32(bytes, 16);
    const auto pixel_format_size = read_le32(bytes, 76);
    const auto stored_format_flags = read_le32(bytes, 80);
    // The length test also guards the fixed subspan calls below, and no optional is dereferenced
    // before this point.
    if (!starts_with_bytes(bytes, "DDS ") || bytes.size() < kHeaderEnd || !header_size || !stored_height ||
        !stored_width || !pixel_format_size || !stored_format_flags) {
        return util::fail(std::string("DDS header is truncated"));
    }
    if (*header_size != 124 || *pixel_format_size != 32) return util::fail(std::string("invalid DDS header"));
    const std::uint32_t height = *stored_height;
    const std::uint32_t width = *stored_width;
    const std::uint32_t format_flags = *stored_format_flags;
    const auto four_cc = bytes.subspan(84, 4);
    if (!(format_flags & kPixelFormatFourCc)) return util::fail(std::string("unsupported DDS pixel format"));
    int kind = 0;
    if (starts_with_bytes(four_cc, "DXT1")) kind = 1;
    if (starts_with_bytes(four_cc, "DXT3")) kind = 3;
    if (starts_with_bytes(four_cc, "DXT5")) kind = 5;
    if (kind == 0) return util::fail(std::string("unsupported DDS pixel format"));
    if (auto fits = check_decode_limit(width, height, 4); !fits) return util::fail(fits.error());

    const std::size_t block_bytes = kind == 1 ? 8 : 16;
    // Partial blocks at the edges are stored whole: a 5 by 5 image takes 2 by 2 blocks, 32 bytes
    // in DXT1.
    const std::size_t blocks_wide = (std::size_t{width} + 3) / 4;
    const std::size_t blocks_high = (std::size_t{height} + 3) / 4;
    const auto data = bytes.subspan(kHeaderEnd);
    // Divides step by step so that no product can overflow, and skips a zero width that would be a
    // division by zero. Passing means every block read below lies inside the data.
    if (blocks_wide > 0 && data.size() / block_bytes / blocks_wide < blocks_high) {
        return util::fail(std::string("DDS pixel data is truncated"));
    }

    RgbaImage image{allocate_rgba(width, height), width, height};
    Block block{};
    for (std::size_t by = 0; by < blocks_high; ++by) {
        for (std::size_t bx = 0; bx < blocks_wide; ++bx) {
            const std::uint8_t* source = data.data() + (by * blocks_wide + bx) * block_bytes;
            if (kind == 1) {
                decode_colors(source, true, block);
            } else {
                // The second 8 bytes hold the colours and the first 8 the alpha. Colour goes first
                // because it sets alpha to 255, which the next step replaces.
                decode_colors(source + 8, false, block);
                if (kind == 3) decode_explicit_alpha(source, block);
                if (kind == 5) decode_interpolated_alpha(source, block);
            }
            for (std::size_t i = 0; i < 16; ++i) {
                const std::size_t x = bx * 4 + i % 4;
                const std::size_t y = by * 4 + i / 4;
                // Drops the padding pixels of edge blocks, which would otherwise land in the next
                // row or past the buffer.
                if (x >= width || y >= height) continue;
                auto* pixel = image.rgba.data() + (y * width + x) * 4;
                for (std::size_t ch = 0; ch < 4; ++ch) pixel[ch] = block[i][ch];
            }
        }
    }
    return image;
}

}  // namespace jobs::image_formats::detail
