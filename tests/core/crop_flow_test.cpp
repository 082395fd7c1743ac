// The crop flow on a real library: the pending preview cut from cached pixels, the integration of a finished
// crop, a crop result that arrives after its image left the canvas, and the crop undo.
#include "crop_flow.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <limits>
#include <span>
#include <string>
#include <variant>

#include "canvas/canvas.hpp"
#include "import_items/import_items.hpp"
#include "platform/texture_queue.hpp"
#include "storage/db.hpp"
#include "storage/image_encode.hpp"
#include "support/fake_texture_creator.hpp"
#include "support/fake_import_worker.hpp"
#include "support/fake_texture_factory.hpp"
#include "support/result.hpp"
#include "support/temp_dir.hpp"
#include "support/test_library.hpp"
#include "util/format.hpp"

namespace {

namespace fs = std::filesystem;
using canvas::CanvasTexture;
using canvas::CropRequest;
using canvas::PixelBytes;
using crop_flow::CropFlow;
using support::error_of;

// The board that the placements in these tests go onto. The loaded items and the undo calls have
// to name the same one.
constexpr std::int64_t kBoard = 1;

// Each pixel holds its own column and row, so a cut shows where it came from.
PixelBytes coordinate_pixels(std::uint32_t width, std::uint32_t height) {
    // Widening the first factor makes the whole product a size_t, so it is not computed in 32
    // bits.
    PixelBytes pixels(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t at = (std::size_t{y} * width + x) * 4;
            // One byte holds a column or row up to 255, after which the values would repeat. The
            // widest preview in these tests has 40 columns, so each position stays distinct.
            pixels[at] = static_cast<std::uint8_t>(x);
            pixels[at + 1] = static_cast<std::uint8_t>(y);
            pixels[at + 2] = 7;
            pixels[at + 3] = 255;
        }
    }
    return pixels;
}

void write_file(const fs::path& path) {
    // The text is 9 bytes long, the file size that cropped() reports. The temporary stream closes
    // at the end of the statement, so the file is complete when the function returns.
    std::ofstream(path, std::ios::binary) << "png bytes";
}

// One image, one flow and a worker that records its requests. A test queues a crop with enqueue(),
// plays the worker's part with cropped() and hands that result to integrate(). The library and the
// canvas are separate states, and many tests check that both agree afterwards.
class CropFlowTest : public ::testing::Test {
protected:
    support::TestLibrary lib;
    support::FakeTextureFactory textures;
    support::FakeImportWorker worker;
    canvas::CanvasState canvas;
    CropFlow flow;
    std::int64_t asset = 0;
    // The placement that request() and gui_texture() work on. Tests that set up another image
    // assign its id here first.
    std::int64_t item = 0;

    // A 400 × 300 original at (100, 50), scale 2, shown through a 40 × 30 preview.
    void SetUp() override {
        asset = lib.add_asset(400, 300);
        item = show(asset, 40, 30, 100.0f, 50.0f, 2.0f);
    }

    std::int64_t show(std::int64_t asset_id, std::uint32_t preview_width, std::uint32_t preview_height, float x,
                      float y, float scale) {
        // The row has to exist before load(), which looks the placement up in the library. A
        // failed ASSERT inside load() ends only load(), so the id is returned either way.
        const std::int64_t id = lib.add_item(kBoard, asset_id, 0, x, y, scale);
        load(id, preview_width, preview_height);
        return id;
    }

    // The placement as the library now stores it, loaded onto the canvas like a residency result.
    void load(std::int64_t id, std::uint32_t preview_width, std::uint32_t preview_height) {
        auto items = lib->load_board_items();
        ASSERT_TRUE(items) << items.error();
        for (auto& record : *items) {
            // An id that the library does not return loads nothing and reports nothing; a test
            // then notices only when it looks for the image.
            if (record.item.id != id) continue;
            jobs::import::LoadedCanvasItem loaded;
            loaded.record = record;
            loaded.pixels = std::make_shared<const PixelBytes>(coordinate_pixels(preview_width, preview_height));
            loaded.width = preview_width;
            loaded.height = preview_height;
            loaded.board_id = kBoard;
            ASSERT_EQ(error_of(canvas.add_loaded_item(textures, std::move(loaded))), "");
        }
    }

    CropRequest request(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
        CropRequest r;
        // The asset is copied from what the canvas shows now, so the image must be on the canvas.
        // While a crop is pending this copy already has the size of the cut, for example 200x90
        // instead of 400x300.
        r.asset = canvas.record_for_item_id(item)->asset;
        r.item_id = item;
        r.x = x;
        r.y = y;
        r.width = width;
        r.height = height;
        // The crop's centre relative to the centre of a 400x300 original, which is (200, 150). For
        // x 100 and width 200 this is 100 + 100 - 200 = 0; for y 60 and height 90 it is 60 + 45 -
        // 150 = -45. Tests with originals of another size do not check the resulting position.
        r.center_offset_x = static_cast<float>(x) + static_cast<float>(width) / 2.0f - 200.0f;
        r.center_offset_y = static_cast<float>(y) + static_cast<float>(height) / 2.0f - 150.0f;
        return r;
    }

