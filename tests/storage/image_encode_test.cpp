/*
 * Encodes a 4x3 image as PNG, JPEG and WebP and checks only the first bytes of each result, not
 * the pixels. It then checks that buffers whose length does not fit the given size are refused.
 */
#include "storage/image_encode.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using storage::image_encode::Bytes;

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

TEST(ImageEncode, MismatchedBuffersAreRefusedBeforeReading) {
    // One byte short of the 48 that 4x3 RGBA needs. For the JPEG encoder, which takes RGB, the
    // same 47 bytes are too many, as it needs 36.
    const std::vector<std::uint8_t> short_rgba(4 * 3 * 4 - 1, 0);
    EXPECT_FALSE(storage::image_encode::encode_png(short_rgba, 4, 3));
    EXPECT_FALSE(storage::image_encode::encode_webp_lossless(short_rgba, 4, 3));
    EXPECT_FALSE(storage::image_encode::encode_jpeg_rgb(short_rgba, 4, 3, 80));
    // A zero size is refused although the empty buffer matches it.
    EXPECT_FALSE(storage::image_encode::encode_png({}, 0, 0));
}

}  // namespace
