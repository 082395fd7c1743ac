// The crop job against a real library and real image files: the SVG refusal, clipping at the image's edges, the
// preview (plain copy or nearest-neighbour), and the clean-ups of an empty rectangle and a failed texture.
#include "jobs/import_crop.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "image_formats/image_formats.hpp"
#include "support/import_job_fixture.hpp"

namespace {

namespace fs = std::filesystem;

// Counts direct entries without descending into subfolders. A missing folder makes
// directory_iterator throw, so it shows up as a test error and not as a count of 0.
std::size_t file_count(const fs::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
    return count;
}

// GoogleTest builds a new object of this class for each test, so file counts and ids do not carry
// over from one test to the next.
class CropJobTest : public ::testing::Test {
protected:
    support::ImportJobFixture f;

    // A crop of the imported file's asset; the imported PNG is the smooth gradient of the fixture.
    jobs::import::CropImportRequest crop_of(const jobs::import::LoadedCanvasItem& item, std::uint32_t x,
                                            std::uint32_t y, std::uint32_t width, std::uint32_t height) {
        jobs::import::CropImportRequest request;
        // The two last values are the centre offsets. They are different, fractional and of
        // opposite sign, so a swap or a lost sign would show when the result is compared.
        request.crop = {item.record.asset, item.record.item.id, x, y, width, height, 1.5f, -2.5f};
        // Both bounds lie above 1024, so a preview cut to 1024 pixels shows a limit of the job's
        // own and not one of these settings.
        request.max_texture_side = 4096;
        request.canvas_image_max_side = 2000;
        return request;
    }

    jobs::image_formats::DecodedImage decode(const fs::path& path) {
        auto decoded = jobs::image_formats::decode_image_file(path);
        // ASSERT macros need a function returning void, and this one returns the image. The
        // exception ends the test and carries the decoder's message.
        if (!decoded) throw std::runtime_error(decoded.error());
        return std::move(*decoded);
    }

    static std::span<const std::uint8_t> pixel(const jobs::image_formats::PixelBytes& rgba, std::uint32_t width,
                                               std::uint32_t x, std::uint32_t y) {
        // Rows follow each other at four bytes a pixel: in an image 40 wide, pixel (39, 29) starts
        // at (29 × 40 + 39) × 4 = 4796. The cast makes the product 64-bit on the usual platforms.
        // The span is a view, so the pixel buffer must outlive it.
        return {rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4, 4};
    }
};

TEST_F(CropJobTest, SvgIsRefusedWithThePlacementId) {
    const auto item = f.import_file(
        f.write_text("beach.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10"/>)"));
    // The 5 × 5 rectangle lies well inside the 20 × 10 drawing, so the file's type is the sole
    // ground for refusal.
    const auto result = jobs::import::crop_item(f.library(), crop_of(item, 0, 0, 5, 5), nullptr);
    const auto& failed = support::failed_of(result);
    EXPECT_EQ(failed.message, "SVG cropping is not supported yet");
    EXPECT_EQ(failed.item_id, item.record.item.id);
    // A crop failure is tied to its placement and leaves the board id empty, whereas a failed file
    // import reports the board.
    EXPECT_FALSE(failed.board_id);
    EXPECT_EQ(failed.label, item.record.asset.original_path.string());
}

TEST_F(CropJobTest, RectangleIsClippedToTheImageAndStoredAsAPngWithTheCropName) {
    const auto item = f.import_file(f.write_png("beach.png", 40, 30));
    const auto source = decode(item.record.asset.original_path);
    const auto files_before = file_count(f.library().originals_dir);
    // The rectangle would run from (30, 20) to (80, 70). The image ends at (40, 30), which leaves
    // 10 × 10 pixels.
    const auto result = jobs::import::crop_item(f.library(), crop_of(item, 30, 20, 50, 50), nullptr);
    // GoogleTest evaluates the streamed message only when the assertion fails, so failed_of is not
    // called on a successful result.
    ASSERT_TRUE(std::holds_alternative<jobs::import::ImportResult::Cropped>(result.value))
        << support::failed_of(result).message;
    const auto& cropped = std::get<jobs::import::ImportResult::Cropped>(result.value).item;
    EXPECT_EQ(cropped.cropped_width, 10u);
    EXPECT_EQ(cropped.cropped_height, 10u);
    EXPECT_EQ(cropped.preview_width, 10u);
    EXPECT_EQ(cropped.item_id, item.record.item.id);
    EXPECT_EQ(cropped.center_offset_x, 1.5f);
    EXPECT_EQ(cropped.center_offset_y, -2.5f);
    EXPECT_TRUE(cropped.stored_path.filename().string().ends_with("-beach-crop.png")) << cropped.stored_path;
    EXPECT_EQ(cropped.file_size, fs::file_size(cropped.stored_path));
    EXPECT_EQ(file_count(f.library().originals_dir), files_before + 1);
    const auto stored = decode(cropped.stored_path);
    ASSERT_EQ(stored.width, 10u);
    // Crop pixel (x, y) must equal source pixel (30 + x, 20 + y). The pair (9, 9) maps to (39,
    // 29), the source's last pixel, so an origin or row length that is off by one would be
    // noticed.
    for (const auto& [x, y] : {std::pair{0u, 0u}, {9u, 9u}, {3u, 7u}}) {
        const auto expected = pixel(source.rgba, 40, 30 + x, 20 + y);
        const auto got = pixel(stored.rgba, 10, x, y);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin())) << x << "," << y;
    }
}

