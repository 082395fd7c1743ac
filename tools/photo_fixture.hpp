// A photo-like test image made from a seed, for benchmarks: smooth gradients, blurred shapes, sharp edges and
// per-pixel noise, so that it compresses and decodes like a real photograph rather than a plain gradient.
#pragma once

#include <cstdint>
#include <vector>

namespace tools::photo_fixture {

// RGB pixels, 3 bytes a pixel, rows top to bottom.
std::vector<std::uint8_t> photo_rgb(std::uint32_t width, std::uint32_t height, std::uint32_t seed);

// The same pixels as a baseline JPEG (TurboJPEG, 4:2:0) at the given quality.
std::vector<std::uint8_t> photo_jpeg(std::uint32_t width, std::uint32_t height, std::uint32_t seed, int quality);

}  // namespace tools::photo_fixture
