// A window screenshot read back from its PNG file for window tests: its size and pixels, with the colour tests
// those tests make.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "jobs/image_formats.hpp"
#include "support/image_fixtures.hpp"

namespace gui_support {

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

struct Screenshot {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;

    Rgb at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (std::size_t{y} * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
};

// Every channel within `tolerance` of the expected colour.
inline bool near(Rgb a, Rgb b, int tolerance = 6) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Throws with the decoder's message when the file is missing or not a PNG.
inline Screenshot read_screenshot(const std::filesystem::path& path) {
    const auto bytes = fixtures::read_file(path);
    auto image = jobs::image_formats::decode_with_codec_library(bytes, bytes.size(),
                                                                jobs::image_formats::RasterFormat::Png);
    if (!image) throw std::runtime_error(image.error());
    return {image->width, image->height, std::vector<std::uint8_t>(image->rgba.begin(), image->rgba.end())};
}

}  // namespace gui_support
