// PNG decoding for the icon and clipboard images: a round trip with the encoder, the committed icon, and refusals.
#include "platform/png_rgba.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "storage/image_encode.hpp"
#include "support/files.hpp"

namespace {

// Encodes a small RGBA buffer, decodes it again and expects the same bytes, then decodes the
// committed icon and checks its size. Both results are asserted before use, since a failed decode
// carries an error text instead of an image.
TEST(PngRgba, DecodesWhatTheEncoderWroteAndTheCommittedIcon) {
    std::vector<std::uint8_t> pixels;
    // Fifteen RGBA pixels, 60 bytes. Alpha runs from 255 down to 241, so a decoder that dropped or
    // premultiplied it would change the bytes.
    for (int i = 0; i < 5 * 3; ++i) pixels.insert(pixels.end(), {std::uint8_t(i), std::uint8_t(2 * i), 9, std::uint8_t(255 - i)});
    auto png = storage::image_encode::encode_png(pixels, 5, 3);
    ASSERT_TRUE(png);
    auto decoded = platform::png_rgba::decode(*png);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, 5u);
    EXPECT_EQ(decoded->height, 3u);
    EXPECT_EQ(decoded->rgba, pixels);

    const std::string icon = support::read_file(MOODQUILT_SOURCE_DIR "/assets/app_icon.png");
    auto decoded_icon = platform::png_rgba::decode({reinterpret_cast<const std::uint8_t*>(icon.data()), icon.size()});
    ASSERT_TRUE(decoded_icon) << decoded_icon.error();
    EXPECT_EQ(decoded_icon->width, 128u);
    EXPECT_EQ(decoded_icon->height, 128u);
}

TEST(PngRgba, RefusesDataThatIsNotAPng) {
    // The first three bytes match the PNG signature and the fourth does not.
    const std::vector<std::uint8_t> garbage = {0x89, 'P', 'N', 'X', 1, 2, 3};
    auto decoded = platform::png_rgba::decode(garbage);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().rfind("invalid PNG: ", 0), 0u) << decoded.error();
    EXPECT_FALSE(platform::png_rgba::decode({}));
}

}  // namespace