    util::Result<bool> enqueue(const CropRequest& r) {
        // Overwrites a request that still waits in the slot. The call passes no library, so a crop
        // queued this way can use only pixels the canvas has cached. The two numbers reach the job
        // as max_texture_side and canvas_image_max_side.
        canvas.interaction.pending_crop_request = r;
        return flow.enqueue_pending_requests(textures, canvas, &worker, 8192, 2000);
    }

    // What the crop job would send back for a request: a stored PNG and a 4 × 2 preview.
    jobs::import::CroppedCanvasItem cropped(const CropRequest& r, const std::string& name = "crop.png") {
        jobs::import::CroppedCanvasItem result;
        result.stored_path = lib->originals_dir / name;
        // The file is really written because the tests check whether integration or undo deletes
        // it. Crops that follow each other in one test need different names where an earlier file
        // must survive.
        write_file(result.stored_path);
        // A 4x2 preview differs from both the 40x30 original preview and the 20x9 cut, so the
        // width of the shown texture tells which of the three is on screen.
        result.preview_pixels = std::make_shared<const PixelBytes>(coordinate_pixels(4, 2));
        result.item_id = r.item_id;
        result.file_size = 9;
        result.center_offset_x = r.center_offset_x;
        result.center_offset_y = r.center_offset_y;
        result.cropped_width = r.width;
        result.cropped_height = r.height;
        result.preview_width = 4;
        result.preview_height = 2;
        result.tier = 0;
        return result;
    }

    util::Result<crop_flow::CropIntegration> integrate(jobs::import::CroppedCanvasItem result, bool search = true) {
        // The result is moved into the flow. A test that needs the stored path afterwards copies
        // it before calling.
        return flow.integrate_cropped_result(textures, canvas, &lib.library(), std::move(result), search);
    }

    std::int64_t stored_asset_of(std::int64_t id) const {
        // Reads the row itself, so it shows what the library stored, whatever the canvas displays.
        return lib.scalar(util::format("SELECT asset_id FROM board_items WHERE id = {}", id));
    }

    const canvas::render::GuiTexture& gui_texture() {
        // Works only while the item is on the canvas with a Gui texture: find_image is
        // dereferenced without a check, and std::get throws for the native and SVG kinds. The
        // reference points into the image and must not be kept across a texture swap.
        return std::get<CanvasTexture::Gui>(canvas.find_image(item)->texture.value).texture;
    }
};

// ---- queueing ----

TEST_F(CropFlowTest, WithoutAWorkerTheRequestWaits) {
    canvas.interaction.pending_crop_request = request(0, 0, 10, 10);
    // False means that nothing was queued, which is not an error. The request stays in its slot,
    // and the same request goes out once a worker is passed; the third call finds the slot empty
    // and returns false again.
    EXPECT_EQ(flow.enqueue_pending_requests(textures, canvas, nullptr, 8192, 2000).value(), false);
    EXPECT_TRUE(canvas.interaction.pending_crop_request);
    EXPECT_TRUE(canvas.interaction.crop_pending_ids.empty());
    EXPECT_EQ(flow.enqueue_pending_requests(textures, canvas, &worker, 8192, 2000).value(), true);
    EXPECT_FALSE(canvas.interaction.pending_crop_request);
    EXPECT_EQ(flow.enqueue_pending_requests(textures, canvas, &worker, 8192, 2000).value(), false);
}

TEST_F(CropFlowTest, QueueingShowsThePartCutFromTheCachedPixelsAtOnce) {
    // Columns 100..300 of 400 are preview columns 10..30 of 40; rows 60..150 of 300 are rows 6..15 of 30.
    const CropRequest r = request(100, 60, 200, 90);
    // Gives the image an animation so that the check below can show that the still cut drops it.
    canvas.find_image(item)->animation.emplace();
    ASSERT_EQ(enqueue(r).value(), true);

    ASSERT_EQ(worker.requests.size(), 1u);
    const auto& job = std::get<jobs::import::CropImportRequest>(worker.requests[0]);
    EXPECT_EQ(job.crop.item_id, item);
    EXPECT_EQ(job.crop.width, 200u);
    EXPECT_EQ(job.max_texture_side, 8192u);
    EXPECT_EQ(job.canvas_image_max_side, 2000u);

    // The first upload is the preview that SetUp loaded, the second is the cut.
    ASSERT_EQ(textures.uploads.size(), 2u);
    const auto& upload = textures.uploads.back();
    EXPECT_EQ(upload.name, util::format("asset-{}-item-{}-pending-crop", asset, item));
    EXPECT_EQ(upload.width, 20u);
    EXPECT_EQ(upload.height, 9u);
    // Red and green hold the source column and row. The cut starts at column 10, row 6, and its
    // last pixel, four bytes before the end, is column 29, row 14, because the ends 30 and 15 are
    // exclusive.
    EXPECT_EQ((std::vector<int>{upload.rgba[0], upload.rgba[1]}), (std::vector<int>{10, 6}));
    EXPECT_EQ((std::vector<int>{upload.rgba[upload.rgba.size() - 4], upload.rgba[upload.rgba.size() - 3]}),
              (std::vector<int>{29, 14}));

    const canvas::CanvasImage& shown = *canvas.find_image(item);
    // While the crop is pending the image keeps the original asset id, and only its size and
    // position change. The new asset id appears at integration.
    EXPECT_EQ(shown.record.asset.id, asset);
    EXPECT_EQ(shown.record.asset.width, 200u);
    EXPECT_EQ(shown.record.asset.height, 90u);
    // Centre offset (0, −45) × scale 2, without rotation.
    EXPECT_EQ(shown.record.item.x, 100.0f);
    // 50 + (-45 × 2) = -40; the horizontal offset of 0 leaves x at 100.
    EXPECT_EQ(shown.record.item.y, -40.0f);
    EXPECT_EQ(shown.tier, 1);
    EXPECT_FALSE(shown.animation);
    EXPECT_EQ(gui_texture().id(), upload.id);
    EXPECT_EQ(canvas.interaction.crop_pending_ids, std::vector<std::int64_t>{item});
    ASSERT_TRUE(canvas.render.pending_crop_previews.contains(item));
    // The saved original still has y 50, from before the preview moved the image. It is what a
    // failure puts back.
    EXPECT_EQ(canvas.render.pending_crop_previews.at(item).original_image.record.item.y, 50.0f);
    EXPECT_FALSE(canvas.can_start_crop_on_item(item));
}

