// Fitting, the triangle-filter resize (hand-computed cases), still and animation previews, and RGBA conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "image_formats/image_formats.hpp"
#include "support/image_fixtures.hpp"

namespace {

namespace fmt = jobs::image_formats;
using fixtures::Bytes;

// An image over the maximum has both sides scaled by the maximum over the longer side, rounded
// down but not below 1. 6000 x 4000 into 4096 gives 4000 * 4096 / 6000 = 2730.67, so 2730, and
// 10000 x 1 into 256 gives 0.03, so 1. Smaller images are not enlarged, and a maximum of 0 means
// no limit.
TEST(ImageFormatsPreview, FittedSizes) {
    struct Case {
        std::size_t width, height, max_side, fitted_width, fitted_height;
    };
    const Case cases[] = {
        {4000, 3000, 2048, 2048, 1536},
        {3000, 4000, 2048, 1536, 2048},
        {6000, 4000, 4096, 4096, 2730},
        {7, 3, 5, 5, 2},
        {10000, 1, 256, 256, 1},
        {1, 10000, 256, 1, 256},
        {100, 50, 2048, 100, 50},
        {100, 50, 0, 100, 50},
        {0, 0, 2048, 1, 1},
        {5, 0, 2048, 5, 1},
        // A zero side does not free the other from the maximum: a stored 0 x 2^31 image fits as 1 x 2048.
        {0, 0x80000005, 2048, 1, 2048},
        {0x80000005, 0, 2048, 2048, 1},
        {2048, 2048, 2048, 2048, 2048},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fmt::fitted_texture_size(c.width, c.height, c.max_side),
                  (fmt::FittedSize{c.fitted_width, c.fitted_height}))
            << c.width << "x" << c.height << " into " << c.max_side;
    }
}

// The filter weights must be normalised at each output pixel, also where the image edge cuts them
// off, or a constant colour would drift by a step. The sizes cover shrinking on both axes, an
// unchanged height (100 x 3 to 9 x 3), collapse to one pixel and enlargement (3 x 2 to 7 x 5).
TEST(ImageFormatsPreview, UniformImagesStayExactlyUniform) {
    const std::uint8_t colour[4] = {17, 130, 254, 77};
    for (auto [w, h, nw, nh] : {std::tuple{37u, 23u, 5u, 7u}, std::tuple{100u, 3u, 9u, 3u}, std::tuple{8u, 8u, 1u, 1u},
                                std::tuple{3u, 2u, 7u, 5u}}) {
        Bytes source;
        for (std::uint32_t i = 0; i < w * h; ++i) source.insert(source.end(), colour, colour + 4);
        const auto out = fmt::resize_rgba_triangle(source, w, h, nw, nh);
        // Asserted before the loop, because an empty result would pass the loop without a single
        // comparison.
        ASSERT_EQ(out.size(), std::size_t{nw} * nh * 4);
        for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], colour[i % 4]) << w << "x" << h << " at " << i;
    }
}

TEST(ImageFormatsPreview, ResizeMatchesHandComputedWeights) {
    // 4 -> 2 columns (scale 2, radius 2). Output 0 sits at 0.5: weights 0.75, 0.75, 0.25 on columns 0..2.
    // Output 1 sits at 2.5: weights 0.25, 0.75, 0.75 on columns 1..3. Columns alternate 0 and 255.
    const Bytes alternating = {0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255};
    // The edge cuts off a fourth weight of 0.25 at both outputs, so the sums are divided by 1.75
    // and not by 2. Alpha is 255 in all four columns and has to stay 255.
    const auto halved = fmt::resize_rgba_triangle(alternating, 4, 1, 2, 1);
    // 255 * 0.75 / 1.75 = 109.3 and 255 / 1.75 = 145.7.
    EXPECT_EQ(fixtures::to_bytes(halved), (Bytes{109, 109, 109, 255, 146, 146, 146, 255}));

    // Straight alpha: a transparent blue neighbour still lends its colour. Equal weights give 127.5, which rounds
    // up to 128.
    const Bytes pair = {255, 0, 0, 255, 0, 0, 255, 0};
    // Filtering with premultiplied colour would give pure red here, because the blue pixel has
    // alpha 0.
    EXPECT_EQ(fixtures::to_bytes(fmt::resize_rgba_triangle(pair, 2, 1, 1, 1)), (Bytes{128, 0, 128, 128}));

    // The same rule on the vertical axis.
    EXPECT_EQ(fixtures::to_bytes(fmt::resize_rgba_triangle(alternating, 1, 4, 1, 2)),
              (Bytes{109, 109, 109, 255, 146, 146, 146, 255}));
}

