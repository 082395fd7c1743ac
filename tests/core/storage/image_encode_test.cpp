/*
 * Checks the image encoders by handing them small pixel buffers built in memory and looking at the
 * bytes that come out. The tests go from file signatures and refused buffer sizes to byte equality
 * between the RGBA and RGB JPEG paths, then to PNG written to a C stream and decoded back through
 * jobs::image_formats. Each test builds its own input, so their order does not matter. Results are
 * tested for success before they are dereferenced, since a failed one holds an error instead of
 * bytes.
 */
#include "storage/image_encode.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "image_formats/image_formats.hpp"

namespace {

using storage::image_encode::Bytes;

// The size test comes first because std::equal reads as many bytes as the prefix has, which would
// run past a shorter output.
bool starts_with(const Bytes& bytes, std::initializer_list<std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

TEST(ImageEncode, EachEncoderWritesItsSignature) {
    const std::vector<std::uint8_t> rgba(4 * 3 * 4, 200);
    const std::vector<std::uint8_t> rgb(4 * 3 * 3, 90);

    auto png = storage::image_encode::encode_png(rgba, 4, 3);
    ASSERT_TRUE(png) << png.error();
    EXPECT_TRUE(starts_with(*png, {0x89, 'P', 'N', 'G'}));

    auto jpeg = storage::image_encode::encode_jpeg_rgb(rgb, 4, 3, 82);
    ASSERT_TRUE(jpeg) << jpeg.error();
    EXPECT_TRUE(starts_with(*jpeg, {0xFF, 0xD8, 0xFF}));

    auto webp = storage::image_encode::encode_webp_lossless(rgba, 4, 3);
    ASSERT_TRUE(webp) << webp.error();
    EXPECT_TRUE(starts_with(*webp, {'R', 'I', 'F', 'F'}));
}

// A 4 × 3 RGBA image needs 48 bytes and gets 47. As RGB the same image needs 36, so there the 47
// bytes are too many: a surplus is refused like a shortfall.
TEST(ImageEncode, MismatchedBuffersAreRefusedBeforeReading) {
    const std::vector<std::uint8_t> short_rgba(4 * 3 * 4 - 1, 0);
    EXPECT_FALSE(storage::image_encode::encode_png(short_rgba, 4, 3));
    EXPECT_FALSE(storage::image_encode::encode_webp_lossless(short_rgba, 4, 3));
    EXPECT_FALSE(storage::image_encode::encode_jpeg_rgb(short_rgba, 4, 3, 80));
    // An empty buffer does match 0 × 0 × 4 bytes, so a length check alone would pass it; zero
    // dimensions have to be refused for themselves.
    EXPECT_FALSE(storage::image_encode::encode_png({}, 0, 0));
}

}  // namespace

namespace {

TEST(ImageEncode, JpegOfRgbaIgnoresAlphaLikeAnRgbCopy) {
    std::vector<std::uint8_t> rgba;
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < 6 * 5; ++i) {
        const std::uint8_t r = static_cast<std::uint8_t>(i * 7), g = static_cast<std::uint8_t>(i * 3),
                           b = static_cast<std::uint8_t>(255 - i);
        // Alpha runs from 0 to 29 over the pixels, so blending or scaling by it would make the two
        // JPEGs differ.
        rgba.insert(rgba.end(), {r, g, b, static_cast<std::uint8_t>(i)});
        rgb.insert(rgb.end(), {r, g, b});
    }
    auto from_rgba = storage::image_encode::encode_jpeg_rgba(rgba, 6, 5, 72);
    auto from_rgb = storage::image_encode::encode_jpeg_rgb(rgb, 6, 5, 72);
    ASSERT_TRUE(from_rgba) << from_rgba.error();
    ASSERT_TRUE(from_rgb) << from_rgb.error();
    EXPECT_EQ(*from_rgba, *from_rgb);
}

TEST(ImageEncode, PngStreamWriteErrorsSurfaceByCloseAtTheLatest) {
    // /dev/full fails every write with ENOSPC; the stream's buffer may hold the bytes until fclose.
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    const std::vector<std::uint8_t> rgba(64 * 64 * 4, 7);
    auto written = storage::image_encode::write_png_to_stream(full, rgba, 64, 64);
    // Closed even after a failed write, and the result kept, because an error in flushing the last
    // buffered bytes is reported only here.
    const int closed = std::fclose(full);
    EXPECT_TRUE(!written || closed != 0);
}

// The fast filter and compression settings must still give a PNG that reads back to the very pixels, for
// rows of every kind the Sub filter meets: smooth, noisy, with alpha; and the stream writer the same bytes.
TEST(ImageEncode, PngReadsBackToItsPixelsAndTheStreamGetsTheSameBytes) {
    constexpr std::uint32_t width = 97, height = 61;
    std::mt19937 random(3);
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Rows 0, 3, 6 and so on get random red and green; the others are gradients that stay
            // within a byte, x * 2 ending at 192 and y * 4 at 240.
            const bool noisy = y % 3 == 0;
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(noisy ? random() : x * 2),
                                     static_cast<std::uint8_t>(noisy ? random() : y * 4),
                                     static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(255 - x)});
        }
    }
    const auto png = storage::image_encode::encode_png(rgba, width, height);
    ASSERT_TRUE(png) << png.error();
    const auto decoded = jobs::image_formats::decode_image_bytes_with_path_hint(*png, "round-trip.png", "image/png",
                                                                                std::nullopt);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, width);
    EXPECT_EQ(decoded->height, height);
    EXPECT_TRUE(std::equal(rgba.begin(), rgba.end(), decoded->rgba.begin(), decoded->rgba.end()));

    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(storage::image_encode::write_png_to_stream(stream, rgba, width, height));
    std::rewind(stream);
    // One byte of room beyond the expected size: a stream that is too long then gives a longer
    // vector and fails the comparison, rather than being cut to a match.
    Bytes written(png->size() + 1);
    written.resize(std::fread(written.data(), 1, written.size(), stream));
    std::fclose(stream);
    EXPECT_EQ(written, *png);
}

}  // namespace
