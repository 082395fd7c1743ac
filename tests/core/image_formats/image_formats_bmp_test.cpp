// The BMP reader against files laid out as other writers lay them out: every header version, both row orders,
// palettes of any length, a palette or a gap before true-colour pixels, and bit-field masks of uncommon widths;
// the header-only size read agrees with the decode on each. Expected pixels are worked out by hand.
#include <gtest/gtest.h>

#include "image_formats/image_formats.hpp"
#include "platform/tool_runner.hpp"
#include "storage/image_encode.hpp"
#include "support/image_fixtures.hpp"

namespace {

namespace fmt = jobs::image_formats;
using fixtures::Bytes;
using fixtures::BmpLayout;

// A 3x2 picture: red, green, blue over white, black, grey.
const Bytes kTopRow = {0, 0, 255, 0, 255, 0, 255, 0, 0};  // stored as blue, green, red
const Bytes kBottomRow = {255, 255, 255, 0, 0, 0, 128, 128, 128};
const Bytes kPicture = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                        255, 255, 255, 255, 0, 0, 0, 255, 128, 128, 128, 255};

BmpLayout picture(std::uint32_t header_size, bool top_down) {
    BmpLayout layout;
    layout.header_size = header_size;
    layout.width = 3;
    layout.height = top_down ? -2 : 2;
    layout.rows = top_down ? std::vector<Bytes>{kTopRow, kBottomRow} : std::vector<Bytes>{kBottomRow, kTopRow};
    return layout;
}

// An 8-bit palette of `count` distinct colours.
std::vector<std::uint8_t> palette_of(std::uint32_t count) {
    std::vector<std::uint8_t> rgb;
    for (std::uint32_t i = 0; i < count; ++i) {
        rgb.insert(rgb.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                               static_cast<std::uint8_t>(i / 2)});
    }
    return rgb;
}

Bytes colour_of(std::uint32_t index) {
    return {static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(255 - index),
            static_cast<std::uint8_t>(index / 2), 255};
}

struct Case {
    std::string what;
    Bytes file;
    std::uint32_t width;
    std::uint32_t height;
    Bytes expected;
};