TEST(ImageFormatsPreview, StillPreviews) {
    const Bytes rgba = fixtures::pattern_rgba(40, 20);
    // The limit of 64 is above the longer side of 40, so the pixels have to come back byte for
    // byte.
    auto same = fmt::preview_image_from_rgba(40, 20, rgba, 64);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->width, 40u);
    EXPECT_EQ(fixtures::to_bytes(same->rgba), rgba);

    // 40 x 20 into 10 scales by a quarter to 10 x 5. Comparing with a direct resize call ties the
    // preview to the same filter, whose numbers are checked by hand above.
    auto shrunk = fmt::preview_image_from_rgba(40, 20, rgba, 10);
    ASSERT_TRUE(shrunk);
    EXPECT_EQ(shrunk->width, 10u);
    EXPECT_EQ(shrunk->height, 5u);
    EXPECT_EQ(fixtures::to_bytes(shrunk->rgba), fixtures::to_bytes(fmt::resize_rgba_triangle(rgba, 40, 20, 10, 5)));

    // Longer buffers are fine; short ones (or overflowing sizes) fail.
    Bytes longer = rgba;
    longer.resize(longer.size() + 9, 1);
    EXPECT_TRUE(fmt::preview_image_from_rgba(40, 20, longer, 10));
    // 40 * 20 * 4 is 3200 bytes, so this buffer of 3199 is short by a single byte, the closest
    // failing case.
    const Bytes short_buffer(rgba.begin(), rgba.end() - 1);
    auto failed = fmt::preview_image_from_rgba(40, 20, short_buffer, 10);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "failed to rebuild RGBA image for preview resize");
    auto empty = fmt::preview_image_from_rgba(40, 20, {}, 10);
    ASSERT_FALSE(empty);
    // The product of the two sides still fits in 64 bits, but four times that product does not, so
    // a plain multiplication cannot give the byte count.
    auto huge = fmt::preview_image_from_rgba(std::numeric_limits<std::uint32_t>::max(),
                                             std::numeric_limits<std::uint32_t>::max(), rgba, 10);
    ASSERT_FALSE(huge);
}

