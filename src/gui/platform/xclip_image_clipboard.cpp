// Converts between the adapter's image records and the xclip layer's.
#include "platform/xclip_image_clipboard.hpp"

#include "platform/image_clipboard.hpp"

namespace platform {

// Each call is forwarded to the image_clipboard functions, with records and read errors rebuilt in
// the other side's types.
portlatch::clipboard::ImageReadResult XclipImageClipboard::read_image() {
    using Kind = portlatch::clipboard::ImageReadError::Kind;
    auto image = image_clipboard::read_image();
    if (!image) {
        // Every failure other than unavailable becomes no_image, so only the message still tells
        // those apart.
        const Kind kind = image.error().kind == image_clipboard::Failure::unavailable ? Kind::unavailable : Kind::no_image;
        return std::unexpected(portlatch::clipboard::ImageReadError{kind, image.error().message});
    }
    return portlatch::RgbaImage{image->width, image->height, std::move(image->rgba)};
}

std::expected<void, std::string> XclipImageClipboard::write_image(const portlatch::RgbaImage& image) {
    // Filled by position: width and height swapped here could still compile.
    return image_clipboard::write_image({image.width, image.height, image.pixels});
}

}  // namespace platform
