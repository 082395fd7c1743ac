// The one reader of the Windows and OS/2 bitmap headers, shared by the BMP and ICO readers and the size probes, so a
// length check and the reads it guards cannot drift apart.
#include "image_formats/image_formats_internal.hpp"
#include "util/format.hpp"

namespace jobs::image_formats::detail {

namespace {

constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kV2HeaderSize = 52;  // adds the colour masks
constexpr std::uint32_t kV3HeaderSize = 56;  // adds the alpha mask
constexpr std::uint32_t kV4HeaderSize = 108;
constexpr std::uint32_t kV5HeaderSize = 124;
constexpr std::uint32_t kOs2MinimumSize = 16;
constexpr std::uint32_t kOs2MaximumSize = 64;

bool is_windows_size(std::uint32_t size) {
    return size == kInfoHeaderSize || size == kV2HeaderSize || size == kV3HeaderSize || size == kV4HeaderSize ||
           size == kV5HeaderSize;
}

// An OS/2 2.x header may be cut anywhere after the bit count; the fields it leaves out read as 0.
std::uint32_t optional_le32(std::span<const std::uint8_t> dib, std::uint32_t header_size, std::size_t at) {
    return at + 4 <= header_size ? read_le32(dib, at).value_or(0) : 0;
}

}  // namespace

util::Result<BitmapInfoHeader> read_bitmap_info_header(std::span<const std::uint8_t> dib) {
    const auto header_size = read_le32(dib, 0);
    if (!header_size) return util::fail(std::string("bitmap header is truncated"));
    const bool windows = is_windows_size(*header_size);
    const bool os2 = *header_size == kCoreHeaderSize ||
                     (!windows && *header_size >= kOs2MinimumSize && *header_size <= kOs2MaximumSize);
    if (!windows && !os2) return util::fail(util::format("unsupported bitmap header size {}", *header_size));
    // Every field read below lies in the first 56 bytes; later versions only add colour-space data.
    if (dib.size() < std::min(*header_size, kV3HeaderSize)) {
        return util::fail(std::string("bitmap header is truncated"));
    }

    BitmapInfoHeader header;
    header.header_size = *header_size;
    header.os2 = os2;
    if (*header_size == kCoreHeaderSize) {
        // The OS/2 1.x core header: unsigned 16-bit sides, no compression, a palette of RGB triples.
        header.width = *read_le16(dib, 4);
        header.height = *read_le16(dib, 6);
        header.bit_count = *read_le16(dib, 10);
        return header;
    }
    header.width = static_cast<std::int32_t>(*read_le32(dib, 4));
    header.height = static_cast<std::int32_t>(*read_le32(dib, 8));
    header.bit_count = *read_le16(dib, 14);
    header.compression = optional_le32(dib, *header_size, 16);
    header.colors_used = optional_le32(dib, *header_size, 32);
    if (windows && *header_size >= kV2HeaderSize) {
        for (std::size_t i = 0; i < 3; ++i) header.masks[i] = *read_le32(dib, 40 + i * 4);
    }
    if (windows && *header_size >= kV3HeaderSize) header.masks[3] = *read_le32(dib, 52);
    return header;
}

}  // namespace jobs::image_formats::detail