// Delays below 0.01 seconds are raised to 0.01 and longer ones are kept as they are. NaN is among
// the inputs because it compares false with everything, so a bare "less than 0.01" test would let
// it through.
TEST(ImageFormatsPreview, AnimationPreviewsKeepOrderAndRaiseShortDelays) {
    const Bytes a = fixtures::pattern_rgba(8, 4);
    const Bytes b = fixtures::pattern_rgba(8, 4, true);
    std::vector<fmt::DecodedAnimationFrame> frames(4);
    const float delays[] = {0.0f, 0.05f, 0.1f, std::nanf("")};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Neighbouring frames differ, so a preview that swapped or repeated frames would fail the
        // pixel check on frame 1 below.
        const Bytes& source = i % 2 == 0 ? a : b;
        frames[i].rgba = fmt::PixelBytes(source);
        frames[i].delay_seconds = delays[i];
    }
    // 100 leaves the 8 x 4 frames alone and 4 shrinks them to 4 x 2, so the delay rule is checked
    // with and without a resize.
    for (std::size_t max_side : {std::size_t{100}, std::size_t{4}}) {
        auto preview = fmt::preview_animation_from_frames(8, 4, frames, max_side);
        ASSERT_TRUE(preview) << preview.error();
        const std::uint32_t expected_width = max_side == 100 ? 8 : 4;
        EXPECT_EQ(preview->width, expected_width);
        EXPECT_EQ(preview->height, expected_width / 2);
        ASSERT_EQ(preview->frames.size(), 4u);
        EXPECT_EQ(preview->frames[0].delay_seconds, 0.01f);
        EXPECT_EQ(preview->frames[1].delay_seconds, 0.05f);
        EXPECT_EQ(preview->frames[2].delay_seconds, 0.1f);
        EXPECT_EQ(preview->frames[3].delay_seconds, 0.01f);
        const auto expected = max_side == 100 ? fixtures::to_bytes(frames[1].rgba)
                                              : fixtures::to_bytes(fmt::resize_rgba_triangle(b, 8, 4, 4, 2));
        EXPECT_EQ(fixtures::to_bytes(preview->frames[1].rgba), expected);
    }

    // With no frames there are no pixels to resize, yet the preview still reports the fitted size:
    // 3000 x 1000 into 300 is 300 x 100.
    auto none = fmt::preview_animation_from_frames(3000, 1000, {}, 300);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->frames.empty());
    EXPECT_EQ(none->width, 300u);
    EXPECT_EQ(none->height, 100u);

    // One frame loses its last pixel (124 bytes left of 128). A single short frame fails the whole
    // preview instead of being dropped.
    frames[2].rgba = fmt::PixelBytes(std::span(frames[2].rgba.data(), frames[2].rgba.size() - 4));
    auto failed = fmt::preview_animation_from_frames(8, 4, frames, 4);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "failed to rebuild RGBA image for animation resize");
}

// The last argument counts pixels, not samples. Missing alpha becomes 255 and grey is copied into
// all three colours.
TEST(ImageFormatsPreview, RgbaConversion) {
    using L = fmt::SampleLayout;
    EXPECT_EQ(fixtures::to_bytes(fmt::rgba8_from_u8(Bytes{7, 200}, L::Grey, 2)),
              (Bytes{7, 7, 7, 255, 200, 200, 200, 255}));
    EXPECT_EQ(fixtures::to_bytes(fmt::rgba8_from_u8(Bytes{7, 9}, L::GreyAlpha, 1)), (Bytes{7, 7, 7, 9}));
    EXPECT_EQ(fixtures::to_bytes(fmt::rgba8_from_u8(Bytes{1, 2, 3}, L::Rgb, 1)), (Bytes{1, 2, 3, 255}));
    EXPECT_EQ(fixtures::to_bytes(fmt::rgba8_from_u8(Bytes{1, 2, 3, 4}, L::Rgba, 1)), (Bytes{1, 2, 3, 4}));
    // A factor of 257 maps 8-bit values onto 16-bit ones exactly (255 * 257 = 65535), so 257 * 100
    // must come back as 100. The same four samples are read once as one RGBA pixel and once as two
    // grey and alpha pairs.
    const std::vector<std::uint16_t> wide = {0, 65535, 257 * 100, 257 * 3};
    EXPECT_EQ(fixtures::to_bytes(fmt::rgba8_from_u16(wide, L::Rgba, 1)), (Bytes{0, 255, 100, 3}));
    EXPECT_EQ(fixtures::to_bytes(fmt::rgba8_from_u16(wide, L::GreyAlpha, 2)), (Bytes{0, 0, 0, 255, 100, 100, 100, 3}));
    // Floats are clamped to 0..1, multiplied by 255 and rounded: 0.5 gives 127.5 and so 128, 0.25
    // gives 63.75 and so 64. NaN becomes 0.
    const std::vector<float> floats = {-1.0f, 0.5f, 2.0f, std::nanf(""), 0.25f, 1.0f};
    EXPECT_EQ(fixtures::to_bytes(fmt::rgba8_from_f32(floats, L::Rgb, 2)), (Bytes{0, 128, 255, 255, 0, 64, 255, 255}));
}

}  // namespace
