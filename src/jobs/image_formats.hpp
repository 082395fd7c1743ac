// PROVISIONAL: the decoded-image type and constructors until the decoding dispatch lands; replaced on merge.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace jobs::image_formats {

// Holds a decoded image as RGBA bytes with its labels and sizes, the common result of the XBM and
// XPM decoders. The pixels are owned by the struct, so it does not depend on the input span.
struct DecodedImage {
    std::vector<std::uint8_t> rgba;
    std::string format_label;
    std::string mime_type;
    std::string extension;
    std::uint64_t source_bytes = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t source_width = 0;
    std::uint32_t source_height = 0;
};

// Takes the pixels by value, so a caller can move its buffer in instead of copying it.
DecodedImage decoded_custom_image_from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width,
                                            std::uint32_t height, std::uint64_t source_bytes, std::string label,
                                            std::string mime_type, std::string extension);

// The span only borrows the bytes, which must stay alive during the call.
util::Result<DecodedImage> decode_xbm(std::span<const std::uint8_t> bytes, std::uint64_t source_bytes);
util::Result<DecodedImage> decode_xpm(std::span<const std::uint8_t> bytes, std::uint64_t source_bytes);

}  // namespace jobs::image_formats
