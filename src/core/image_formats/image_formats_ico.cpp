// ICO: our own reader. The largest entry is decoded (then the one with the most bits a pixel); PNG entries go
// through the PNG wrapper, bitmap entries of 1, 4, 8, 24 and 32 bits are read here with their AND mask.
#include <algorithm>

#include "image_formats/image_formats_internal.hpp"

namespace jobs::image_formats::detail {

namespace {

// Picks one image out of an icon's directory and turns it into RGBA pixels. decode_ico_rgba asks
// largest_ico_entry where that image lies, checks the place against the file's size and hands the
// bytes to decode_png_rgba or decode_ico_bitmap, depending on the PNG signature. largest_ico_entry
// touches only the header and directory, so it also works on just the start of a file. The
// directory's sizes serve to rank entries; a bitmap's real size comes from its own header.
struct IcoEntry {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bit_count = 0;
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
};

CodecResult decode_ico_bitmap(std::span<const std::uint8_t> dib) {
    const auto header = read_bitmap_info_header(dib);
    // Icons carry the Windows info header; the OS/2 forms that the bitmap reader also knows never occur here.
    if (!header || header->header_size < 40) return util::fail(std::string("ICO bitmap header is truncated"));
    if (header->compression != 0) return util::fail(std::string("compressed ICO bitmaps are not supported"));
    const std::int32_t signed_width = header->width;
    const std::int32_t signed_double_height = header->height;
    // The stored height covers the colour bitmap and the AND mask.
    if (signed_width == 0 || signed_double_height == 0 || signed_double_height == 1) {
        // A stored height of 1 halves to 0, so it is refused as a zero side too.
        return util::fail(std::string(kZeroSideCause));
    }
    if (signed_width < 0 || signed_double_height < 2) return util::fail(std::string("ICO bitmap has an invalid size"));
    const auto width = static_cast<std::uint32_t>(signed_width);
    const auto height = static_cast<std::uint32_t>(signed_double_height / 2);
    const std::uint16_t bits = header->bit_count;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        return util::fail(std::string("unsupported ICO bit count"));
    }
    if (auto fits = check_decode_limit(width, height, 4); !fits) return util::fail(fits.error());

    std::uint64_t palette_size = 0;
    if (bits <= 8) {
        // A count of 0 means the full palette, 16 colours at 4 bits; a larger count than the depth
        // can index is cut to that.
        palette_size =
            header->colors_used == 0 ? (1u << bits) : std::min<std::uint32_t>(header->colors_used, 1u << bits);
    }
    const std::uint64_t palette_at = header->header_size;
    // Rows are padded to 4 bytes: 10 pixels at 4 bits are 40 bits, and (40 + 31) / 32 * 4 gives 8
    // bytes. The mask rows follow the same rule at 1 bit a pixel.
    const std::uint64_t stride = (std::uint64_t{width} * bits + 31) / 32 * 4;
    const std::uint64_t mask_stride = (std::uint64_t{width} + 31) / 32 * 4;
    const std::uint64_t pixels_at = palette_at + palette_size * 4;
    const std::uint64_t mask_at = pixels_at + stride * height;
    const bool needs_mask = bits != 32;  // 32-bit entries carry their own alpha
    const std::uint64_t end = needs_mask ? mask_at + mask_stride * height : mask_at;
    // The offsets are 64-bit and this one check covers palette, pixels and any mask used, so the
    // loops below index without further checks.
    if (end > dib.size()) return util::fail(std::string("ICO bitmap data is truncated"));