// Shows a 400 × 300 asset through a native texture made from `pixels` (40 × 30) and lets the texture be made, so
// that the canvas keeps no pixels of it.
void show_through_native_texture(support::TestLibrary& lib, canvas::CanvasState& canvas,
                                 support::FakeTextureFactory& textures, std::int64_t asset_id, std::int64_t item_id,
                                 const PixelBytes& pixels) {
    auto queue = platform::texture_queue::TextureQueue::create();
    auto shared = std::make_shared<const PixelBytes>(pixels);
    // A weak pointer watches the buffer without keeping it alive.
    const std::weak_ptr<const PixelBytes> uploaded = shared;
    jobs::import::LoadedCanvasItem loaded;
    const auto records = lib->load_board_items();
    ASSERT_TRUE(records) << records.error();
    for (const auto& record : *records) {
        if (record.item.id == item_id) loaded.record = record;
    }
    // The queue takes its reference before the next statement moves the pointer away; in the other
    // order it would be given an empty one.
    loaded.content.value = jobs::import::ImportedPreviewTexture::Native{queue->queue_upload(shared, 40, 30)};
    // Moved and not copied, so that this function holds no strong reference. With one left, the
    // expired() check below would fail however well the others let go.
    loaded.pixels = std::move(shared);
    loaded.width = 40;
    loaded.height = 30;
    loaded.board_id = kBoard;
    ASSERT_EQ(error_of(canvas.add_loaded_item(textures, std::move(loaded))), "");
    support::FakeTextureCreator creator;
    // Makes the texture. After that neither the queue nor the canvas may hold the pixels, which is
    // why the weak pointer is checked only now.
    queue->drain(creator);
    EXPECT_TRUE(uploaded.expired());
    EXPECT_FALSE(canvas.render.cached_preview_pixels.contains(asset_id));
}

// An image shown through a native texture: the pixels go once the texture exists, and the crop preview is cut
// from the tier file read again (lossless here: a pixel below full alpha makes the tier a WebP).
TEST_F(CropFlowTest, ANativeTextureKeepsNoPixelsAndTheCropReadsItsTierFileAgain) {
    PixelBytes pixels = coordinate_pixels(40, 30);
    pixels[3] = 254;
    const std::int64_t native_asset = lib.add_asset(400, 300);
    // Stored for side 2000 and tier 1. The enqueue call below passes the same 2000, so the flow
    // looks for this very file.
    ASSERT_TRUE(lib->store_canvas_image_cache_for_tier(native_asset, 2000, 1, pixels, 40, 30));
    item = lib.add_item(kBoard, native_asset, 0, 100.0f, 50.0f, 2.0f);
    show_through_native_texture(lib, canvas, textures, native_asset, item, pixels);

    // Without the library there is nothing to cut from.
    canvas.interaction.pending_crop_request = request(100, 60, 200, 90);
    // The library argument is left out here, and the canvas holds no pixels for this asset, so
    // both sources are missing.
    EXPECT_EQ(error_of(flow.enqueue_pending_requests(textures, canvas, &worker, 8192, 2000)),
              util::format("missing cached pixels for asset {}", native_asset));

    canvas.interaction.pending_crop_request = request(100, 60, 200, 90);
    ASSERT_EQ(flow.enqueue_pending_requests(textures, canvas, &worker, 8192, 2000, &lib.library()).value(), true);
    const auto& upload = textures.uploads.back();
    EXPECT_EQ(std::make_pair(upload.width, upload.height), std::make_pair(20u, 9u));
    EXPECT_EQ((std::vector<int>{upload.rgba[0], upload.rgba[1]}), (std::vector<int>{10, 6}));
    EXPECT_EQ((std::vector<int>{upload.rgba[upload.rgba.size() - 4], upload.rgba[upload.rgba.size() - 3]}),
              (std::vector<int>{29, 14}));
    // The pending entry keeps the whole preview that was read back, 40 × 30 × 4 = 4800 bytes, and
    // not just the cut, so that the original can be shown again.
    EXPECT_EQ(canvas.render.pending_crop_previews.at(item).original_preview_pixels->size(), pixels.size());
}

