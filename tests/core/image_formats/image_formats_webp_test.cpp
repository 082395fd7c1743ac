// WebP decoding: stills through the still-image path, animations frame by frame with timestamp delays.
#include <gtest/gtest.h>

#include "image_formats/image_formats.hpp"
#include "storage/image_encode.hpp"
#include "support/image_fixtures.hpp"

namespace {

namespace fmt = jobs::image_formats;
using fixtures::Bytes;

// Passes no hint at all, so the format has to be recognised from the bytes themselves.
util::Result<fmt::DecodedImage> decode(const Bytes& bytes) {
    return fmt::decode_image_bytes_with_path_hint(bytes, std::nullopt, std::nullopt, std::nullopt);
}

TEST(ImageFormatsWebp, StillLosslessDecodesExactly) {
    const Bytes rgba = fixtures::pattern_rgba(7, 5);
    auto image = decode(*storage::image_encode::encode_webp_lossless(rgba, 7, 5));
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->format_label, "WebP");
    EXPECT_EQ(image->extension, "webp");
    EXPECT_FALSE(image->animation);
    EXPECT_EQ(fixtures::to_bytes(image->rgba), rgba);
}

TEST(ImageFormatsWebp, AnimationKeepsEveryFrameWithItsDelay) {
    const Bytes a = fixtures::pattern_rgba(4, 4);
    const Bytes b = fixtures::pattern_rgba(4, 4, true);
    // All zeros is fully transparent black. Blended over frame b it would leave b's pixels
    // visible, so getting c back exactly shows that the frame replaced what was there.
    Bytes c(4 * 4 * 4, 0);
    auto image = decode(fixtures::webp_animation(4, 4, {{a, 0}, {b, 50}, {c, 100}}));
    ASSERT_TRUE(image) << image.error();
    ASSERT_TRUE(image->animation);
    const auto& frames = image->animation->frames;
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(fixtures::to_bytes(frames[0].rgba), a);
    EXPECT_EQ(fixtures::to_bytes(frames[1].rgba), b);
    EXPECT_EQ(fixtures::to_bytes(frames[2].rgba), c);
    EXPECT_EQ(image->rgba, frames[0].rgba);
    // The 0 ms given for the first frame comes back as 0.01 s, so a zero delay is raised to 10 ms;
    // 50 and 100 ms are only converted to seconds.
    EXPECT_EQ(frames[0].delay_seconds, 0.01f);
    EXPECT_EQ(frames[1].delay_seconds, 0.05f);
    EXPECT_EQ(frames[2].delay_seconds, 0.1f);
}

TEST(ImageFormatsWebp, OneFrameAnimationHasNoAnimation) {
    const Bytes a = fixtures::pattern_rgba(3, 2);
    auto image = decode(fixtures::webp_animation(3, 2, {{a, 70}}));
    ASSERT_TRUE(image) << image.error();
    EXPECT_FALSE(image->animation);
    EXPECT_EQ(fixtures::to_bytes(image->rgba), a);
}

TEST(ImageFormatsWebp, BrokenHeaderFails) {
    Bytes file = *storage::image_encode::encode_webp_lossless(fixtures::pattern_rgba(3, 2), 3, 2);
    // Twenty bytes keep the 12-byte RIFF header and the first chunk's 8-byte header but none of
    // its payload, so the file is still recognised as WebP and then fails in decoding.
    file.resize(20);
    auto image = decode(file);
    ASSERT_FALSE(image);
    // Searching backwards from position 0 is a prefix test; the rest of the message is left open.
    EXPECT_EQ(image.error().rfind("failed to decode WebP: ", 0), 0u) << image.error();
}

}  // namespace
