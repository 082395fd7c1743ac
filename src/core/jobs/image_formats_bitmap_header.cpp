// The one reader of the Windows bitmap info header, shared by the BMP and ICO readers and the ICO size probe, so a
// length check and the reads it guards cannot drift apart.
#include "jobs/image_formats_internal.hpp"

namespace jobs::image_formats::detail {

util::Result<BitmapInfoHeader> read_bitmap_info_header(std::span<const std::uint8_t> dib) {
    const auto header_size = read_le32(dib, 0);
    const auto width = read_le32(dib, 4);
    const auto height = read_le32(dib, 8);
    const auto bit_count = read_le16(dib, 14);
    const auto compression = read_le32(dib, 16);
    const auto colors_used = read_le32(dib, 32);
    // Every field above lies inside the 40-byte BITMAPINFOHEADER; later header versions only add to it.
    if (!header_size || !width || !height || !bit_count || !compression || !colors_used || *header_size < 40) {
        return util::fail(std::string("bitmap header is truncated"));
    }
    BitmapInfoHeader header;
    header.header_size = *header_size;
    header.width = static_cast<std::int32_t>(*width);
    header.height = static_cast<std::int32_t>(*height);
    header.bit_count = *bit_count;
    header.compression = *compression;
    header.colors_used = *colors_used;
    return header;
}

}  // namespace jobs::image_formats::detail