// A new import shows its working tier before that tier's file is written (the file follows once its batch has
// landed): a crop then writes the tier from the original and cuts from it, instead of failing.
TEST_F(CropFlowTest, ACropBeforeTheShownTiersFileIsWrittenWritesItFromTheOriginal) {
    PixelBytes pixels = coordinate_pixels(40, 30);
    pixels[3] = 254;  // lossless all the way: the original and the tier written from it are WebP
    const std::int64_t new_asset = lib.add_asset(400, 300);
    item = lib.add_item(kBoard, new_asset, 0, 100.0f, 50.0f, 2.0f);
    show_through_native_texture(lib, canvas, textures, new_asset, item, pixels);
    const fs::path original = canvas.find_image(item)->record.asset.original_path;
    auto encoded = storage::image_encode::encode_webp_lossless(pixels, 40, 30);
    ASSERT_TRUE(encoded) << encoded.error();
    // The file holds a 40x30 picture although the asset record says 400x300. The tier written from
    // it therefore has the size of the shown preview, and the cut is 20x9 as before.
    std::ofstream(original, std::ios::binary)
        .write(reinterpret_cast<const char*>(encoded->data()), static_cast<std::streamsize>(encoded->size()));
    // Makes sure the tier file is absent at this point; otherwise the crop could simply read it
    // and the test would not reach the writing.
    ASSERT_FALSE(lib->canvas_image_cache_path_for_tier(new_asset, 2000, 1));

    canvas.interaction.pending_crop_request = request(100, 60, 200, 90);
    ASSERT_EQ(flow.enqueue_pending_requests(textures, canvas, &worker, 8192, 2000, &lib.library()).value(), true);
    const auto& upload = textures.uploads.back();
    EXPECT_EQ(std::make_pair(upload.width, upload.height), std::make_pair(20u, 9u));
    EXPECT_EQ((std::vector<int>{upload.rgba[0], upload.rgba[1]}), (std::vector<int>{10, 6}));
    EXPECT_TRUE(lib->canvas_image_cache_path_for_tier(new_asset, 2000, 1));
    // Writing the tier serves the preview only; the crop job itself is still queued, once.
    EXPECT_EQ(worker.requests.size(), 1u);
}

TEST_F(CropFlowTest, CropRectanglesMapOntoAtLeastOnePreviewPixel) {
    // One crop rectangle with the cut expected from it. The crops span the full height, so the cut
    // is 30 rows high in each case and only the columns vary. first_column is compared with the
    // red byte of the first uploaded pixel.
    struct Case {
        const char* what;
        std::uint32_t original;  // the original's width (height 300)
        std::uint32_t preview;   // the preview's width (height 30)
        std::uint32_t x;
        std::uint32_t width;
        std::uint32_t cut_width;
        int first_column;
    };
    // The start scales by preview / original and rounds down: 399 × 40 / 400 = 39.9 gives column
    // 39, and 5 gives 0.5, so column 0. The larger preview maps 2..5 of 10 to 8..20, which is 12
    // columns. An empty range at 10 gives column 1 and is widened to one. In the last case
    // 4294967290 + 100 would wrap in 32 bits to a small end; held at the maximum, it leaves column
    // 3 of 4.
    const Case cases[] = {
        {"a smaller preview", 400, 40, 100, 200, 20, 10},
        {"one pixel at the right edge", 400, 40, 399, 1, 1, 39},
        {"one pixel inside a preview pixel", 400, 40, 5, 1, 1, 0},
        {"an empty width still cuts one column", 400, 40, 10, 0, 1, 1},
        {"a larger preview", 10, 40, 2, 3, 12, 8},
        {"an end past 2^32 saturates", std::numeric_limits<std::uint32_t>::max(), 4, 4294967290u, 100, 1, 3},
    };
    for (const Case& c : cases) {
        // A new canvas drops the image and the pending crop of the case before. The library keeps
        // its rows, so each case adds its own asset and placement.
        canvas::CanvasState fresh;
        canvas = std::move(fresh);
        const auto a = lib.add_asset(c.original, 300);
        item = show(a, c.preview, 30, 0.0f, 0.0f, 1.0f);
        ASSERT_EQ(enqueue(request(c.x, 0, c.width, 300)).value(), true) << c.what;
        const auto& upload = textures.uploads.back();
        EXPECT_EQ(upload.width, c.cut_width) << c.what;
        EXPECT_EQ(upload.height, 30u) << c.what;
        EXPECT_EQ(upload.rgba[0], c.first_column) << c.what;
    }
}

