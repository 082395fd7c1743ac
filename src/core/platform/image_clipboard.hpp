// The image half of the X11 clipboard, through the xclip tool: reading a PNG offered on the CLIPBOARD selection
// and offering one. Text goes through SDL instead. Blocking calls with a time limit; main thread in practice.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace platform::image_clipboard {

// Unavailable: the clipboard cannot be reached (no xclip, no X display, a time-out). No image: it can be
// reached but offers no image that decodes.
enum class Failure { unavailable, no_image };

struct ReadError {
    Failure kind = Failure::unavailable;
    std::string message;
};

// Straight RGBA8, rows top to bottom.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

constexpr std::chrono::milliseconds kXclipTimeLimit{5000};

// The offered PNG, decoded by the import pipeline's decoder (with its memory limit).
std::expected<Image, ReadError> read_image();

// Offers the image as image/png. xclip keeps serving it from a background process until another program takes
// the clipboard.
util::Status write_image(const Image& image);

}  // namespace platform::image_clipboard
