// Result previews: decoded and fitted within 512 × 512 on a decoder thread, made a texture once on the main
// thread, and a file that cannot be decoded is tried once per opening of the overlay.
#include "search/search_asset_preview.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "storage/image_encode.hpp"
#include "support/fake_texture_factory.hpp"
#include "support/image_fixtures.hpp"
#include "support/poll.hpp"

namespace {

// Writes a real PNG of one uniform colour, so that the decoder has actual pixels to read. A failed
// encode throws, which ends the test there instead of letting it go on with a file that was never
// written.
std::filesystem::path write_png(const fixtures::TempFolder& folder, const std::string& name, std::uint32_t width,
                                std::uint32_t height) {
    // The cast makes the whole product a size_t; in 32-bit arithmetic a large width × height × 4
    // could wrap. Every channel, alpha included, is 90.
    const std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 90);
    const auto png = storage::image_encode::encode_png(rgba, width, height);
    if (!png) throw std::runtime_error(png.error());
    return folder.write(name, *png);
}

TEST(SearchAssetPreview, DecodesFittedWithinTheBoxKeepingTheAspectRatio) {
    fixtures::TempFolder folder;
    struct Case {
        std::uint32_t width, height, fitted_width, fitted_height;
    };
    // The longer side decides the scale: 2000 shrinks by 512 / 2000 = 0.256, which takes 1000 to
    // 256. The second case does the same with the height as the longer side, and 100 × 40 already
    // fits and is not enlarged.
    for (const auto c : {Case{2000, 1000, 512, 256}, Case{600, 1200, 256, 512}, Case{100, 40, 100, 40}}) {
        const auto path = write_png(folder, std::to_string(c.width) + "x" + std::to_string(c.height) + ".png",
                                    c.width, c.height);
        const auto preview = palette::decode_search_asset_preview(path);
        ASSERT_TRUE(preview) << path;
        EXPECT_EQ(preview->width, c.fitted_width) << path;
        EXPECT_EQ(preview->height, c.fitted_height) << path;
        // The pixels are tightly packed, four bytes each with no padding between rows.
        EXPECT_EQ(preview->rgba.size(), std::size_t{c.fitted_width} * c.fitted_height * 4) << path;
    }
    // Unreadable content and a missing file both give an empty result rather than an exception.
    EXPECT_FALSE(palette::decode_search_asset_preview(folder.write("notes.xyz", fixtures::to_bytes("no image"))));
    EXPECT_FALSE(palette::decode_search_asset_preview(folder.path() / "missing.png"));
}

// Looks the preview up every frame until it is no longer loading; a decoder that never finishes fails the test.
std::optional<palette::SearchAssetPreview> settle(std::map<std::int64_t, palette::SearchAssetPreviewEntry>& previews,
                                                  std::int64_t asset, const std::filesystem::path& path,
                                                  palette::SearchPreviewDecoder& decoder,
                                                  support::FakeTextureFactory& textures) {
    // Declared outside the polling lambda, so the value of the last lookup is what the function
    // returns.
    std::optional<palette::SearchAssetPreview> preview;
    const bool settled = support::eventually(
        [&] {
            // Starts false on every poll, so an earlier poll that had to wait cannot keep this one
            // waiting.
            bool waiting = false;
            preview = palette::lookup_search_asset_preview(previews, asset, path, decoder, textures, waiting);
            return !waiting;
        },
        std::chrono::milliseconds(2));
    // An EXPECT is needed because gtest's ASSERT macros return void and do not compile in a
    // function that returns a value.
    EXPECT_TRUE(settled) << "the preview of " << path << " was still loading at the deadline";
    return preview;
}

TEST(SearchAssetPreview, ATextureIsMadeOnceAndAFailedDecodeIsNotTriedAgain) {
    fixtures::TempFolder folder;
    const auto good = write_png(folder, "good.png", 64, 32);
    const auto bad = folder.write("bad.png", fixtures::to_bytes("corrupt"));
    // Declared before the decoder, whose callback holds a reference to it, so it outlives the
    // decoder. It is atomic because the count may be raised off the test's thread.
    std::atomic<int> redraws = 0;
    support::FakeTextureFactory textures;
    std::map<std::int64_t, palette::SearchAssetPreviewEntry> previews;
    {
        palette::SearchPreviewDecoder decoder(2, [&] { ++redraws; });
        const auto shown = settle(previews, 7, good, decoder, textures);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->width, 64.0f);
        ASSERT_EQ(textures.uploads.size(), 1u);
        EXPECT_EQ(textures.uploads[0].name, "search-asset-preview-7");
        EXPECT_FALSE(textures.uploads[0].options.mipmaps);
        // Later frames reuse it.
        bool waiting = false;
        EXPECT_TRUE(palette::lookup_search_asset_preview(previews, 7, good, decoder, textures, waiting));
        EXPECT_EQ(textures.uploads.size(), 1u);

        EXPECT_FALSE(settle(previews, 8, bad, decoder, textures));
        // The stored Failed entry is the memory of the attempt: the next lookup for asset 8
        // returns empty with waiting still false, so the overlay does not show it as loading for
        // ever.
        EXPECT_TRUE(std::holds_alternative<palette::SearchAssetPreviewEntry::Failed>(previews.at(8).value));
        EXPECT_FALSE(palette::lookup_search_asset_preview(previews, 8, bad, decoder, textures, waiting));
        EXPECT_FALSE(waiting);
    }
    EXPECT_EQ(redraws.load(), 2);  // one per decode: the failed file was not decoded a second time
}

}  // namespace