TEST_F(CropFlowTest, QueueingFailuresPutTheOriginalBack) {
    // arrange changes the request, the canvas or the worker, so that queueing fails with exactly
    // the given error.
    struct Case {
        const char* what;
        std::string error;
        std::function<void(CropRequest&)> arrange;
    };
    const std::vector<Case> cases = {
        {"no image", "missing canvas item 999", [](CropRequest& r) { r.item_id = 999; }},
        {"no cached pixels", util::format("missing cached pixels for asset {}", asset),
         [&](CropRequest&) { canvas.render.cached_preview_pixels.clear(); }},
        {"zero-sized original", "cannot crop zero-sized preview", [](CropRequest& r) { r.asset.width = 0; }},
        {"pixels one byte short", "cached preview pixels did not match preview dimensions",
         [&](CropRequest&) {
             auto& cached = canvas.render.cached_preview_pixels.at(asset);
             // The new buffer is copied out of the old one before the assignment releases it. It
             // has 4799 bytes where 40x30 pixels need 4800.
             cached = std::make_shared<const PixelBytes>(std::span<const std::uint8_t>(cached->data(), cached->size() - 1));
         }},
        {"worker shutting down", "import worker is shutting down", [&](CropRequest&) { worker.shutting_down = true; }},
    };
    for (const Case& c : cases) {
        canvas::CanvasState fresh;
        canvas = std::move(fresh);
        // The worker outlives the canvas of each case, so its flag is reset by hand; otherwise the
        // cases would depend on their order.
        worker.shutting_down = false;
        load(item, 40, 30);
        const auto original_texture = gui_texture().id();
        CropRequest r = request(100, 60, 200, 90);
        // Runs after the image is loaded and the request built. request() reads the canvas, and
        // the damage has to hit the state that enqueue() will see.
        c.arrange(r);
        EXPECT_EQ(error_of(enqueue(r)), c.error) << c.what;
        const canvas::CanvasImage& shown = *canvas.find_image(item);
        EXPECT_EQ(shown.record.asset.width, 400u) << c.what;
        EXPECT_EQ(shown.record.item.y, 50.0f) << c.what;
        // Comparing ids shows that the very texture from before is on screen, not a new one of the
        // same size. This has to hold wherever queueing stopped, including a refusal by the worker
        // at the end.
        EXPECT_EQ(gui_texture().id(), original_texture) << c.what;
        EXPECT_TRUE(canvas.interaction.crop_pending_ids.empty()) << c.what;
        EXPECT_TRUE(canvas.render.pending_crop_previews.empty()) << c.what;
    }
}

TEST_F(CropFlowTest, ASecondQueueingKeepsTheFirstOriginal) {
    ASSERT_TRUE(enqueue(request(100, 60, 200, 90)));
    // The image now shows the 20 × 9 cut while the asset's cached pixels are the 40 × 30 preview, so a second
    // crop of the pending image fails; what comes back is the image from before the first crop.
    EXPECT_EQ(error_of(enqueue(request(0, 0, 100, 45))), "cached preview pixels did not match preview dimensions");
    EXPECT_EQ(canvas.find_image(item)->record.asset.width, 400u);
    EXPECT_EQ(canvas.find_image(item)->record.item.y, 50.0f);
    EXPECT_EQ(gui_texture().width(), 40u);
    EXPECT_TRUE(canvas.interaction.crop_pending_ids.empty());
}

// ---- integration ----

TEST_F(CropFlowTest, IntegrationRelinksSwapsTheTextureAndPushesAnUndoEntry) {
    const CropRequest r = request(100, 60, 200, 90);
    ASSERT_TRUE(enqueue(r));
    // A tier load marked for this item belongs to the asset shown before the crop. Integration has
    // to clear the mark together with that asset.
    canvas.render.pending_tier_loads[item] = 2;
    auto result = cropped(r);
    const fs::path stored = result.stored_path;

    const auto integrated = integrate(std::move(result));
    ASSERT_TRUE(integrated) << integrated.error();
    const std::int64_t new_asset = integrated->record.asset.id;
    EXPECT_NE(new_asset, asset);
    // The y is -40 and not -130: the offset of -45 × 2 is applied to the original placement at 50,
    // not to the pending preview that already stands at -40.
    EXPECT_EQ(integrated->record.item, (data::board_item::BoardItem{item, new_asset, 100.0f, -40.0f, 2.0f, 0.0f, 0}));
    EXPECT_EQ(integrated->record.asset.mime_type, "image/png");
    // Comes from the crop's full size; the 4x2 preview sets only the size of the texture.
    EXPECT_EQ(integrated->record.asset.width, 200u);
    EXPECT_EQ(integrated->index_request, (crop_flow::IndexRequest{new_asset, stored}));

    EXPECT_EQ(stored_asset_of(item), new_asset);
    const canvas::CanvasImage& shown = *canvas.find_image(item);
    EXPECT_EQ(shown.record, integrated->record);
    EXPECT_EQ(shown.tier, 0);
    EXPECT_EQ(gui_texture().name(), util::format("asset-{}-item-{}", new_asset, item));
    EXPECT_EQ(gui_texture().width(), 4u);
    EXPECT_TRUE(canvas.render.cached_preview_pixels.contains(new_asset));
    EXPECT_FALSE(canvas.render.cached_preview_pixels.contains(asset));  // its last image left the canvas
    EXPECT_FALSE(canvas.render.pending_tier_loads.contains(item));
    EXPECT_TRUE(canvas.render.pending_crop_previews.empty());
    EXPECT_TRUE(canvas.interaction.crop_pending_ids.empty());

    ASSERT_EQ(flow.undo_stack.size(), 1u);
    const auto& entry = flow.undo_stack[0];
    // The entry describes the image from before queueing, not the pending preview with its 200x90
    // size and y of -40.
    EXPECT_EQ(entry.previous_item.item, (data::board_item::BoardItem{item, asset, 100.0f, 50.0f, 2.0f, 0.0f, 0}));
    EXPECT_EQ(entry.previous_item.asset.width, 400u);
    EXPECT_EQ(entry.cropped_asset_id, new_asset);
    EXPECT_EQ(entry.previous_preview_width, 40u);
    EXPECT_EQ(entry.previous_preview_height, 30u);
    // The entry holds the old pixels itself. The canvas has dropped them from its cache by now, so
    // undo could not take them from there.
    EXPECT_EQ(*entry.previous_preview_pixels, coordinate_pixels(40, 30));
}

