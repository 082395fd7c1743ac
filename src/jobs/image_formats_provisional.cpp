// PROVISIONAL: removed on merge with the decoding dispatch.
#include "jobs/image_formats.hpp"

namespace jobs::image_formats {

// Packs already decoded RGBA pixels and their descriptive strings into one DecodedImage, moving
// the buffers instead of copying them. The given size fills both the image and the source fields,
// so a 640×480 input carries 640×480 in both.
DecodedImage decoded_custom_image_from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width,
                                            std::uint32_t height, std::uint64_t source_bytes, std::string label,
                                            std::string mime_type, std::string extension) {
    DecodedImage image;
    image.rgba = std::move(rgba);
    image.format_label = std::move(label);
    image.mime_type = std::move(mime_type);
    image.extension = std::move(extension);
    image.source_bytes = source_bytes;
    image.width = image.source_width = width;
    image.height = image.source_height = height;
    return image;
}

}  // namespace jobs::image_formats
