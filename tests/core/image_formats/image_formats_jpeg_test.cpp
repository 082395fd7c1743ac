// JPEG decoding: TurboJPEG and the libjpeg second try (CMYK, truncation), stored order despite EXIF rotation.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "image_formats/image_formats.hpp"
#include "storage/image_encode.hpp"
#include "support/image_fixtures.hpp"

namespace {

namespace fmt = jobs::image_formats;
using fixtures::Bytes;

util::Result<fmt::DecodedImage> decode(const Bytes& bytes) {
    return fmt::decode_image_bytes_with_path_hint(bytes, "photo", std::nullopt, std::nullopt);
}

TEST(ImageFormatsJpeg, BaselineProgressiveAndGreyDecodeCloseToTheSource) {
    const std::uint32_t width = 40;
    const std::uint32_t height = 24;
    const Bytes rgb = fixtures::smooth_rgb(width, height);
    Bytes grey(std::size_t{width} * height);
    for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = rgb[i * 3 + 1];
    Bytes grey_rgba;
    for (std::uint8_t g : grey) grey_rgba.insert(grey_rgba.end(), {g, g, g, 255});

    struct Case {
        const char* what;
        Bytes file;
        Bytes expected;
    };
    const Case cases[] = {
        {"baseline", *storage::image_encode::encode_jpeg_rgb(rgb, width, height, 95), fixtures::rgba_from_rgb(rgb)},
        {"progressive", fixtures::jpeg_turbo(rgb, width, height, TJPF_RGB, TJSAMP_444, 95, TJFLAG_PROGRESSIVE),
         fixtures::rgba_from_rgb(rgb)},
        {"grey", fixtures::jpeg_turbo(grey, width, height, TJPF_GRAY, TJSAMP_GRAY, 95, 0), grey_rgba},
    };
    for (const auto& c : cases) {
        auto image = decode(c.file);
        ASSERT_TRUE(image) << c.what << ": " << image.error();
        EXPECT_EQ(image->format_label, "JPEG");
        EXPECT_EQ(image->mime_type, "image/jpeg");
        EXPECT_EQ(image->extension, "jpg");
        EXPECT_EQ(image->width, width);
        EXPECT_EQ(image->height, height);
        EXPECT_LE(fixtures::max_difference(image->rgba, c.expected), 8u) << c.what;
    }
}

TEST(ImageFormatsJpeg, AdobeCmykIsConvertedByTheSecondTry) {
    // Adobe CMYK is stored inverted: a stored (c, m, y, 255) is the colour (c, m, y).
    const int width = 16;
    const int height = 8;
    Bytes cmyk;
    Bytes expected;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t r = x < 8 ? 230 : 20;
            const std::uint8_t g = y < 4 ? 200 : 60;
            const std::uint8_t b = 120;
            cmyk.insert(cmyk.end(), {r, g, b, 255});
            expected.insert(expected.end(), {r, g, b, 255});
        }
    }
    auto image = decode(fixtures::jpeg_cmyk(cmyk, width, height));
    ASSERT_TRUE(image) << image.error();
    EXPECT_LE(fixtures::max_difference(image->rgba, expected), 6u);
}

TEST(ImageFormatsJpeg, ExifRotationIsNotApplied) {
    // Left half red, right half blue, wider than tall: a rotation would swap the sides or the size.
    const std::uint32_t width = 32;
    const std::uint32_t height = 16;
    Bytes rgb;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            if (x < width / 2) {
                rgb.insert(rgb.end(), {220, 20, 20});
            } else {
                rgb.insert(rgb.end(), {20, 20, 220});
            }
        }
    }
    const Bytes plain = *storage::image_encode::encode_jpeg_rgb(rgb, width, height, 95);
    auto rotated = decode(fixtures::jpeg_with_exif_orientation(plain, 6));
    auto unrotated = decode(plain);
    ASSERT_TRUE(rotated) << rotated.error();
    ASSERT_TRUE(unrotated);
    EXPECT_EQ(rotated->width, width);
    EXPECT_EQ(rotated->height, height);
    EXPECT_EQ(rotated->rgba, unrotated->rgba);
    EXPECT_GT(rotated->rgba[0], 200);  // top-left stays red
}

TEST(ImageFormatsJpeg, TruncationIsToleratedOrReportedByTheSecondTry) {
    const std::uint32_t width = 64;
    const std::uint32_t height = 48;
    const Bytes file = *storage::image_encode::encode_jpeg_rgb(fixtures::smooth_rgb(width, height), width, height, 90);

    // Cut inside the scan: TurboJPEG only warns, the second try fills the rest as libjpeg does.
    const Bytes half(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() * 2 / 3));
    auto partial = decode(half);
    ASSERT_TRUE(partial) << partial.error();
    EXPECT_EQ(partial->width, width);
    EXPECT_EQ(partial->height, height);

    // Cut in the headers: both tries fail, and only libjpeg's words are shown.
    const Bytes header_only(file.begin(), file.begin() + 30);
    auto failed = decode(header_only);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().rfind("failed to decode JPEG: ", 0), 0u) << failed.error();
    EXPECT_EQ(failed.error().find("tjDecompress"), std::string::npos);
}

}  // namespace
