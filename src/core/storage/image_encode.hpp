// Encoders from RGBA8 pixels to PNG, JPEG and lossless WebP bytes, for stored originals, cache tiers and
// screenshots. Not for decoding: that lives with the import jobs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "util/result.hpp"

namespace storage::image_encode {

using Bytes = std::vector<std::uint8_t>;

// Checks a pixel buffer against its size before anything reads it: both sides above 0, exactly
// width x height x channels bytes (computed without overflow), and sides small enough for the codecs' int
// arithmetic. The cause states the buffer's length and the length needed.
util::Status check_pixel_buffer(std::size_t length, std::uint32_t width, std::uint32_t height,
                                std::uint32_t channels);

// An 8-bit RGBA PNG, written for speed: the Sub filter on every row and zlib level 1.
util::Result<Bytes> encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

// A baseline JPEG of RGB8 pixels (3 bytes a pixel) at the given quality (1..100).
util::Result<Bytes> encode_jpeg_rgb(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
                                    int quality);

// A baseline JPEG of RGBA8 pixels whose alpha is ignored: the same file an RGB copy of them would give.
util::Result<Bytes> encode_jpeg_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                     int quality);

// Writes encode_png's bytes to an open stream. The stream stays open; the caller closes it and checks that too,
// as a full disk may first show when the stream's buffer is flushed.
util::Status write_png_to_stream(std::FILE* stream, std::span<const std::uint8_t> rgba, std::uint32_t width,
                                 std::uint32_t height);

// A lossless WebP of RGBA8 pixels.
util::Result<Bytes> encode_webp_lossless(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                         std::uint32_t height);

}  // namespace storage::image_encode