std::vector<Case> layouts() {
    std::vector<Case> cases;
    for (const std::uint32_t size : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u}) {
        cases.push_back({"bottom-up, header of " + std::to_string(size), fixtures::bmp_file(picture(size, false)),
                         3, 2, kPicture});
        // The core header's sides are unsigned: it has no top-down form.
        if (size == 12) continue;
        cases.push_back({"top-down, header of " + std::to_string(size), fixtures::bmp_file(picture(size, true)),
                         3, 2, kPicture});
    }

    // Palettes of every bit count and length; an index past a short palette is black.
    for (const std::uint32_t count : {2u, 16u, 200u, 256u}) {
        BmpLayout layout;
        layout.width = 4;
        layout.height = 1;
        layout.bits = count == 2 ? 1 : count == 16 ? 4 : 8;
        layout.colors_used = count == 256 ? 0 : count;  // 0 means every colour of the bit count
        layout.palette_rgb = palette_of(count);
        const std::uint32_t last = count - 1;
        Bytes expected;
        for (const std::uint32_t i : {last, 0u, 1u, last}) {
            const Bytes colour = colour_of(i);
            expected.insert(expected.end(), colour.begin(), colour.end());
        }
        if (layout.bits == 1) layout.rows = {{0b1011'0000}};
        if (layout.bits == 4) layout.rows = {{0xf0, 0x1f}};
        if (layout.bits == 8) {
            layout.rows = {{static_cast<std::uint8_t>(last), 0, 1, 250}};
            if (count == 200) std::copy_n(Bytes{0, 0, 0, 255}.begin(), 4, expected.end() - 4);
            if (count == 256) std::copy_n(colour_of(250).begin(), 4, expected.end() - 4);
        }
        const std::string what = std::to_string(layout.bits) + "-bit palette of " + std::to_string(count);
        cases.push_back({what, fixtures::bmp_file(layout), 4, 1, expected});
    }
    BmpLayout two_bit;
    two_bit.width = 4;
    two_bit.height = 1;
    two_bit.bits = 2;
    two_bit.palette_rgb = palette_of(4);
    two_bit.rows = {{0b11'00'01'10}};
    Bytes two_bit_expected;
    for (const std::uint32_t i : {3u, 0u, 1u, 2u}) {
        const Bytes colour = colour_of(i);
        two_bit_expected.insert(two_bit_expected.end(), colour.begin(), colour.end());
    }
    cases.push_back({"2-bit palette", fixtures::bmp_file(two_bit), 4, 1, two_bit_expected});

    // An OS/2 core header says nothing of its palette's length: the pixel offset tells it.
    BmpLayout os2 = picture(12, false);
    os2.bits = 8;
    os2.palette_rgb = {0, 0, 0, 255, 0, 0, 255, 255, 255};
    os2.width = 2;
    os2.rows = {{0, 2}, {2, 1}};
    cases.push_back({"OS/2 palette of three colours", fixtures::bmp_file(os2), 2, 2,
                     {255, 255, 255, 255, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255}});

    // True colour after a palette it does not use and a gap that only the pixel offset skips.
    BmpLayout padded = picture(40, false);
    padded.colors_used = 2;
    padded.palette_rgb = {1, 2, 3, 4, 5, 6};
    padded.gap = 6;
    cases.push_back({"24-bit with a palette and a gap", fixtures::bmp_file(padded), 3, 2, kPicture});
    return cases;
}

struct MaskCase {
    std::string what;
    std::uint32_t header_size;
    std::uint16_t bits;
    std::uint32_t compression;
    std::vector<std::uint32_t> masks;
    std::vector<std::uint32_t> pixels;  // three, packed little-endian in `bits`
    Bytes expected;
};

// Expected bytes are each field's value times 255 over its largest value, rounded.
const std::vector<MaskCase> kMaskCases = {
    // Without bit fields 16 bits are 5-5-5 and the top bit is unused. 16/31 -> 132, 8/31 -> 66, 1/31 -> 8.
    {"16-bit 5-5-5", 40, 16, 0, {}, {0x7c00, 0x83e0, 0x4101}, {255, 0, 0, 255, 0, 255, 0, 255, 132, 66, 8, 255}},
    // Masks after a 40-byte header. 32/63 -> 130.
    {"16-bit 5-6-5", 40, 16, 3, {0xf800, 0x07e0, 0x001f}, {0xf800, 0x07e0, 0x841f},
     {255, 0, 0, 255, 0, 255, 0, 255, 132, 130, 255, 255}},
    // A version 4 header. 512/1023 -> 128, 300/1023 -> 75; alpha 3, 1, 2 of 3 -> 255, 85, 170.
    {"32-bit 10-10-10-2", 108, 32, 3, {0x3ff00000, 0x000ffc00, 0x000003ff, 0xc0000000},
     {0xfff00000, 0x6004b000, 0x800003ff}, {255, 0, 0, 255, 128, 75, 0, 85, 0, 0, 255, 170}},
    // A version 3 header without an alpha mask: opaque. 1024/2047 -> 128, 512/1023 -> 128.
    {"32-bit 11-11-10", 56, 32, 3, {0xffe00000, 0x001ffc00, 0x000003ff, 0}, {0xffe00000, 0x80100200, 0x001ffc00},
     {255, 0, 0, 255, 128, 128, 128, 255, 0, 255, 0, 255}},
    // Odd widths, a one-bit field and alpha below the colours. 64/127 -> 129, 100/127 -> 201.
    {"32-bit 7-1-8-7", 56, 32, 3, {0xfe000000, 0x01000000, 0x00ff0000, 0x0000fe00},
     {0x8112fe00, 0xc8000000, 0x00000000}, {129, 255, 0x12, 255, 201, 0, 0, 0, 0, 0, 0, 0}},
    // The 40-byte header's own variant with an alpha mask.
    {"32-bit with alpha bit fields", 40, 32, 6, {0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000},
     {0x281e140a, 0xff000000, 0x00ffffff}, {10, 20, 30, 40, 0, 0, 0, 255, 255, 255, 255, 0}},
    // Without bit fields the fourth byte is unused, whatever masks a later header carries: opaque.
    {"32-bit without bit fields", 124, 32, 0, {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000},
     {0x80ff8000, 0x00000000, 0x7f0000ff}, {255, 128, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255}},
};

std::vector<Case> bit_fields() {
    std::vector<Case> cases;
    for (const MaskCase& c : kMaskCases) {
        BmpLayout layout;
        layout.header_size = c.header_size;
        layout.width = 3;
        layout.height = 1;
        layout.bits = c.bits;
        layout.compression = c.compression;
        layout.masks = c.masks;
        Bytes row;
        for (const std::uint32_t pixel : c.pixels) {
            if (c.bits == 16) fixtures::append_le16(row, static_cast<std::uint16_t>(pixel));
            if (c.bits == 32) fixtures::append_le32(row, pixel);
        }
        layout.rows = {row};
        cases.push_back({c.what, fixtures::bmp_file(layout), 3, 1, c.expected});
    }
    return cases;
}

void expect_decodes(const Case& c, const fixtures::TempFolder& folder) {
    auto image = fmt::decode_with_codec_library(c.file, c.file.size(), fmt::RasterFormat::Bmp);
    ASSERT_TRUE(image) << c.what << ": " << image.error();
    EXPECT_EQ(image->width, c.width) << c.what;
    EXPECT_EQ(image->height, c.height) << c.what;
    EXPECT_EQ(fixtures::to_bytes(image->rgba), c.expected) << c.what;
    EXPECT_EQ(fmt::image_dimensions(folder.write("a.bmp", c.file)), (fmt::ImageDimensions{image->width, image->height}))
        << c.what;
}

TEST(ImageFormatsBmp, EveryHeaderVersionRowOrderAndPalette) {
    fixtures::TempFolder folder;
    for (const Case& c : layouts()) expect_decodes(c, folder);
}

TEST(ImageFormatsBmp, BitFieldMasksOfAnyWidth) {
    fixtures::TempFolder folder;
    for (const Case& c : bit_fields()) expect_decodes(c, folder);
}

// ImageMagick's BMP writer in each of its forms, read by us and by ImageMagick itself: no channel differs by more
// than the rounding of 5- and 6-bit fields to 8 bits. ImageMagick 6 reads a 4-bit field by shifting it (15 becomes
// 240, not 255), so that form is held to the source within one 4-bit step instead.
TEST(ImageFormatsBmp, AgreesWithImageMagickOnTheFilesItWrites) {
    namespace runner = platform::tool_runner;
    if (!runner::find_tool("convert")) GTEST_SKIP() << "convert is not installed (scripts/setup installs it)";
    fixtures::TempFolder folder;
    const Bytes pixels = fixtures::pattern_rgba(7, 5);
    const auto source = folder.write("in.png", *storage::image_encode::encode_png(pixels, 7, 5));
    const auto convert = [&](std::vector<std::string> arguments) {
        runner::Invocation invocation{"convert", std::move(arguments)};
        auto outcome = runner::run(invocation);
        ASSERT_TRUE(outcome && outcome->succeeded()) << (outcome ? outcome->errors : outcome.error());
    };
    struct Variant {
        std::vector<std::string> options;
        std::string kind;
        std::size_t source_tolerance = 0;  // 0: compared with ImageMagick's own reading
    };
    const std::vector<Variant> variants = {
        {{}, "BMP2"},                                          // OS/2 core header, 24 bits
        {{"-alpha", "off", "-colors", "5"}, "BMP2"},           // OS/2 core header, 4-bit palette of triples
        {{}, "BMP3"},                                          // 40-byte header, 24 bits
        {{"-alpha", "off", "-colors", "16"}, "BMP3"},          // 4-bit palette
        {{"-alpha", "off", "-monochrome"}, "BMP3"},            // 1 bit
        {{}, "BMP"},                                           // 124-byte header, 32 bits with alpha
        {{"-alpha", "off", "-define", "bmp:subtype=RGB565"}, "BMP"},
        {{"-define", "bmp:subtype=ARGB4444"}, "BMP", 17},
    };
    for (std::size_t i = 0; i < variants.size(); ++i) {
        const Variant& variant = variants[i];
        // A false positive of GCC 12's optimiser in the inlined libstdc++ copy: the sizes are exact.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
        const auto bmp = folder.path() / ("v" + std::to_string(i) + ".bmp");
        const auto raw = folder.path() / ("v" + std::to_string(i) + ".rgba");
#pragma GCC diagnostic pop
        std::vector<std::string> arguments = {source.string()};
        arguments.insert(arguments.end(), variant.options.begin(), variant.options.end());
        arguments.push_back(variant.kind + ":" + bmp.string());
        convert(arguments);
        convert({bmp.string(), "-depth", "8", "RGBA:" + raw.string()});

        const std::string what = variant.kind + " " + std::to_string(i);
        const Bytes file = fixtures::read_file(bmp);
        auto image = fmt::decode_with_codec_library(file, file.size(), fmt::RasterFormat::Bmp);
        ASSERT_TRUE(image) << what << ": " << image.error();
        const Bytes decoded = fixtures::to_bytes(image->rgba);
        if (variant.source_tolerance == 0) {
            EXPECT_LE(fixtures::max_difference(decoded, fixtures::read_file(raw)), 1u) << what;
        } else {
            EXPECT_LE(fixtures::max_difference(decoded, pixels), variant.source_tolerance) << what;
        }
        EXPECT_EQ(fmt::image_dimensions(bmp), (fmt::ImageDimensions{7, 5})) << what;
    }
}

TEST(ImageFormatsBmp, RefusalsNameTheirCause) {
    BmpLayout masked;
    masked.width = 1;
    masked.height = 1;
    masked.bits = 16;
    masked.compression = 3;
    masked.rows = {{0, 0}};
    BmpLayout gapped = masked;
    gapped.masks = {0xf00f, 0x00f0, 0};
    BmpLayout wide = masked;
    wide.masks = {0x1f0000, 0x00f0, 0x000f};
    BmpLayout odd_header = picture(40, false);
    odd_header.header_size = 100;
    BmpLayout jpeg = picture(40, false);
    jpeg.compression = 4;
    BmpLayout huffman = picture(64, false);
    huffman.compression = 3;
    BmpLayout fields_at_24 = picture(40, false);
    fields_at_24.compression = 3;
    fields_at_24.masks = {0xff0000, 0xff00, 0xff};
    BmpLayout negative_width = picture(40, false);
    negative_width.width = -3;

    Bytes truncated = fixtures::bmp_file(picture(40, false));
    truncated.resize(truncated.size() - 4);
    Bytes offset_in_header = fixtures::bmp_file(picture(40, false));
    offset_in_header[10] = 20;

    const std::vector<std::pair<Bytes, std::string>> cases = {
        {fixtures::bmp_file(gapped), "BMP bit-field mask 0xf00f is not contiguous"},
        {fixtures::bmp_file(wide), "BMP bit-field mask 0x1f0000 is wider than its 16-bit pixels"},
        {fixtures::bmp_file(odd_header), "unsupported bitmap header size 100"},
        {fixtures::bmp_file(jpeg), "unsupported BMP compression 4"},
        {fixtures::bmp_file(huffman), "unsupported BMP compression 3"},
        {fixtures::bmp_file(fields_at_24), "BMP bit fields need 16 or 32 bits a pixel, not 24"},
        {fixtures::bmp_file(negative_width), "BMP has an invalid size"},
        {truncated, "BMP pixel data is truncated"},
        {offset_in_header, "BMP pixel data offset lies inside its headers"},
    };
    for (const auto& [file, cause] : cases) {
        auto image = fmt::decode_with_codec_library(file, file.size(), fmt::RasterFormat::Bmp);
        ASSERT_FALSE(image) << cause;
        EXPECT_EQ(image.error(), "failed to decode BMP: " + cause);
    }
}

}  // namespace
