// PNG decoding: every colour type and transform to straight RGBA8, pixels as stored (no gamma), interlacing.
#include <gtest/gtest.h>

#include "image_formats/image_formats.hpp"
#include "support/image_fixtures.hpp"

namespace {

namespace fmt = jobs::image_formats;
using fixtures::Bytes;

// Decodes PNG files built in memory and compares the result byte for byte with the expected RGBA.
// Tests describe an image as a layout of header fields, optional chunks and raw rows, have the
// fixtures turn it into a file, and pass that to decode_png(), which also checks size and label. A
// decoding error is recorded there and yields an empty buffer, so the caller's comparison fails as
// well and the remaining cases still run. The broken-file test calls the codec directly, because
// it expects an error.
Bytes decode_png(const Bytes& file, std::uint32_t width, std::uint32_t height) {
    auto image = fmt::decode_with_codec_library(file, file.size(), fmt::RasterFormat::Png);
    EXPECT_TRUE(image) << (image ? "" : image.error());
    if (!image) return {};
    EXPECT_EQ(image->width, width);
    EXPECT_EQ(image->height, height);
    EXPECT_EQ(image->format_label, "PNG");
    return fixtures::to_bytes(image->rgba);
}

TEST(ImageFormatsPng, ColourTypesAndTransformsGiveStraightRgba) {
    struct Case {
        const char* what;
        fixtures::PngLayout layout;
        Bytes expected;
    };
    std::vector<Case> cases;
    {
        fixtures::PngLayout layout{3, 1, 8, 3};
        layout.palette = {255, 0, 0, 0, 255, 0, 0, 0, 255};
        layout.transparency = {128, 0};  // entries past the list stay opaque
        // Indexes 0, 1 and 2 take alpha 128, 0 and the default 255. Green stays 255 under alpha 0,
        // which shows that colours are not premultiplied.
        layout.rows = {{0, 1, 2}};
        cases.push_back({"palette with tRNS", layout, {255, 0, 0, 128, 0, 255, 0, 0, 0, 0, 255, 255}});
    }
    {
        fixtures::PngLayout layout{4, 1, 2, 3};
        layout.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
        // Pixels are packed from the high bits down: 00, 01, 10, 11 select entries 0 to 3.
        layout.rows = {{0b00011011}};
        cases.push_back(
            {"2-bit palette", layout, {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255}});
    }
    {
        fixtures::PngLayout layout{3, 1, 8, 0};
        // For grey images the chunk names one two-byte sample, high byte first: 7 here. The
        // matching pixel gets alpha 0 and keeps its grey value.
        layout.transparency = {0, 7};
        layout.rows = {{0, 7, 200}};
        cases.push_back({"grey with tRNS", layout, {0, 0, 0, 255, 7, 7, 7, 0, 200, 200, 200, 255}});
    }
    {
        fixtures::PngLayout layout{8, 1, 1, 0};
        // Set bits must widen to 255, not 1; the first and third pixels are white.
        layout.rows = {{0b10100000}};
        cases.push_back({"1-bit grey", layout, {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255,
                                              0,   0,   0,   255, 0, 0, 0, 255, 0,   0,   0,   255, 0, 0, 0, 255}});
    }
    {
        fixtures::PngLayout layout{2, 1, 8, 4};
        layout.rows = {{90, 10, 250, 255}};
        cases.push_back({"grey and alpha", layout, {90, 90, 90, 10, 250, 250, 250, 255}});
    }
    {
        fixtures::PngLayout layout{2, 1, 8, 2};
        // Three two-byte samples name the colour 1, 2, 3. A pixel turns transparent when all three
        // match.
        layout.transparency = {0, 1, 0, 2, 0, 3};
        layout.rows = {{1, 2, 3, 4, 5, 6}};
        cases.push_back({"RGB with tRNS", layout, {1, 2, 3, 0, 4, 5, 6, 255}});
    }
    {
        // 16-bit samples of the form v * 257 reduce to v exactly.
        fixtures::PngLayout layout{2, 1, 16, 6};
        // 0x1212 is 0x12 * 257, so it comes out as 0x12. The second pixel keeps its colour under
        // alpha 0.
        layout.rows = {{0x12, 0x12, 0xab, 0xab, 0x00, 0x00, 0xff, 0xff, 0x01, 0x01, 0x02, 0x02, 0x80, 0x80, 0x00, 0x00}};
        cases.push_back({"16-bit RGBA", layout, {0x12, 0xab, 0x00, 0xff, 0x01, 0x02, 0x80, 0x00}});
    }
    {
        // PNG stores gamma times 100000, and the chunk's last four bytes, 0x000186a0, are 100000.
        fixtures::PngLayout layout{2, 1, 8, 6};
        // A gAMA of 1.0 would brighten every mid-tone if applied; stored pixels must come out as stored.
        layout.extra_chunk_type_and_data = {'g', 'A', 'M', 'A', 0x00, 0x01, 0x86, 0xa0};
        layout.rows = {{100, 50, 25, 128, 1, 2, 3, 4}};
        cases.push_back({"gAMA is ignored", layout, {100, 50, 25, 128, 1, 2, 3, 4}});
    }
    for (const auto& c : cases) {
        EXPECT_EQ(decode_png(fixtures::png_file(c.layout), c.layout.width, c.layout.height), c.expected) << c.what;
    }
}

TEST(ImageFormatsPng, InterlacedEqualsProgressive) {
    // Neither 11 nor 9 is a multiple of 8, the interlacing grid, so the passes also meet
    // incomplete blocks at the right and bottom edges.
    const std::uint32_t width = 11;
    const std::uint32_t height = 9;
    const Bytes rgba = fixtures::pattern_rgba(width, height);
    fixtures::PngLayout layout{width, height, 8, 6};
    for (std::uint32_t y = 0; y < height; ++y) {
        layout.rows.emplace_back(rgba.begin() + y * width * 4, rgba.begin() + (y + 1) * width * 4);
    }
    // Just this flag differs between the two files, so both have to decode to the same source
    // pixels.
    layout.interlaced = true;
    EXPECT_EQ(decode_png(fixtures::png_file(layout), width, height), rgba);
    layout.interlaced = false;
    EXPECT_EQ(decode_png(fixtures::png_file(layout), width, height), rgba);
}

TEST(ImageFormatsPng, CompressedTextChunksAreSkippedAndThePixelsStillRead) {
    // An 8 × 8 image behind twenty iTXt chunks of 100 MB inflated each (about 2 MB of file); what skipping them
    // saves is measured by bench_decode_resize.
    const Bytes rgba = fixtures::pattern_rgba(8, 8);
    fixtures::PngLayout layout{8, 8, 8, 6};
    for (std::uint32_t y = 0; y < 8; ++y) layout.rows.emplace_back(rgba.begin() + y * 32, rgba.begin() + (y + 1) * 32);
    const Bytes file = fixtures::png_with_inflating_text(layout, 20, 100u << 20);
    // Checks the fixture itself: about 2 GB of inflated text must still be stored compressed, in
    // under 3 MiB.
    EXPECT_LT(file.size(), 3u << 20);
    EXPECT_EQ(decode_png(file, 8, 8), rgba);
}

TEST(ImageFormatsPng, BrokenFilesFailWithTheRouteMessage) {
    fixtures::PngLayout layout{2, 2, 8, 6};
    layout.rows = {Bytes(8, 1), Bytes(8, 2)};
    Bytes file = fixtures::png_file(layout);
    // The signature, chunk length and chunk type fill bytes 0 to 15 and the width 16 to 19, so
    // byte 20 is the top byte of the height.
    file[20] ^= 0x40;  // inside IHDR: its CRC no longer matches
    auto result = fmt::decode_with_codec_library(file, file.size(), fmt::RasterFormat::Png);
    ASSERT_FALSE(result);
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test;
    // the codec's own wording after it is left open.
    EXPECT_EQ(result.error().rfind("failed to decode PNG: ", 0), 0u) << result.error();
}

}  // namespace
