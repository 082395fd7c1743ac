// libpng's simplified reading interface: it validates the stream and converts every colour type to RGBA8.
#include "platform/png_rgba.hpp"

#include <png.h>

#include "util/format.hpp"

namespace platform::png_rgba {

// Reads the PNG header first, checks the size it announces, and only then allocates the buffer and
// decodes the pixels. A failure comes back as an error carrying libpng's message or the refused
// size.
util::Result<Image> decode(std::span<const std::uint8_t> png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        const std::string message = image.message;
        png_image_free(&image);
        return util::fail(util::format("invalid PNG: {}", message));
    }
    image.format = PNG_FORMAT_RGBA;
    // Widened to 64 bits first: 65536×65536×4 would wrap to 0 in 32 bits. An image of 16384×16384
    // comes to exactly 1 << 30 and still passes.
    const std::uint64_t bytes = std::uint64_t{image.width} * image.height * 4;
    if (image.width == 0 || image.height == 0 || bytes > kMaxDecodedBytes) {
        png_image_free(&image);
        return util::fail(util::format("PNG of {}x{} is too large to decode", image.width, image.height));
    }
    Image out{image.width, image.height, std::vector<std::uint8_t>(static_cast<std::size_t>(bytes))};
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        const std::string message = image.message;
        png_image_free(&image);
        return util::fail(util::format("invalid PNG: {}", message));
    }
    return out;
}

}  // namespace platform::png_rgba