TEST_F(CropFlowTest, IndexRequestOnlyWithSearchOn) {
    // No crop was queued first, so there is no pending entry, and integration takes the original
    // from the image on the canvas.
    const auto integrated = integrate(cropped(request(0, 0, 10, 10)), false);
    ASSERT_TRUE(integrated) << integrated.error();
    EXPECT_FALSE(integrated->index_request);
}

TEST_F(CropFlowTest, TheUndoStackKeepsTheNewest32) {
    std::vector<std::int64_t> cropped_assets;
    // Each round crops the asset that the round before linked, and each has its own file name, so
    // the 33 results do not overwrite one another.
    for (int i = 0; i < 33; ++i) {
        const auto integrated = integrate(cropped(request(0, 0, 10, 10), util::format("crop-{}.png", i)));
        ASSERT_TRUE(integrated) << i << ": " << integrated.error();
        cropped_assets.push_back(integrated->record.asset.id);
    }
    ASSERT_EQ(flow.undo_stack.size(), 32u);
    // The entry of crop 0 was dropped when the last one was pushed, so the front is now crop 1 and
    // the back is crop 32.
    EXPECT_EQ(flow.undo_stack.front().cropped_asset_id, cropped_assets[1]);
    EXPECT_EQ(flow.undo_stack.back().cropped_asset_id, cropped_assets[32]);
    flow.clear_undo_stack();
    EXPECT_TRUE(flow.undo_stack.empty());
}

