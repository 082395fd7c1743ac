// The clipboard image job against a real library: the stored PNG, the asset and placement, the sizing rule, and
// the failure label.
#include "jobs/import_clipboard.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "image_formats/image_formats.hpp"
#include "support/import_job_fixture.hpp"
#include "util/format.hpp"

namespace {

namespace fs = std::filesystem;

// The pixels are copied into a vector the request owns. The placement comes from a file request
// whose path, "unused", is dropped, so the board, the request id 7 and the sizing settings are the
// ones a file import would get.
jobs::import::ClipboardImageImportRequest clipboard_request(const support::ImportJobFixture& f, std::uint32_t width,
                                                            std::uint32_t height) {
    const auto pixels = fixtures::pattern_rgba(width, height);
    return {std::vector<std::uint8_t>(pixels.begin(), pixels.end()), width, height,
            f.file_request("unused").placement};
}

TEST(ClipboardImport, StoresAPngAndPlacesItLikeAFile) {
    support::ImportJobFixture f;
    const auto item = jobs::import::import_clipboard_sync_traced(f.library(), clipboard_request(f, 600, 150), nullptr);
    ASSERT_TRUE(item) << item.error();
    EXPECT_EQ(item->import_kind, jobs::import::ImportKind::ClipboardImage);
    EXPECT_EQ(item->request_id, std::optional<std::uint64_t>(7));
    EXPECT_EQ(item->record.asset.mime_type, "image/png");
    EXPECT_EQ(item->record.item.scale, 1.0f);  // 600 × 150 is under the target area
    const auto& stored = item->record.asset.original_path;
    EXPECT_EQ(stored.extension(), ".png");
    EXPECT_EQ(item->record.asset.file_size, fs::file_size(stored));
    const auto decoded = jobs::image_formats::decode_image_file(stored);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, 600u);
    const auto& pixels = fixtures::pattern_rgba(600, 150);
    // PNG is lossless, so the stored file must give back the clipboard's bytes unchanged.
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), decoded->rgba.begin()));
    EXPECT_EQ(f.test_library().scalar(util::format("SELECT count(*) FROM board_items WHERE id = {}",
                                                   item->record.item.id)),
              1);

    // A request of this size carries 4000 × 3000 × 4 = 48,000,000 bytes of pixels, which is why it
    // is moved into the call below.
    auto large = clipboard_request(f, 4000, 3000);
    // With auto scaling off the target area plays no part, so 12 million pixels are still placed
    // at scale 1.
    large.placement.auto_image_scaling = false;
    const auto unscaled = jobs::import::import_clipboard_sync_traced(f.library(), std::move(large), nullptr);
    ASSERT_TRUE(unscaled) << unscaled.error();
    EXPECT_EQ(unscaled->record.item.scale, 1.0f);
}

TEST(ClipboardImport, FailureIsLabelledClipboard) {
    support::ImportJobFixture f;
    auto request = clipboard_request(f, 4, 4);
    request.placement.board_id = 999;  // no such board
    // This entry point folds success and failure into one ImportResult, where the traced call
    // above returns an error string. The label, board and request id are therefore checked here.
    const auto result = jobs::import::import_clipboard_image(f.library(), request, nullptr);
    const auto& failed = support::failed_of(result);
    EXPECT_EQ(failed.label, "clipboard");
    EXPECT_EQ(failed.board_id, 999);
    EXPECT_EQ(failed.request_id, std::optional<std::uint64_t>(7));
    EXPECT_FALSE(failed.message.empty());
}

}  // namespace
