// Fitted decoding: a JPEG decoded at a reduced scale and resized gives the same tier size as a full decode
// fitted by the preview rule, and pixels the eye cannot tell apart from it (PSNR above 40 dB), for odd sizes,
// sizes not divisible by 8, progressive files and subsampled ones, from files and from downloaded bytes; CMYK
// files and targets above half the source decode in full.
#include <turbojpeg.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "image_formats/image_formats.hpp"
#include "support/image_fixtures.hpp"

namespace {

namespace formats = jobs::image_formats;

double psnr(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    double squared = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double difference = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        squared += difference * difference;
    }
    const double mse = squared / static_cast<double>(a.size());
    return mse == 0.0 ? INFINITY : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The full decode fitted by the preview rule: what every tier was made from before.
util::Result<formats::PreviewImage> full_decode_fitted(const std::filesystem::path& path, std::size_t max_side) {
    auto decoded = formats::decode_image_file(path);
    if (!decoded) return util::fail(decoded.error());
    return formats::preview_image_from_rgba(decoded->width, decoded->height, decoded->rgba, max_side);
}

struct Case {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::size_t max_side;
    int subsampling;
    int flags;
    bool scaled;  // whether the decode should come out already fitted
};

TEST(FittedDecode, JpegTierMatchesTheFullDecodeRule) {
    const Case cases[] = {
        {"odd sizes, 4:2:0", 1203, 901, 256, TJSAMP_420, 0, true},
        {"not divisible by 8, 4:4:4", 1001, 997, 300, TJSAMP_444, 0, true},
        {"progressive", 1600, 1200, 400, TJSAMP_420, TJFLAG_PROGRESSIVE, true},
        {"exactly half: the 1/2 scale is the tier", 1000, 750, 500, TJSAMP_422, 0, true},
        {"narrow portrait", 333, 2001, 256, TJSAMP_420, 0, true},
        {"more than half: full decode", 900, 600, 600, TJSAMP_420, 0, false},
    };
    fixtures::TempFolder folder;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rgb = fixtures::smooth_rgb(c.width, c.height);
        const auto jpeg = fixtures::jpeg_turbo(rgb, static_cast<int>(c.width), static_cast<int>(c.height), TJPF_RGB,
                                               c.subsampling, 92, c.flags);
        const auto path = folder.write("case-" + std::to_string(index++) + ".jpg", jpeg);

        const auto full = full_decode_fitted(path, c.max_side);
        ASSERT_TRUE(full) << full.error();
        auto decoded = formats::decode_image_file_fitted(path, c.max_side);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(std::make_pair(decoded->source_width, decoded->source_height), std::make_pair(c.width, c.height));
        const bool came_fitted = decoded->width != c.width;
        EXPECT_EQ(came_fitted, c.scaled);
        auto tier = formats::preview_image_from_rgba(decoded->width, decoded->height, decoded->rgba, c.max_side);
        ASSERT_TRUE(tier) << tier.error();
        ASSERT_EQ(std::make_pair(tier->width, tier->height), std::make_pair(full->width, full->height));
        EXPECT_GT(psnr(tier->rgba, full->rgba), 40.0);
        EXPECT_EQ(decoded->mime_type, "image/jpeg");

        // Downloaded bytes take the same road as a file.
        auto downloaded = formats::decode_image_bytes_fitted(jpeg, "https://example.test/a.jpg", "image/jpeg",
                                                             std::nullopt, c.max_side);
        ASSERT_TRUE(downloaded) << downloaded.error();
        EXPECT_EQ(std::make_pair(downloaded->width, downloaded->height),
                  std::make_pair(decoded->width, decoded->height));
        EXPECT_EQ(downloaded->rgba, decoded->rgba);
    }
}

TEST(FittedDecode, CmykJpegDecodesInFull) {
    fixtures::TempFolder folder;
    constexpr std::uint32_t kWidth = 640;
    constexpr std::uint32_t kHeight = 480;
    const auto rgb = fixtures::smooth_rgb(kWidth, kHeight);
    fixtures::Bytes cmyk;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        cmyk.insert(cmyk.end(), {static_cast<std::uint8_t>(255 - rgb[i]), static_cast<std::uint8_t>(255 - rgb[i + 1]),
                                 static_cast<std::uint8_t>(255 - rgb[i + 2]), 0});
    }
    const auto path = folder.write("cmyk.jpg", fixtures::jpeg_cmyk(cmyk, kWidth, kHeight));
    auto decoded = formats::decode_image_file_fitted(path, 200);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(std::make_pair(decoded->width, decoded->height), std::make_pair(kWidth, kHeight));
    const auto full = full_decode_fitted(path, 200);
    ASSERT_TRUE(full) << full.error();
    auto tier = formats::preview_image_from_rgba(decoded->width, decoded->height, decoded->rgba, 200);
    ASSERT_TRUE(tier);
    EXPECT_EQ(std::make_pair(tier->width, tier->height), std::make_pair(full->width, full->height));
}

}  // namespace