TEST_F(CropFlowTest, FailuresBeforeTheRelinkDeleteTheNewFileAndEndThePendingState) {
    // arrange runs between the finished crop and its integration. It returns the error because the
    // message of the second case contains the item id.
    struct Case {
        const char* what;
        std::function<std::string()> arrange;  // returns the expected error
    };
    const std::vector<Case> cases = {
        {"library refuses the relink",
         [&] {
             lib.inject_failure("no_assets", "BEFORE INSERT ON assets");
             return std::string("injected");
         }},
        {"image and pending entry gone",
         [&] {
             // Removes the image and the pending entry, the two places that know the original.
             // This case has to stay last, since a later one would find no image to queue a crop
             // for.
             canvas.delete_items(std::vector<std::int64_t>{item});
             canvas.render.pending_crop_previews.clear();
             return util::format("missing canvas item {}", item);
         }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(enqueue(request(100, 60, 200, 90))) << c.what;
        // Built before arrange, because request() needs the image on the canvas.
        auto result = cropped(request(100, 60, 200, 90));
        const fs::path stored = result.stored_path;
        const std::string error = c.arrange();
        const auto integrated = integrate(std::move(result));
        ASSERT_FALSE(integrated) << c.what;
        // Searches for the text instead of comparing, so words that the library puts around the
        // injected message do not matter.
        EXPECT_NE(integrated.error().find(error), std::string::npos) << c.what << ": " << integrated.error();
        EXPECT_FALSE(fs::exists(stored)) << c.what;
        EXPECT_EQ(stored_asset_of(item), asset) << c.what;
        EXPECT_TRUE(canvas.interaction.crop_pending_ids.empty()) << c.what;
        EXPECT_TRUE(canvas.render.pending_crop_previews.empty()) << c.what;
        EXPECT_TRUE(flow.undo_stack.empty()) << c.what;
        // After the refused relink the original is back on the canvas; in the second case there is
        // no image to look at.
        if (const auto* shown = canvas.find_image(item)) {
            EXPECT_EQ(shown->record.asset.width, 400u) << c.what;
        }
    }
}

TEST_F(CropFlowTest, MissingPixelsAndMissingLibraryFailBeforeTheRelink) {
    // Without the old pixels there would be nothing to put into the undo entry. Integration stops
    // before it changes the library, and the new file goes because no row refers to it.
    canvas.render.cached_preview_pixels.clear();
    auto result = cropped(request(0, 0, 10, 10));
    const fs::path stored = result.stored_path;
    EXPECT_EQ(error_of(integrate(std::move(result))), util::format("missing cached pixels for asset {}", asset));
    EXPECT_FALSE(fs::exists(stored));

    load(item, 40, 30);
    ASSERT_TRUE(enqueue(request(0, 0, 10, 10)));
    // The crop was queued first this time, so the failure also has to end the pending state and
    // bring the 400-wide original back.
    EXPECT_EQ(error_of(flow.integrate_cropped_result(textures, canvas, nullptr, cropped(request(0, 0, 10, 10)), true)),
              "Storage unavailable");
    EXPECT_TRUE(canvas.interaction.crop_pending_ids.empty());
    EXPECT_EQ(canvas.find_image(item)->record.asset.width, 400u);
}

// The item is gone from the canvas, but unlike in the failure case above the pending entry is not
// cleared by hand. The relink therefore goes through and the stored file stays, because the
// library now refers to it. The error says only that there is no image to show the result on.
TEST_F(CropFlowTest, AResultForAnImageThatLeftTheCanvasRelinksButLeavesNothingPending) {
    const std::string ways[] = {"removed", "board left"};
    for (const std::string& way : ways) {
        canvas::CanvasState fresh;
        canvas = std::move(fresh);
        flow.clear_undo_stack();
        // The first pass leaves the row linked to its cropped asset and moved. Setting it back
        // gives the second pass the same start, and load() then reads the row.
        lib.exec(util::format("UPDATE board_items SET asset_id = {}, x = 100.0, y = 50.0 WHERE id = {}", asset, item));
        load(item, 40, 30);
        const std::int64_t before = stored_asset_of(item);
        const CropRequest first = request(100, 60, 200, 90);
        ASSERT_TRUE(enqueue(first)) << way;
        if (way == "removed") {
            canvas.delete_items(std::vector<std::int64_t>{item});
        } else {
            canvas.clear_for_board_switch();
        }
        // The way is part of the name, so the second pass does not write over a file that the
        // library still uses from the first.
        auto result = cropped(first, "late-" + way + ".png");
        const fs::path stored = result.stored_path;

        EXPECT_EQ(error_of(integrate(std::move(result))), util::format("missing canvas item {}", item)) << way;
        const std::int64_t relinked = stored_asset_of(item);
        EXPECT_NE(relinked, before) << way;
        EXPECT_TRUE(fs::exists(stored)) << way;
        EXPECT_TRUE(flow.undo_stack.empty()) << way;
        EXPECT_TRUE(canvas.render.pending_crop_previews.empty()) << way;
        EXPECT_TRUE(canvas.interaction.crop_pending_ids.empty()) << way;
        // Pixels cached for an asset that no image shows would have no image whose removal could
        // drop them.
        EXPECT_FALSE(canvas.render.cached_preview_pixels.contains(relinked)) << way;

        // Back on the board the image shows the relinked asset; a new crop starts from that image.
        load(item, 8, 6);
        CropRequest again = request(0, 0, 100, 45);
        ASSERT_TRUE(enqueue(again)) << way;
        // A pending entry left over from the late result would still name the first asset here.
        EXPECT_EQ(canvas.render.pending_crop_previews.at(item).original_image.record.asset.id, relinked) << way;
        const auto integrated = integrate(cropped(again, "again-" + way + ".png"));
        ASSERT_TRUE(integrated) << way << ": " << integrated.error();
        EXPECT_EQ(flow.undo_stack.back().previous_item.item.asset_id, relinked) << way;
        EXPECT_EQ(flow.undo_stack.back().previous_preview_width, 8u) << way;
    }
}

// ---- undo ----

TEST_F(CropFlowTest, UndoWithAnEmptyStackOrWithoutALibrary) {
    // An empty stack is no error; the call returns false and changes nothing.
    EXPECT_EQ(flow.undo_last_crop(textures, canvas, &lib.library(), kBoard).value(), false);
    ASSERT_TRUE(integrate(cropped(request(0, 0, 10, 10))));
    EXPECT_EQ(error_of(flow.undo_last_crop(textures, canvas, nullptr, kBoard)), "Storage unavailable");
    // The entry survives the failed call, so the undo can be repeated once a library is there.
    EXPECT_EQ(flow.undo_stack.size(), 1u);
}

TEST_F(CropFlowTest, UndoPutsThePreviousAssetBackAndRemovesTheCroppedOne) {
    const CropRequest r = request(100, 60, 200, 90);
    ASSERT_TRUE(enqueue(r));
    auto result = cropped(r);
    const fs::path stored = result.stored_path;
    const auto integrated = integrate(std::move(result));
    ASSERT_TRUE(integrated) << integrated.error();
    const std::int64_t new_asset = integrated->record.asset.id;
    // A cache file for the cropped asset, put there by hand because the crop flow wrote none. The
    // name has to follow the library's own pattern, or undo would not find the file and the check
    // below would fail.
    const fs::path cache = lib->thumbs_dir / util::format("asset-{}-canvas-v3-downscale-working-2000.jpg", new_asset);
    write_file(cache);

    ASSERT_EQ(flow.undo_last_crop(textures, canvas, &lib.library(), kBoard).value(), true);
    EXPECT_TRUE(flow.undo_stack.empty());
    EXPECT_EQ(stored_asset_of(item), asset);
    EXPECT_EQ(lib.scalar(util::format("SELECT COUNT(*) FROM assets WHERE id = {}", new_asset)), 0);
    EXPECT_FALSE(fs::exists(stored));
    EXPECT_FALSE(fs::exists(cache));
    EXPECT_FALSE(canvas.render.cached_preview_pixels.contains(new_asset));
    // These pixels come back from the undo entry, since integration had removed them from the
    // cache.
    EXPECT_EQ(*canvas.render.cached_preview_pixels.at(asset), coordinate_pixels(40, 30));

    const canvas::CanvasImage& shown = *canvas.find_image(item);
    EXPECT_EQ(shown.record.item, (data::board_item::BoardItem{item, asset, 100.0f, 50.0f, 2.0f, 0.0f, 0}));
    // The crop result had brought tier 0; undo also restores the tier that belongs to the old
    // preview.
    EXPECT_EQ(shown.tier, 1);
    // A name without the pending suffix and with the old asset id: undo shows the whole original
    // preview, not the cut.
    EXPECT_EQ(gui_texture().name(), util::format("asset-{}-item-{}", asset, item));
    EXPECT_EQ(gui_texture().width(), 40u);
    EXPECT_EQ(gui_texture().height(), 30u);
}

TEST_F(CropFlowTest, UndoLibraryFailurePushesTheEntryBack) {
    ASSERT_TRUE(integrate(cropped(request(0, 0, 10, 10))));
    const std::int64_t new_asset = stored_asset_of(item);
    // Set up only after the integration, which has to update the same table to relink the
    // placement.
    lib.inject_failure("no_restore", "BEFORE UPDATE ON board_items");
    EXPECT_NE(error_of(flow.undo_last_crop(textures, canvas, &lib.library(), kBoard)).find("injected"),
              std::string::npos);
    // The entry is back on the stack and the canvas still shows the cropped asset, so canvas and
    // library agree and the undo can be tried again.
    ASSERT_EQ(flow.undo_stack.size(), 1u);
    EXPECT_EQ(flow.undo_stack[0].cropped_asset_id, new_asset);
    EXPECT_EQ(canvas.find_image(item)->record.asset.id, new_asset);
}

TEST_F(CropFlowTest, UndoDeletesOnlyInsideTheOriginalsFolder) {
    ASSERT_TRUE(integrate(cropped(request(0, 0, 10, 10))));
    const std::int64_t new_asset = stored_asset_of(item);
    // The stored path now points at a file the library does not own.
    support::TempDir elsewhere;
    const fs::path outside = elsewhere / "keep.png";
    write_file(outside);
    // Only the row changes; the file in the other folder was never imported. Undo has to compare
    // the path with the originals folder before it deletes.
    lib.exec(util::format("UPDATE assets SET original_path = '{}' WHERE id = {}", outside.string(), new_asset));

    ASSERT_EQ(flow.undo_last_crop(textures, canvas, &lib.library(), kBoard).value(), true);
    // The folder rule protects the file only; the row of the cropped asset is removed as usual.
    EXPECT_EQ(lib.scalar(util::format("SELECT COUNT(*) FROM assets WHERE id = {}", new_asset)), 0);
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(CropFlowTest, UndoKeepsACroppedAssetThatAnotherPlacementShows) {
    auto result = cropped(request(0, 0, 10, 10));
    const fs::path stored = result.stored_path;
    ASSERT_TRUE(integrate(std::move(result)));
    const std::int64_t new_asset = stored_asset_of(item);
    // A second placement now depends on the cropped asset. Undo still relinks the first one, but
    // removing the row or its file would leave this placement without an image.
    lib.add_item(kBoard, new_asset, 0, 500.0f, 0.0f, 1.0f);

    ASSERT_EQ(flow.undo_last_crop(textures, canvas, &lib.library(), kBoard).value(), true);
    EXPECT_EQ(lib.scalar(util::format("SELECT COUNT(*) FROM assets WHERE id = {}", new_asset)), 1);
    EXPECT_TRUE(fs::exists(stored));
}

TEST_F(CropFlowTest, UndoBringsBackAPlacementDeletedFromTheBoardAfterItsCrop) {
    ASSERT_TRUE(integrate(cropped(request(0, 0, 10, 10))));
    // Deleting from the board takes two steps, the archived mark in the library and the removal
    // from the canvas. Undo has to reverse both.
    ASSERT_TRUE(lib->archive_board_items(std::vector<std::int64_t>{item}));
    canvas.delete_items(std::vector<std::int64_t>{item});

    ASSERT_EQ(flow.undo_last_crop(textures, canvas, &lib.library(), kBoard).value(), true);
    EXPECT_EQ(lib.scalar(util::format("SELECT archived FROM board_items WHERE id = {}", item)), 0);
    // The canvas had no image left to change, so undo had to build it again from its entry. ASSERT
    // stops the test before the next line would dereference a null pointer.
    ASSERT_NE(canvas.find_image(item), nullptr);
    EXPECT_EQ(canvas.find_image(item)->record.asset.id, asset);
}

}  // namespace
