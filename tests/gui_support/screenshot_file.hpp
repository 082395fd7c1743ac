// A window's picture read back from its PNG file for window tests: its size and pixels, and the colour test those
// tests make.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "image_formats/image_formats.hpp"
#include "util/result.hpp"

namespace gui_support {

using Rgb = std::array<int, 3>;

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;

    Rgb at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (std::size_t{y} * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
    std::uint8_t alpha(std::uint32_t x, std::uint32_t y) const { return rgba[(std::size_t{y} * width + x) * 4 + 3]; }
};

// Every channel within `tolerance` of the expected colour.
inline ::testing::AssertionResult near(const Rgb& actual, const Rgb& expected, int tolerance = 3) {
    for (std::size_t c = 0; c < 3; ++c) {
        if (std::abs(actual[c] - expected[c]) > tolerance) {
            return ::testing::AssertionFailure() << "(" << actual[0] << ", " << actual[1] << ", " << actual[2]
                                                 << ") is not near (" << expected[0] << ", " << expected[1] << ", "
                                                 << expected[2] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// The decoder's message when the file is missing or not a PNG.
util::Result<Picture> read_picture(const std::filesystem::path& path);

}  // namespace gui_support
