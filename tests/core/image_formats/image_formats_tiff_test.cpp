// TIFF sample forms that the RGBA interface alone gets wrong: 16- and 32-bit float samples (tone mapped as
// OpenEXR is: 0 -> 69, 0.5 -> 128, 1 -> 186, 2 -> 243) in strips, tiles and separate planes, and extra samples read
// by their declared meaning. Each file is written by libtiff.
#include <gtest/gtest.h>

#include <Imath/half.h>
#include <tiffio.h>

#include <cstring>

#include "image_formats/image_formats.hpp"
#include "support/image_fixtures.hpp"

namespace {

namespace fmt = jobs::image_formats;
using fixtures::Bytes;
using fixtures::TiffLayout;

// Writes the value in the byte order of the machine. libtiff takes samples in that order and swaps
// them itself when the file has the other one.
template <class Sample>
void append_sample(Bytes& out, Sample value) {
    std::uint8_t bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

// `pixels` copies of the two-pixel pattern, as 32- or 16-bit floats.
Bytes float_samples(const std::vector<float>& pattern, std::size_t repeats, std::uint16_t bits) {
    Bytes out;
    for (std::size_t i = 0; i < repeats; ++i) {
        for (const float value : pattern) {
            if (bits == 32) append_sample(out, value);
            // 0, 0.5, 1 and 2 are exact in half precision, so both depths can share one set of
            // expected pixels. A depth other than 16 or 32 would give no samples.
            if (bits == 16) append_sample(out, Imath::half(value).bits());
        }
    }
    return out;
}

Bytes u16_samples(std::initializer_list<std::uint16_t> values) {
    Bytes out;
    for (const std::uint16_t value : values) append_sample(out, value);
    return out;
}

Bytes repeated(const Bytes& pattern, std::size_t repeats) {
    Bytes out;
    for (std::size_t i = 0; i < repeats; ++i) out.insert(out.end(), pattern.begin(), pattern.end());
    return out;
}

// Two pixels, (0, 0.5, 1) and (2, 0.5, 0). They differ in each of red and blue, so swapped
// channels or pixels show up in the mapped bytes.
const std::vector<float> kSceneRgb = {0.0f, 0.5f, 1.0f, 2.0f, 0.5f, 0.0f};
const Bytes kMappedRgb = {69, 128, 186, 255, 243, 128, 69, 255};

// Repeats widen the image and not its height, so the result is one row of 2 * repeats pixels.
TiffLayout float_rgb(std::uint16_t bits, std::uint32_t repeats = 1) {
    TiffLayout layout;
    layout.width = 2 * repeats;
    layout.height = 1;
    layout.bits = bits;
    layout.sample_format = SAMPLEFORMAT_IEEEFP;
    layout.samples = float_samples(kSceneRgb, repeats, bits);
    return layout;
}

TiffLayout rgb_with_extras(std::uint16_t bits, std::vector<std::uint16_t> extras, Bytes samples) {
    TiffLayout layout;
    layout.width = 2;
    layout.height = 1;
    layout.bits = bits;
    // An empty list still makes room for a fourth sample. That gives a file with four samples a
    // pixel and no statement of what the last one means; two extras give five samples.
    layout.samples_per_pixel = static_cast<std::uint16_t>(3 + std::max<std::size_t>(extras.size(), 1));
    layout.extra_samples = std::move(extras);
    layout.samples = std::move(samples);
    return layout;
}

struct Case {
    std::string what;
    TiffLayout layout;
    Bytes expected;
};

// Each entry pairs a layout with the pixels it must decode to. Variants are made by copying a
// layout and changing a few fields, so a failing entry points at the field that was changed.
std::vector<Case> cases() {
    std::vector<Case> table;
    table.push_back({"32-bit float RGB", float_rgb(32), kMappedRgb});
    table.push_back({"16-bit float RGB", float_rgb(16), kMappedRgb});
    TiffLayout predicted = float_rgb(32);
    predicted.compressed = true;
    table.push_back({"32-bit float RGB, LZW with the float predictor", predicted, kMappedRgb});
    TiffLayout big_endian = float_rgb(16);
    big_endian.big_endian = true;
    table.push_back({"16-bit float RGB, big-endian", big_endian, kMappedRgb});
    // The same interleaved samples are handed over and the same pixels expected; only the
    // arrangement inside the file differs.
    TiffLayout planes = float_rgb(32);
    planes.separate_planes = true;
    table.push_back({"32-bit float RGB in separate planes", planes, kMappedRgb});
    // TIFF tile sides are multiples of 16, so the second tile holds just 2 real columns. The rest
    // of it is padding that must not reach the output.
    TiffLayout tiles = float_rgb(16, 9);  // 18 pixels: two tiles across, the second mostly outside the image
    tiles.tiled = true;
    table.push_back({"16-bit float RGB in tiles", tiles, repeated(kMappedRgb, 9)});

    // Stored rows are shown bottom to top and right to left, as the RGBA interface shows them.
    TiffLayout turned = float_rgb(32);
    turned.height = 2;
    turned.orientation = ORIENTATION_BOTRIGHT;
    // Stored as grey 0, 0.5 in the first row and 1, 2 in the second. The first stored pixel
    // belongs at the bottom right, so the output reads 2, 1, 0.5, 0, which maps to 243, 186, 128,
    // 69.
    turned.samples = float_samples({0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 2.0f, 2.0f, 2.0f}, 1, 32);
    table.push_back({"32-bit float RGB turned half round", turned,
                     {243, 243, 243, 255, 186, 186, 186, 255, 128, 128, 128, 255, 69, 69, 69, 255}});

    TiffLayout grey;
    grey.width = 2;
    grey.height = 1;
    grey.photometric = PHOTOMETRIC_MINISBLACK;
    grey.samples_per_pixel = 1;
    grey.bits = 32;
    grey.sample_format = SAMPLEFORMAT_IEEEFP;
    grey.samples = float_samples({0.5f, 2.0f}, 1, 32);
    table.push_back({"32-bit float grey", grey, {128, 128, 128, 255, 243, 243, 243, 255}});

    // Float alpha: unassociated is kept; associated is divided out before the tone map.
    TiffLayout straight = float_rgb(32);
    straight.samples_per_pixel = 4;
    straight.extra_samples = {EXTRASAMPLE_UNASSALPHA};
    // Alpha is coverage, not light, so it skips the tone curve: 0.5 * 255 = 127.5 rounds to 128.
    // In the second pixel an alpha of 1 gives 255, where the curve would have given 186.
    straight.samples = float_samples({0.0f, 0.5f, 1.0f, 0.5f, 2.0f, 0.5f, 0.0f, 1.0f}, 1, 32);
    table.push_back({"32-bit float RGB, unassociated alpha", straight, {69, 128, 186, 128, 243, 128, 69, 255}});
    TiffLayout premultiplied = straight;
    premultiplied.extra_samples = {EXTRASAMPLE_ASSOCALPHA};
    // The first pixel divided by its alpha of 0.5 is (0, 0.5, 1), the colour of the case above, so
    // both cases expect the same bytes. Dividing after the curve would give other values, as the
    // curve is not linear.
    premultiplied.samples = float_samples({0.0f, 0.25f, 0.5f, 0.5f, 2.0f, 0.5f, 0.0f, 1.0f}, 1, 32);
    table.push_back({"32-bit float RGB, associated alpha", premultiplied, {69, 128, 186, 128, 243, 128, 69, 255}});

    // An extra sample that is not declared alpha leaves the pixels opaque and their colours as stored.
    const Bytes with_fourth = {200, 100, 50, 128, 10, 20, 30, 0};
    // The fourth samples 128 and 0 would make the pixels half and fully transparent if they were
    // taken for alpha.
    const Bytes opaque = {200, 100, 50, 255, 10, 20, 30, 255};
    table.push_back({"8-bit RGB, unspecified extra sample",
                     rgb_with_extras(8, {EXTRASAMPLE_UNSPECIFIED}, with_fourth), opaque});
    table.push_back({"8-bit RGB, fourth sample without ExtraSamples", rgb_with_extras(8, {}, with_fourth), opaque});
    // 32768 / 257 is 127.5 and a little more, so it rounds to 128. The extra samples 1000 and 0
    // leave no trace.
    table.push_back({"16-bit RGB, unspecified extra sample",
                     rgb_with_extras(16, {EXTRASAMPLE_UNSPECIFIED},
                                     u16_samples({65535, 32768, 0, 1000, 0, 0, 65535, 0})),
                     {255, 128, 0, 255, 0, 0, 255, 255}});
    // 100 and 50 premultiplied by 128/255 are 199 and 100 straight.
    const Bytes associated_out = {199, 100, 0, 128, 255, 255, 255, 255};
    table.push_back({"8-bit RGB, associated alpha", rgb_with_extras(8, {EXTRASAMPLE_ASSOCALPHA},
                                                                    {100, 50, 0, 128, 255, 255, 255, 255}),
                     associated_out});
    // Alpha is the fifth sample here. A reader that took the fourth would divide by 7 and give
    // both pixels an alpha of 7.
    table.push_back({"8-bit RGB, an unspecified extra sample before associated alpha",
                     rgb_with_extras(8, {EXTRASAMPLE_UNSPECIFIED, EXTRASAMPLE_ASSOCALPHA},
                                     {100, 50, 0, 7, 128, 255, 255, 255, 7, 255}),
                     associated_out});
    return table;
}

TEST(ImageFormatsTiff, FloatAndExtraSamplesByTheirMeaning) {
    fixtures::TempFolder folder;
    for (const Case& c : cases()) {
        const Bytes file = fixtures::tiff_file(folder, c.layout);
        auto image = fmt::decode_with_codec_library(file, file.size(), fmt::RasterFormat::Tiff);
        // Stops at the first file that does not decode, since the lines below read from the image.
        ASSERT_TRUE(image) << c.what << ": " << image.error();
        EXPECT_EQ(image->width, c.layout.width) << c.what;
        EXPECT_EQ(image->height, c.layout.height) << c.what;
        EXPECT_EQ(fixtures::to_bytes(image->rgba), c.expected) << c.what;
    }
}

// 16-bit ink is read by our reader, 8-bit ink by the RGBA interface; v · 257 must read as v does, each ink
// turned into RGB as (255 − K) · (255 − ink) / 255 rounded down.
TEST(ImageFormatsTiff, SixteenBitCmykReadsAsEightBitCmykDoes) {
    fixtures::TempFolder folder;
    const Bytes ink8 = {0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 128, 255, 255, 255, 255, 100, 50, 25, 10, 1, 254, 127, 3};
    // Covers the first five of the six pixels. For ink 100, 50, 25 and black 10, red is 245 * 155
    // / 255 = 148.9, so 148; green is 196 and blue 220 in the same way. The sixth pixel is checked
    // only against the 8-bit result.
    const Bytes by_hand = {255, 255, 255, 255, 255, 0, 0, 255, 127, 127, 127, 255, 0, 0, 0, 255, 148, 196, 220, 255};
    Bytes ink16;
    // The factor 257 spreads 0..255 over the full 0..65535, so both depths describe the same
    // amount of ink.
    for (const std::uint8_t value : ink8) append_sample(ink16, static_cast<std::uint16_t>(value * 257));
    // A failed decode is recorded and gives empty bytes, so the comparison at the call fails too.
    const auto decode = [&](TiffLayout layout) -> Bytes {
        const Bytes file = fixtures::tiff_file(folder, layout);
        auto image = fmt::decode_with_codec_library(file, file.size(), fmt::RasterFormat::Tiff);
        EXPECT_TRUE(image) << (image ? "" : image.error());
        return image ? fixtures::to_bytes(image->rgba) : Bytes{};
    };
    TiffLayout cmyk;
    cmyk.width = 3;
    cmyk.height = 2;
    cmyk.photometric = PHOTOMETRIC_SEPARATED;
    cmyk.samples_per_pixel = 4;
    cmyk.samples = ink8;
    // The 8-bit result is checked by hand before it serves as the yardstick; otherwise two readers
    // with the same mistake would agree. The size is asserted first because the next line slices
    // 20 bytes.
    const Bytes reference = decode(cmyk);
    ASSERT_EQ(reference.size(), 3u * 2 * 4);
    EXPECT_EQ(Bytes(reference.begin(), reference.begin() + 20), by_hand) << "the 8-bit reference itself";

    cmyk.bits = 16;
    cmyk.samples = ink16;
    EXPECT_EQ(decode(cmyk), reference) << "interleaved";
    TiffLayout variant = cmyk;
    variant.separate_planes = true;
    EXPECT_EQ(decode(variant), reference) << "separate planes";
    // Starts again from the interleaved layout so that the separate planes of the previous variant
    // do not carry over.
    variant = cmyk;
    variant.tiled = true;
    variant.compressed = true;
    variant.big_endian = true;
    EXPECT_EQ(decode(variant), reference) << "tiles, LZW, big-endian";
}

}  // namespace
