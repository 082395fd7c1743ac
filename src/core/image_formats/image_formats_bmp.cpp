// BMP: our own reader of the file's headers and of its uncompressed and bit-field forms, and the dispatch to the
// run-length reader. It reads what writers other than Windows produce too: top-down rows, palettes of any length,
// a palette in a true-colour file, a gap before the pixels, OS/2 headers and bit-field masks of any width.
#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>

#include "image_formats/image_formats_internal.hpp"
#include "util/format.hpp"

namespace jobs::image_formats::detail {

namespace {

// The bitmap header starts right after these 14 bytes; the pixel data offset sits at byte 10 of
// them.
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;

// Compression codes; OS/2 files use 3 and 4 for Huffman and 24-bit run-length coding, which we do not read.
constexpr std::uint32_t kUncompressed = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;

// Testing for OS/2 first matters because code 3 means something else there. Such a file gets false
// here and ends at the unsupported compression error in decode_bmp_rgba.
bool uses_bit_fields(const BitmapInfoHeader& info) {
    return !info.os2 && (info.compression == kBitFields || info.compression == kAlphaBitFields);
}

// How many masks follow a 40-byte header, which has no room for them itself.
std::size_t masks_after_header(const BitmapInfoHeader& info) {
    if (info.os2 || info.header_size != kInfoHeaderSize) return 0;
    // The count moves the start of the palette as well: with a 40-byte header, three masks fill
    // bytes 54 to 65 and the palette begins at 66.
    if (info.compression == kBitFields) return 3;
    if (info.compression == kAlphaBitFields) return 4;
    return 0;
}

// One colour channel of a 16- or 32-bit pixel.
struct BitField {
    std::uint32_t mask = 0;
    // Position of the mask's lowest set bit; shifting the masked pixel right by this gives a value
    // from 0 to max.
    unsigned shift = 0;
    std::uint64_t max = 0;  // the largest value of the field; 0 for an absent channel
};

// A 32-bit value has at most eight hex digits, so the buffer always suffices. to_chars writes no
// terminator, so the string is built from the pointer range. The mask 0x7c00 comes out as
// "0x7c00".
std::string mask_text(std::uint32_t mask) {
    char digits[8];
    const auto end = std::to_chars(digits, digits + sizeof digits, mask, 16).ptr;
    return "0x" + std::string(digits, end);
}

// Turns a mask into shift and maximum, refusing one that reaches past the pixel or has holes. An
// empty mask is not an error: it yields max 0, which field_byte reads as an absent channel.
util::Result<BitField> bit_field(std::uint32_t mask, unsigned bit_count) {
    if (mask == 0) return BitField{};
    // Shifting a 32-bit value by 32 is undefined, hence the width test before the shift; a 32-bit
    // pixel has room for any mask anyway.
    if (bit_count < 32 && (mask >> bit_count) != 0) {
        return util::fail(
            util::format("BMP bit-field mask {} is wider than its {}-bit pixels", mask_text(mask), bit_count));
    }
    const auto shift = static_cast<unsigned>(std::countr_zero(mask));
    // Computed in 64 bits so that a mask with all 32 bits set gives 2^32 - 1 instead of an
    // undefined shift.
    const std::uint64_t max = (std::uint64_t{1} << std::popcount(mask)) - 1;
    // A run of ones moved down to bit 0 equals max. 0x03e0 has shift 5 and five bits, and 0x03e0
    // >> 5 is 31, so it passes; 0x0500 has two bits and max 3, but shifts down to 5, so it fails.
    if ((mask >> shift) != max) {
        return util::fail(util::format("BMP bit-field mask {} is not contiguous", mask_text(mask)));
    }
    return BitField{mask, shift, max};
}

// The field's value scaled from its own width to 8 bits, rounded to nearest.
std::uint8_t field_byte(std::uint32_t pixel, const BitField& field, std::uint8_t absent) {
    if (field.max == 0) return absent;
    const std::uint64_t value = (pixel & field.mask) >> field.shift;
    if (field.max == 255) return static_cast<std::uint8_t>(value);
    // Adding half the divisor before dividing rounds to nearest. A 5-bit 16 gives (16 * 510 + 31)
    // / 62 = 132, and 31 gives 255. The 64-bit value keeps the product from overflowing for wide
    // fields.
    return static_cast<std::uint8_t>((value * 510 + field.max) / (2 * field.max));
}

struct PixelFields {
    BitField red;
    BitField green;
    BitField blue;
    BitField alpha;  // absent unless the masks name one
};

// Without bit fields a 16-bit pixel is 5-5-5 and a 32-bit one 8-8-8 with an unused byte: neither has alpha,
// whatever an unused byte or a later header's masks hold.
util::Result<PixelFields> pixel_fields(const BitmapInfoHeader& info) {
    std::array<std::uint32_t, 4> masks = info.masks;
    if (!uses_bit_fields(info)) {
        masks = info.bit_count == 16 ? std::array<std::uint32_t, 4>{0x7c00, 0x03e0, 0x001f, 0}
                                     : std::array<std::uint32_t, 4>{0xff0000, 0xff00, 0xff, 0};
    }
    PixelFields fields;
    // Same order as the masks array: red, green, blue, alpha.
    BitField* targets[] = {&fields.red, &fields.green, &fields.blue, &fields.alpha};
    for (std::size_t i = 0; i < 4; ++i) {
        auto field = bit_field(masks[i], info.bit_count);
        if (!field) return util::fail(field.error());
        *targets[i] = *field;
    }
    return fields;
}

// The row readers depend on this list: read_palette_row needs widths that divide 8, and
// read_masked_row handles just 16 and 32.
bool is_supported_bit_count(std::uint16_t bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Pixels are packed from the high bits down. At 4 bits, x = 0 uses shift 4 and x = 1 shift 0; at 1
// bit, x = 0 uses shift 7. An index past the end of a short palette gives opaque black instead of
// reading outside it.
void read_palette_row(const std::uint8_t* row, std::uint32_t width, unsigned bits,
                      const std::vector<std::array<std::uint8_t, 4>>& palette, std::uint8_t* out) {
    constexpr std::array<std::uint8_t, 4> kBlack = {0, 0, 0, 255};
    const unsigned per_byte = 8 / bits;
    const unsigned index_mask = (1u << bits) - 1;
    for (std::uint32_t x = 0; x < width; ++x, out += 4) {
        const unsigned shift = 8 - bits * (x % per_byte + 1);
        const unsigned index = (row[x / per_byte] >> shift) & index_mask;
        const auto& colour = index < palette.size() ? palette[index] : kBlack;
        std::copy(colour.begin(), colour.end(), out);
    }
}

void read_bgr_row(const std::uint8_t* row, std::uint32_t width, std::uint8_t* out) {
    for (std::uint32_t x = 0; x < width; ++x, row += 3, out += 4) {
        // The file stores blue first, so the bytes are swapped into RGBA order.
        out[0] = row[2];
        out[1] = row[1];
        out[2] = row[0];
        out[3] = 255;
    }
}

void read_masked_row(const std::uint8_t* row, std::uint32_t width, unsigned bits, const PixelFields& fields,
                     std::uint8_t* out) {
    for (std::uint32_t x = 0; x < width; ++x, out += 4) {
        const std::uint8_t* at = row + std::size_t{x} * (bits / 8);
        // Assembled byte by byte as little-endian, which works on any host and at any alignment.
        // The upper two bytes are read only for 32-bit pixels, since a 16-bit row has none there.
        std::uint32_t pixel = at[0] | (std::uint32_t{at[1]} << 8);
        if (bits == 32) pixel |= (std::uint32_t{at[2]} << 16) | (std::uint32_t{at[3]} << 24);
        out[0] = field_byte(pixel, fields.red, 0);
        out[1] = field_byte(pixel, fields.green, 0);
        out[2] = field_byte(pixel, fields.blue, 0);
        // A missing colour channel reads as 0, but missing alpha must read as 255 or the image
        // would be fully transparent.
        out[3] = field_byte(pixel, fields.alpha, 255);
    }
}

CodecResult decode_bmp_uncompressed(std::span<const std::uint8_t> bytes, const BmpHeaders& headers) {
    const BitmapInfoHeader& info = headers.info;
    const unsigned bits = info.bit_count;
    if (!is_supported_bit_count(info.bit_count)) return util::fail(util::format("unsupported BMP bit count {}", bits));
    if (info.compression != kUncompressed && bits != 16 && bits != 32) {
        return util::fail(util::format("BMP bit fields need 16 or 32 bits a pixel, not {}", bits));
    }
    // Stays empty for palette and 24-bit images, whose row readers do not use it.
    PixelFields fields;
    if (bits == 16 || bits == 32) {
        auto read = pixel_fields(info);
        if (!read) return util::fail(read.error());
        fields = *read;
    }
    const auto palette = read_bmp_palette(bytes, headers);

    const std::uint32_t width = headers.width;
    const std::uint32_t height = headers.height;
    // Rows are padded to a multiple of four bytes. Five pixels at 24 bits are 120 bits, so (120 +
    // 31) / 32 * 4 gives 16 bytes, of which 15 hold pixels. The 64-bit type keeps width times bits
    // from wrapping.
    const std::uint64_t stride = (std::uint64_t{width} * bits + 31) / 32 * 4;
    // The last row may lack its padding: some writers leave it out, and no pixel lies there.
    const std::uint64_t needed = std::uint64_t{headers.pixel_offset} + stride * (height - 1) +
                                 (std::uint64_t{width} * bits + 7) / 8;
    // This one check covers the pointer arithmetic and reads of the whole row loop, so it must
    // stay ahead of it and agree with the stride used there.
    if (needed > bytes.size()) return util::fail(std::string("BMP pixel data is truncated"));

    RgbaImage image{allocate_rgba(width, height), width, height};
    for (std::uint32_t stored = 0; stored < height; ++stored) {
        const std::uint8_t* row = bytes.data() + headers.pixel_offset + stride * stored;
        // Rows are normally stored bottom first: with height 3, stored row 0 becomes output row 2.
        const std::uint32_t y = headers.top_down ? stored : height - 1 - stored;
        std::uint8_t* out = image.rgba.data() + std::size_t{y} * width * 4;
        if (bits <= 8) {
            read_palette_row(row, width, bits, palette, out);
        } else if (bits == 24) {
            read_bgr_row(row, width, out);
        } else {
            read_masked_row(row, width, bits, fields, out);
        }
    }
    return image;
}

}  // namespace

// Fills in sizes, row direction, masks and palette position without needing the pixel data. It
// does not compare the pixel offset with the header end or the file length; decode_bmp_rgba does
// that before decoding.
util::Result<BmpHeaders> read_bmp_headers(std::span<const std::uint8_t> head) {
    if (!starts_with_bytes(head, "BM")) return util::fail(std::string("not a BMP file"));
    const auto pixel_offset = read_le32(head, 10);
    if (!pixel_offset) return util::fail(std::string("BMP header is truncated"));
    auto info = read_bitmap_info_header(head.subspan(std::min(head.size(), kFileHeaderSize)));
    if (!info) return util::fail(info.error());
    // INT32_MIN has no positive counterpart in 32 bits, so the negation below would overflow.
    if (info->width < 0 || info->height == INT32_MIN) return util::fail(std::string("BMP has an invalid size"));

    BmpHeaders headers;
    headers.pixel_offset = *pixel_offset;
    headers.width = static_cast<std::uint32_t>(info->width);
    // A negative height marks rows stored from the top down; its magnitude is the real height.
    headers.top_down = info->height < 0;
    headers.height = static_cast<std::uint32_t>(headers.top_down ? -info->height : info->height);
    const std::size_t masks_at = kFileHeaderSize + info->header_size;
    const std::size_t mask_count = masks_after_header(*info);
    for (std::size_t i = 0; i < mask_count; ++i) {
        const auto mask = read_le32(head, masks_at + i * 4);
        if (!mask) return util::fail(std::string("BMP header is truncated"));
        info->masks[i] = *mask;
    }
    headers.palette_at = static_cast<std::uint32_t>(masks_at + mask_count * 4);
    // Copied only after the loop above, so that masks stored behind the header are included.
    headers.info = *info;
    return headers;
}

// Entries come back as opaque RGBA. The length is the smallest of what the bit depth can address,
// what the header declares and what fits before the pixels, so callers must check an index against
// size().
std::vector<std::array<std::uint8_t, 4>> read_bmp_palette(std::span<const std::uint8_t> bytes,
                                                          const BmpHeaders& headers) {
    const BitmapInfoHeader& info = headers.info;
    // Besides skipping palettes that are not used for decoding, this keeps the shift below in
    // range.
    if (info.bit_count > 8) return {};
    // OS/2 core headers store RGB triples and no count: the gap before the pixels tells how many there are.
    const std::size_t entry_size = info.header_size == kCoreHeaderSize ? 3 : 4;
    const std::uint32_t full = 1u << info.bit_count;
    // A count of 0 stands for a full palette: 256 entries at 8 bits, 16 at 4 bits. Larger counts
    // are cut to that, as no index could reach the rest.
    const std::uint32_t declared = info.colors_used == 0 ? full : std::min(info.colors_used, full);
    const std::size_t end = std::min<std::size_t>(headers.pixel_offset, bytes.size());
    // A 4-bit core header file has its palette at 26; with pixels at 74 there is room for (74 -
    // 26) / 3 = 16 entries. If the pixels start at or before the palette, the result is empty.
    const std::size_t room = end > headers.palette_at ? (end - headers.palette_at) / entry_size : 0;

    std::vector<std::array<std::uint8_t, 4>> palette(std::min<std::size_t>(declared, room));
    const std::uint8_t* entry = bytes.data() + headers.palette_at;
    for (auto& colour : palette) {
        // Stored as blue, green, red. The fourth byte of a longer entry is ignored, not taken as
        // alpha.
        colour = {entry[2], entry[1], entry[0], 255};
        entry += entry_size;
    }
    return palette;
}

CodecResult decode_bmp_rgba(std::span<const std::uint8_t> bytes) {
    auto headers = read_bmp_headers(bytes);
    if (!headers) return util::fail(headers.error());
    // Must come before either decoder runs, since both allocate four bytes per pixel from sizes
    // the file states.
    if (auto fits = check_decode_limit(headers->width, headers->height, 4); !fits) return util::fail(fits.error());
    if (headers->pixel_offset < headers->palette_at) {
        return util::fail(std::string("BMP pixel data offset lies inside its headers"));
    }
    if (headers->pixel_offset > bytes.size()) return util::fail(std::string("BMP pixel data is truncated"));

    const std::uint32_t compression = headers->info.compression;
    // Taken before the bit-field test, as the run-length reader does its own check of bit count
    // against compression.
    if (compression == kRle8 || compression == kRle4) return decode_bmp_rle_rgba(bytes, *headers);
    if (compression != kUncompressed && !uses_bit_fields(headers->info)) {
        return util::fail(util::format("unsupported BMP compression {}", compression));
    }
    return decode_bmp_uncompressed(bytes, *headers);
}

}  // namespace jobs::image_formats::detail
