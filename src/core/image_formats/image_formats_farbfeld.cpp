// farbfeld: our own reader. A magic, big-endian 32-bit width and height, then 16-bit big-endian RGBA samples.
#include "image_formats/image_formats_internal.hpp"

namespace jobs::image_formats::detail {

// Checks the 16-byte header and the memory limit, then assembles each big-endian byte pair into a
// 16-bit sample for rgba8_from_u16 to reduce to 8 bits.
CodecResult decode_farbfeld_rgba(std::span<const std::uint8_t> bytes) {
    const auto width = read_be32(bytes, 8);
    const auto height = read_be32(bytes, 12);
    if (!starts_with_bytes(bytes, "farbfeld") || !width || !height) {
        return util::fail(std::string("farbfeld header is truncated"));
    }
    if (auto fits = check_decode_limit(*width, *height, 8); !fits) return util::fail(fits.error());
    const std::size_t pixel_count = std::size_t{*width} * *height;
    const auto data = bytes.subspan(16);
    // Dividing the bytes left, instead of multiplying the pixel count, cannot overflow. A partial
    // last pixel counts as missing, while bytes after the last pixel are ignored.
    if (data.size() / 8 < pixel_count) return util::fail(std::string("farbfeld pixel data is truncated"));

    std::vector<std::uint16_t> samples(pixel_count * 4);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::uint16_t>((data[2 * i] << 8) | data[2 * i + 1]);
    }
    return RgbaImage{rgba8_from_u16(samples, SampleLayout::Rgba, pixel_count), *width, *height};
}

}  // namespace jobs::image_formats::detail
