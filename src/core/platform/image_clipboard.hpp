// Offering an image on the X11 CLIPBOARD through the xclip tool, whose background server answers other clients
// (INCR transfers included) after we return. Text goes through SDL, and reading through the GUI's own reader.
// A short blocking call with a time limit. xclip returns before its forked server has taken the selection: a caller
// with an X connection waits for the new owner before it reports the copy made.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace platform::image_clipboard {

// Straight RGBA8, rows top to bottom.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

constexpr std::chrono::milliseconds kXclipTimeLimit{5000};

// Offers the image as image/png. xclip keeps serving it from a background process until another program takes
// the clipboard.
util::Status write_image(const Image& image);

}  // namespace platform::image_clipboard
