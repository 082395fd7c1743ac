// Decodes a PNG held in memory to straight RGBA8, for the small images the platform layer handles itself (the
// window icon, clipboard images). Files on disk go through the import pipeline's decoders instead.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "util/result.hpp"

namespace platform::png_rgba {

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // rows top to bottom
};

// Images whose RGBA form would exceed this many bytes are refused before any pixel is allocated.
constexpr std::uint64_t kMaxDecodedBytes = 1ull << 30;

util::Result<Image> decode(std::span<const std::uint8_t> png);

}  // namespace platform::png_rgba
