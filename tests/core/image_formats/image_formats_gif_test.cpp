// GIF decoding: composition on the full canvas (transparency, each disposal, colour maps, interlace), the delay
// rule, damage after good frames and the messages.
#include <gtest/gtest.h>

#include "image_formats/image_formats.hpp"
#include "support/image_fixtures.hpp"

namespace {

namespace fmt = jobs::image_formats;
using fixtures::Bytes;

const std::vector<std::uint8_t> kPalette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};  // black red green blue

constexpr std::uint8_t R[4] = {255, 0, 0, 255};
constexpr std::uint8_t G[4] = {0, 255, 0, 255};
constexpr std::uint8_t B[4] = {0, 0, 255, 255};
constexpr std::uint8_t T[4] = {0, 0, 0, 0};

Bytes pixels(std::initializer_list<const std::uint8_t*> list) {
    Bytes out;
    for (const auto* p : list) out.insert(out.end(), p, p + 4);
    return out;
}

util::Result<fmt::DecodedImage> decode(const Bytes& bytes) {
    return fmt::decode_image_bytes_with_path_hint(bytes, std::nullopt, std::nullopt, std::nullopt);
}

TEST(ImageFormatsGif, FramesAreComposedWithTransparencyAndEachDisposal) {
    std::vector<fixtures::GifFrame> frames(4);
    frames[0] = {0, 0, 4, 2, {1, 1, 1, 1, 1, 1, 1, 1}, {}, -1, 1, 0};
    frames[1] = {1, 0, 2, 2, {2, 3, 3, 2}, {}, 3, 2, 5};  // index 3 is transparent here; cleared afterwards
    frames[2] = {0, 0, 1, 1, {3}, {}, -1, 3, 10};         // restored afterwards
    frames[3] = {3, 1, 1, 1, {2}, {}, -1, 0, 0};
    auto image = decode(fixtures::gif_file(4, 2, kPalette, frames));
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->format_label, "GIF");
    ASSERT_TRUE(image->animation);
    const auto& out = image->animation->frames;
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(fixtures::to_bytes(out[0].rgba), pixels({R, R, R, R, R, R, R, R}));
    EXPECT_EQ(fixtures::to_bytes(out[1].rgba), pixels({R, G, R, R, R, R, G, R}));
    EXPECT_EQ(fixtures::to_bytes(out[2].rgba), pixels({B, T, T, R, R, T, T, R}));
    EXPECT_EQ(fixtures::to_bytes(out[3].rgba), pixels({R, T, T, R, R, T, T, G}));
    EXPECT_EQ(image->rgba, out[0].rgba);

    // Delays of 0, 5, 10 and 0 hundredths.
    EXPECT_EQ(out[0].delay_seconds, 0.01f);
    EXPECT_EQ(out[1].delay_seconds, 0.05f);
    EXPECT_EQ(out[2].delay_seconds, 0.1f);
    EXPECT_EQ(out[3].delay_seconds, 0.01f);
}

TEST(ImageFormatsGif, LocalMapsWinAndInterlacedRowsLandInPlace) {
    std::vector<std::uint8_t> greys;
    for (int i = 0; i < 16; ++i) greys.insert(greys.end(), {static_cast<std::uint8_t>(i * 16), 0, 0});
    fixtures::GifFrame interlaced{0, 0, 1, 9, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {}, -1, 0, 0, true};
    fixtures::GifFrame local{0, 0, 1, 1, {1}, {9, 9, 9, 200, 201, 202}, -1, 0, 0};
    auto image = decode(fixtures::gif_file(1, 9, greys, {interlaced, local}));
    ASSERT_TRUE(image) << image.error();
    ASSERT_TRUE(image->animation);
    const auto& first = image->animation->frames[0].rgba;
    for (std::size_t y = 0; y < 9; ++y) EXPECT_EQ(first[y * 4], y * 16) << "row " << y;
    const auto& second = image->animation->frames[1].rgba;
    EXPECT_EQ(fixtures::to_bytes(second).at(0), 200);
    EXPECT_EQ(fixtures::to_bytes(second).at(2), 202);
    EXPECT_EQ(second[4], 16);  // the rest of the canvas is kept
}

