// Reading a window's picture with the import pipeline's PNG decoder.
#include "gui_support/screenshot_file.hpp"

#include "support/image_fixtures.hpp"

namespace gui_support {

// Reads a PNG file whole into memory, decodes it and copies the pixels into a Picture that owns
// them; when decoding fails, the caller gets the decoder's own error.
util::Result<Picture> read_picture(const std::filesystem::path& path) {
    const auto bytes = fixtures::read_file(path);
    auto image = jobs::image_formats::decode_with_codec_library(bytes, bytes.size(),
                                                                jobs::image_formats::RasterFormat::Png);
    if (!image) return util::fail(image.error());
    return Picture{image->width, image->height, std::vector<std::uint8_t>(image->rgba.begin(), image->rgba.end())};
}

}  // namespace gui_support
