// QOI through the reference qoi.h (Debian's libqoi-dev ships the header only, so its implementation is compiled
// here and nowhere else). Its 14-byte header is checked against the memory limit before qoi_decode allocates.
#include <climits>
#include <cstdlib>
#include <memory>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define QOI_IMPLEMENTATION
#include <qoi.h>
#pragma GCC diagnostic pop

#include "image_formats/image_formats_internal.hpp"

namespace jobs::image_formats::detail {

namespace {

constexpr std::size_t kQoiHeaderSize = 14;

}  // namespace

CodecResult decode_qoi_rgba(std::span<const std::uint8_t> bytes) {
    const auto width = read_be32(bytes, 4);
    const auto height = read_be32(bytes, 8);
    if (!starts_with_bytes(bytes, "qoif") || !width || !height || bytes.size() < kQoiHeaderSize) {
        return util::fail(std::string("QOI header is truncated"));
    }
    const std::uint8_t channels = bytes[12];
    if (channels != 3 && channels != 4) return util::fail(std::string("invalid QOI channel count"));
    if (auto fits = check_decode_limit(*width, *height, channels); !fits) return util::fail(fits.error());
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return util::fail(std::string("image data too large"));

    qoi_desc description{};
    // qoi_decode allocates with malloc; its buffer is kept without a copy.
    void* pixels = qoi_decode(bytes.data(), static_cast<int>(bytes.size()), &description, 4);
    if (!pixels) return util::fail(std::string("invalid QOI data"));
    return RgbaImage{PixelBytes::adopt_malloced(static_cast<std::uint8_t*>(pixels),
                                                std::size_t{description.width} * description.height * 4),
                     description.width, description.height};
}

}  // namespace jobs::image_formats::detail
