// Encoders from RGBA8 pixels to PNG, JPEG and lossless WebP bytes, for stored originals, cache tiers and
// screenshots. Not for decoding: that lives with the import jobs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "util/result.hpp"

namespace storage::image_encode {

using Bytes = std::vector<std::uint8_t>;

// An 8-bit RGBA PNG with libpng's default compression and filters.
util::Result<Bytes> encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

// A baseline JPEG of RGB8 pixels (3 bytes a pixel) at the given quality (1..100).
util::Result<Bytes> encode_jpeg_rgb(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
                                    int quality);

// A lossless WebP of RGBA8 pixels.
util::Result<Bytes> encode_webp_lossless(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                         std::uint32_t height);

}  // namespace storage::image_encode
