// OpenEXR with its tone map, and JPEG XL reached by extension or MIME type only.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "image_formats/image_formats.hpp"
#include "support/damaged_copies.hpp"
#include "support/image_fixtures.hpp"

namespace {

namespace fmt = jobs::image_formats;
using fixtures::Bytes;

TEST(ImageFormatsExr, ToneMapAndMissingAlpha) {
    fixtures::TempFolder folder;
    // Scene values 0, 0.5, 1 and 2 map to 69, 128, 186 and 243; a missing A is opaque.
    const std::vector<float> scene = {0.0f, 0.5f, 1.0f, 2.0f};
    for (bool tiled : {false, true}) {
        const Bytes file = fixtures::exr_file(folder, 4, 1, {{"B", scene}, {"G", scene}, {"R", scene}}, 0, 0, tiled);
        auto image = fmt::decode_image_bytes_with_path_hint(file, std::nullopt, std::nullopt, std::nullopt);
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->format_label, "OpenEXR");
        EXPECT_EQ(image->mime_type, "image/exr");
        EXPECT_EQ(image->extension, "exr");
        EXPECT_EQ(fixtures::to_bytes(image->rgba),
                  (Bytes{69, 69, 69, 255, 128, 128, 128, 255, 186, 186, 186, 255, 243, 243, 243, 255}))
            << (tiled ? "tiled" : "scanline");
    }
}

TEST(ImageFormatsExr, AlphaHalfChannelsAndAnOffsetDataWindow) {
    fixtures::TempFolder folder;
    // A data window that starts at (10, 20), half-float colours, and an alpha channel that is clamped, not mapped.
    const std::vector<float> red = {0.5f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f};
    const std::vector<float> zero(6, 0.0f);
    const std::vector<float> alpha = {1.0f, 0.5f, 0.0f, 2.0f, -1.0f, 0.25f};
    const Bytes file = fixtures::exr_file(
        folder, 3, 2, {{"A", alpha}, {"B", zero, true}, {"G", zero, true}, {"R", red, true}}, 10, 20);
    auto image = fmt::decode_exr(file, file.size());
    ASSERT_TRUE(image) << image.error();
    ASSERT_EQ(image->width, 3u);
    ASSERT_EQ(image->height, 2u);
    const Bytes expected = {128, 69, 69, 255, 69, 69, 69, 128, 186, 69, 69, 0,
                            128, 69, 69, 255, 69, 69, 69, 0,   186, 69, 69, 64};
    EXPECT_EQ(fixtures::to_bytes(image->rgba), expected);
}

TEST(ImageFormatsExr, LuminanceAndAlphaOnlyFails) {
    fixtures::TempFolder folder;
    const Bytes file = fixtures::exr_file(folder, 2, 1, {{"A", {1.0f, 1.0f}}, {"Y", {0.5f, 0.5f}}});
    auto image = fmt::decode_image_bytes_with_path_hint(file, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().rfind("failed to decode OpenEXR: ", 0), 0u) << image.error();
}

// The size read from the headers (for placing an image before it is decoded) must be the size it decodes at.
TEST(ImageFormatsExr, TheHeaderSizeIsTheDecodedSizeOrTheFileIsRefused) {
    fixtures::TempFolder folder;
    const std::vector<float> grey(16 * 16, 0.5f);
    const Bytes good = fixtures::exr_file(folder, 16, 16, {{"B", grey, true}, {"G", grey, true}, {"R", grey, true}});
    int decoded = 0;
    // The size the header read gives, after checking it against the decode's.
    const auto agree = [&](const Bytes& file, const std::string& what) {
        const auto header = fmt::image_dimensions(folder.write("damaged.exr", file));
        const auto image = fmt::decode_exr(file, file.size());
        if (header && image) {
            EXPECT_EQ(*header, (fmt::ImageDimensions{image->width, image->height})) << what;
        }
        decoded += image.has_value();
        return header;
    };

    // The data window says 9 x 5, but its attribute states a size of 56,848 bytes instead of 16: OpenEXR's core
    // reader, which the header read used to take, then says 64 x 64; the decoder's reader says 9 x 5.
    Bytes stated = fixtures::exr_with_data_window(good, 0, 0, 8, 4);
    static constexpr std::string_view kName("dataWindow\0box2i\0", 17);
    const auto at = std::search(stated.begin(), stated.end(), kName.begin(), kName.end()) + kName.size();
    const std::uint8_t wrong_size[] = {0x10, 0xde, 0x00, 0x00};
    std::copy(std::begin(wrong_size), std::end(wrong_size), at);
    EXPECT_EQ(agree(stated, "a wrong stated size"), (fmt::ImageDimensions{9, 5}));

    // Copies with a few bytes replaced (after the truncated ones, which never decode): some decode, at a size that
    // a damaged window may make large, so they are few.
    decoded = 0;
    const auto copies = support::damaged_copies(std::string(good.begin(), good.end()), 41, 120);
    for (std::size_t i = good.size(); i < copies.size(); ++i) {
        agree(Bytes(copies[i].begin(), copies[i].end()), "a damaged copy");
    }
    EXPECT_GT(decoded, 0) << "some damaged copies still decode, so the sizes were compared";
}

TEST(ImageFormatsJxl, LosslessDecodesExactlyByExtensionOrMimeOnly) {
    const Bytes rgba = fixtures::pattern_rgba(5, 4);
    const Bytes file = fixtures::jxl_lossless(rgba, 5, 4);

    auto by_extension = fmt::decode_image_bytes_with_path_hint(file, std::nullopt, std::nullopt,
                                                               std::filesystem::path("a/picture.JXL"));
    ASSERT_TRUE(by_extension) << by_extension.error();
    EXPECT_EQ(by_extension->format_label, "JXL");
    EXPECT_EQ(by_extension->mime_type, "image/jxl");
    EXPECT_EQ(by_extension->extension, "jxl");
    EXPECT_EQ(fixtures::to_bytes(by_extension->rgba), rgba);

    auto by_mime = fmt::decode_image_bytes_with_path_hint(file, "download", "image/jxl; q=0.9", std::nullopt);
    ASSERT_TRUE(by_mime) << by_mime.error();
    EXPECT_EQ(fixtures::to_bytes(by_mime->rgba), rgba);

    auto by_content = fmt::decode_image_bytes_with_path_hint(file, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(by_content);
    EXPECT_EQ(by_content.error(), "image: failed to determine image format: The image format could not be determined");
}

TEST(ImageFormatsJxl, HeaderAndBodyFailuresHaveTheirMessages) {
    const std::filesystem::path name("x.jxl");
    auto not_jxl =
        fmt::decode_image_bytes_with_path_hint(fixtures::to_bytes("plain text"), std::nullopt, std::nullopt, name);
    ASSERT_FALSE(not_jxl);
    EXPECT_EQ(not_jxl.error().rfind("failed to read JPEG XL header: ", 0), 0u) << not_jxl.error();

    const Bytes file = fixtures::jxl_lossless(fixtures::pattern_rgba(16, 16), 16, 16);
    const Bytes truncated(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() - 8));
    auto cut = fmt::decode_image_bytes_with_path_hint(truncated, std::nullopt, std::nullopt, name);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().rfind("failed to decode JPEG XL: ", 0), 0u) << cut.error();
}

}  // namespace