    RgbaImage image{PixelBytes(std::size_t{width} * height * 4), width, height};
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint32_t stored_row = height - 1 - y;  // rows are stored bottom-up
        const std::uint8_t* row = dib.data() + pixels_at + stride * stored_row;
        const std::uint8_t* mask = dib.data() + mask_at + mask_stride * stored_row;
        for (std::uint32_t x = 0; x < width; ++x) {
            auto* pixel = image.rgba.data() + (std::size_t{y} * width + x) * 4;
            if (bits >= 24) {
                // Colours are stored blue, green, red, here and in the palette, so the first and
                // third bytes change places.
                const std::uint8_t* source = row + std::size_t{x} * (bits / 8);
                pixel[0] = source[2];
                pixel[1] = source[1];
                pixel[2] = source[0];
                pixel[3] = bits == 32 ? source[3] : 255;
            } else {
                const std::uint32_t per_byte = 8 / bits;
                const std::uint8_t packed = row[x / per_byte];
                // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x
                // = 1 by 0.
                const unsigned shift = 8 - bits * (x % per_byte + 1);
                const std::uint32_t index = (packed >> shift) & ((1u << bits) - 1);
                // An index past a shortened palette gives black instead of reading pixel data as a
                // colour.
                if (index < palette_size) {
                    const std::uint8_t* color = dib.data() + palette_at + index * 4;
                    pixel[0] = color[2];
                    pixel[1] = color[1];
                    pixel[2] = color[0];
                } else {
                    pixel[0] = pixel[1] = pixel[2] = 0;
                }
                pixel[3] = 255;
            }
            // A set mask bit makes the pixel transparent, highest bit first: x = 10 tests bit 5 of
            // byte 1.
            if (needs_mask && ((mask[x / 8] >> (7 - x % 8)) & 1)) pixel[3] = 0;
        }
    }
    return image;
}

}  // namespace

util::Result<IcoEntryPlace> largest_ico_entry(std::span<const std::uint8_t> head) {
    const auto reserved = read_le16(head, 0);
    const auto type = read_le16(head, 2);
    const auto count = read_le16(head, 4);
    if (!reserved || !type || !count || *reserved != 0 || (*type != 1 && *type != 2)) {
        return util::fail(std::string("not an ICO file"));
    }
    if (*count == 0) return util::fail(std::string("ICO has no images"));

    std::optional<IcoEntry> best;
    for (std::uint16_t i = 0; i < *count; ++i) {
        const std::size_t at = 6 + std::size_t{i} * 16;
        // The whole directory must be present, even if a large entry has already been found.
        if (at + 16 > head.size()) return util::fail(std::string("ICO directory is truncated"));
        const auto bit_count = read_le16(head, at + 6);
        const auto size = read_le32(head, at + 8);
        const auto offset = read_le32(head, at + 12);
        if (!bit_count || !size || !offset) return util::fail(std::string("ICO directory is truncated"));
        IcoEntry entry;
        // The size is one byte a side, so 0 stands for 256.
        entry.width = head[at] == 0 ? 256 : head[at];
        entry.height = head[at + 1] == 0 ? 256 : head[at + 1];
        entry.bit_count = *bit_count;
        entry.size = *size;
        entry.offset = *offset;
        const auto area = [](const IcoEntry& e) { return std::uint64_t{e.width} * e.height; };
        // Both comparisons are strict, so of entries equal in area and bit count the first one
        // stays.
        if (!best || area(entry) > area(*best) || (area(entry) == area(*best) && entry.bit_count > best->bit_count)) {
            best = entry;
        }
    }
    return IcoEntryPlace{best->offset, best->size};
}

CodecResult decode_ico_rgba(std::span<const std::uint8_t> bytes) {
    auto entry = largest_ico_entry(bytes);
    if (!entry) return util::fail(entry.error());
    // Added in 64 bits, as two 32-bit values could wrap and pass the check.
    if (std::uint64_t{entry->offset} + entry->size > bytes.size()) {
        return util::fail(std::string("ICO image data is truncated"));
    }
    const auto data = bytes.subspan(entry->offset, entry->size);
    if (starts_with_bytes(data, "\x89PNG\r\n\x1a\n")) return decode_png_rgba(data);
    return decode_ico_bitmap(data);
}

}  // namespace jobs::image_formats::detail