TEST_F(CropJobTest, PreviewIsACopyWhenItFitsElseNearestNeighbour) {
    const auto item = f.import_file(f.write_png("wide.png", 2100, 40));
    // 2048 × 40 fits neither 1024 nor the settings: halved exactly, so each preview pixel is a source pixel.
    const auto result = jobs::import::crop_item(f.library(), crop_of(item, 0, 0, 2048, 40), nullptr);
    const auto& shrunk = std::get<jobs::import::ImportResult::Cropped>(result.value).item;
    ASSERT_EQ(shrunk.preview_width, 1024u);
    ASSERT_EQ(shrunk.preview_height, 20u);
    const auto stored = decode(shrunk.stored_path);
    for (const auto& [x, y] : {std::pair{0u, 0u}, {511u, 9u}, {1023u, 19u}}) {
        // At a factor of exactly 2, preview pixel (1023, 19) is stored pixel (2046, 38). Averaging
        // neighbours would blend the gradient, so equal bytes point to plain sampling.
        const auto expected = pixel(stored.rgba, 2048, x * 2, y * 2);
        const auto got = pixel(*shrunk.preview_pixels, 1024, x, y);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin())) << x << "," << y;
    }

    // At 800 × 40 the crop is within 1024, so the preview must match the stored PNG byte for byte.
    const auto small = jobs::import::crop_item(f.library(), crop_of(item, 100, 0, 800, 40), nullptr);
    const auto& copied = std::get<jobs::import::ImportResult::Cropped>(small.value).item;
    EXPECT_EQ(copied.preview_width, 800u);
    const auto stored_small = decode(copied.stored_path);
    EXPECT_TRUE(std::equal(stored_small.rgba.begin(), stored_small.rgba.end(), copied.preview_pixels->begin()));
}

TEST_F(CropJobTest, EmptyRectangleAndFailedTextureLeaveNoFileBehind) {
    const auto item = f.import_file(f.write_png("beach.png", 40, 30));
    const auto files_before = file_count(f.library().originals_dir);

    // Columns run from 0 to 39, so a rectangle starting at x = 40 has no width left once it is
    // clipped.
    const auto outside = jobs::import::crop_item(f.library(), crop_of(item, 40, 0, 10, 10), nullptr);
    EXPECT_EQ(support::failed_of(outside).message, "crop rectangle is empty");

    // The rectangle is valid this time, so the job gets as far as the preview texture. The fourth
    // argument, left out in the other tests, supplies that step and makes it fail.
    const auto refused = jobs::import::crop_item(
        f.library(), crop_of(item, 0, 0, 10, 10), nullptr,
        [](const auto&, auto, std::uint32_t, std::uint32_t) -> util::Result<jobs::import::ImportedPreviewTexture> {
            return util::fail("texture upload refused");
        });
    EXPECT_EQ(support::failed_of(refused).message, "texture upload refused");
    // One count after both failures covers both: a file left by either would raise it.
    EXPECT_EQ(file_count(f.library().originals_dir), files_before);
}

}  // namespace