TEST(ImageFormatsGif, OneFrameHasNoAnimation) {
    auto image = decode(fixtures::gif_file(2, 1, kPalette, {{0, 0, 2, 1, {1, 3}, {}, -1, 0, 0}}));
    ASSERT_TRUE(image) << image.error();
    EXPECT_FALSE(image->animation);
    EXPECT_EQ(fixtures::to_bytes(image->rgba), pixels({R, B}));
}

// Other readers show the frames before damage; only damage in the first frame fails the decode.
TEST(ImageFormatsGif, DamageEndsTheAnimationAfterTheFramesBeforeIt) {
    std::vector<fixtures::GifFrame> frames;
    for (int f = 0; f < 3; ++f) {
        fixtures::GifFrame frame{0, 0, 8, 8, {}, {}, -1, 1, f * 5};
        for (int i = 0; i < 64; ++i) frame.indices.push_back(static_cast<std::uint8_t>((i * (f + 1) + i / 8) % 4));
        frames.push_back(frame);
    }
    const Bytes whole = fixtures::gif_file(8, 8, kPalette, frames);
    auto reference = decode(whole);
    ASSERT_TRUE(reference) << reference.error();
    ASSERT_TRUE(reference->animation);
    ASSERT_EQ(reference->animation->frames.size(), 3u);

    // Where frame n's records start: the writer streams, so a file of the first n frames is a prefix up to its
    // trailer byte. A cut a few bytes into the frame's pixel data (after its 8-byte control block and 10-byte
    // descriptor) damages that frame.
    const auto cut_inside_frame = [&](std::size_t n) {
        const std::vector<fixtures::GifFrame> before(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(n));
        const std::size_t start = fixtures::gif_file(8, 8, kPalette, before).size() - 1;
        return Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(start + 8 + 10 + 4));
    };

    auto two = decode(cut_inside_frame(2));
    ASSERT_TRUE(two) << two.error();
    ASSERT_TRUE(two->animation);
    const auto& kept = two->animation->frames;
    ASSERT_EQ(kept.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(kept[i].rgba, reference->animation->frames[i].rgba) << "frame " << i;
        EXPECT_EQ(kept[i].delay_seconds, reference->animation->frames[i].delay_seconds) << "frame " << i;
    }
    EXPECT_EQ(kept[1].delay_seconds, 0.05f);
    EXPECT_EQ(two->rgba, reference->rgba);

    // One good frame is a still image.
    auto one = decode(cut_inside_frame(1));
    ASSERT_TRUE(one) << one.error();
    EXPECT_FALSE(one->animation);
    EXPECT_EQ(one->rgba, reference->rgba);

    auto none = decode(cut_inside_frame(0));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().rfind("failed to read GIF frames: ", 0), 0u) << none.error();
}

TEST(ImageFormatsGif, Messages) {
    // A screen without a global map and a frame without a local one.
    const Bytes no_map = {'G',  'I', 'F',  '8',  '9', 'a', 1, 0, 1, 0, 0, 0, 0,  // screen 1x1, no global map
                          0x2c, 0,   0,    0,    0,   1,   0, 1, 0, 0,           // frame 1x1, no local map
                          2,    2,   0x44, 0x01, 0,   0x3b};
    auto missing_map = decode(no_map);
    ASSERT_FALSE(missing_map);
    EXPECT_EQ(missing_map.error().rfind("failed to read GIF frames: ", 0), 0u) << missing_map.error();

    const Bytes no_frames = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3b};
    auto empty = decode(no_frames);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "GIF did not contain any frames");

    const Bytes short_header = {'G', 'I', 'F', '8', '9', 'a', 1, 0};
    auto broken = decode(short_header);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().rfind("failed to decode GIF: ", 0), 0u) << broken.error();
}

}  // namespace
