// The texture budget on a real board: images imported into a real library, loaded by a real import worker whose
// uploads go through the texture queue to an in-process texture creator, and frames that ask for tiers as the
// drawing does. An image drawn no larger than its overview keeps it, opened or imported; a board larger than the
// budget, opened, imported in one batch or framed whole, stays under it with every image shown; zooming in on one
// image brings its working tier back.
#include "residency/texture_budget.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <memory>
#include <set>
#include <vector>

#include "canvas/interaction.hpp"
#include "canvas/render_items.hpp"
#include "jobs/import_file.hpp"
#include "jobs/import_runner.hpp"
#include "jobs/import_worker.hpp"
#include "platform/texture_queue.hpp"
#include "residency/residency.hpp"
#include "support/fake_texture_creator.hpp"
#include "support/fake_texture_factory.hpp"
#include "support/import_job_fixture.hpp"
#include "support/poll.hpp"

namespace {

using canvas::geometry::Rect;

constexpr std::size_t kImages = 12;
// 400 × 300 sources: each overview is 256 × 192 × 4 = 196,608 bytes and each working tier 480,000; twelve
// overviews hold 2,359,296 bytes.
constexpr std::uint64_t kBudget = 3'300'000;
constexpr Rect kCanvas{{0.0f, 0.0f}, {960.0f, 640.0f}};

// Placements 1000 world units apart: at zoom 0.1 all of them show as 35-point thumbnails, and zoomed on one at
// 0.9 none of the others is on screen.
canvas::geometry::Point grid_spot(std::size_t i) {
    return {static_cast<float>(i % 4) * 1000.0f - 1500.0f, static_cast<float>(i / 4) * 1000.0f - 1000.0f};
}

class TextureBudgetFrames : public ::testing::Test {
protected:
    // One frame as the shell runs it: results in (a finished import takes its placeholder away), the drawing's
    // tier needs, the budget, the dispatch, uploads.
    bool frame() {
        bool busy = false;
        while (auto result = worker->try_receive()) {
            auto outcome = coordinator.process_import_result(textures, canvas, worker.get(), fixture.board_id(),
                                                             settings, std::move(*result));
            if (const auto* loaded = std::get_if<residency::ResidencyOutcome::Loaded>(&outcome.value)) {
                if (loaded->outcome.request_id) canvas.remove_import_placeholder(*loaded->outcome.request_id);
            }
            busy = true;
        }
        for (const auto& image : canvas.document.images) {
            if (auto tier = canvas::render::desired_image_tier(canvas, kCanvas, image.id())) {
                const auto corners = canvas::interaction::image_screen_corners(kCanvas, canvas, image);
                if (canvas::render::touches_grown_canvas(kCanvas, canvas::geometry::bounding_box(corners))) {
                    canvas.request_image_tier_load(image.id(), *tier);
                }
            }
        }
        EXPECT_TRUE(coordinator.apply_texture_budget(worker.get(), canvas, kCanvas, fixture.board_id(), settings, 0));
        busy = busy || !canvas.render.pending_tier_loads.empty();
        EXPECT_TRUE(coordinator.dispatch_pending_tier_requests(worker.get(), canvas, fixture.board_id(), settings, 0));
        queue->drain(creator);
        if (hold_budget_every_frame) {
            EXPECT_LE(residency::resident_texture_bytes(canvas), budget) << "passed while images were arriving";
        }
        std::size_t working_tier_writes = 0;
        for (const auto& [asset_id, tier] : coordinator.backfills_in_flight()) working_tier_writes += tier == 1;
        EXPECT_LE(working_tier_writes, 2u) << "the working tiers left for later are written a few at a time";
        if (small_arrivals_only && !canvas.interaction.import_placeholders.empty()) {
            for (const auto& image : canvas.document.images) {
                EXPECT_EQ(working_tier_file(image.asset_id()), std::nullopt) << "written before the batch landed";
            }
        }
        return busy || queue->pending_uploads() > 0 || !coordinator.loads_in_flight().empty() ||
               !coordinator.demotions_in_flight().empty() || !coordinator.backfills_in_flight().empty() ||
               canvas.document.images.size() < image_count;
    }

    void settle() {
        ASSERT_TRUE(support::eventually([&] { return !frame(); }, std::chrono::milliseconds(2)))
            << "the board never settled";
    }

    std::size_t images_above_overview() const {
        std::size_t count = 0;
        for (const auto& image : canvas.document.images) count += image.tier > 0 ? 1 : 0;
        return count;
    }

    void expect_every_image_shown() const {
        ASSERT_EQ(canvas.document.images.size(), image_count);
        for (const auto& image : canvas.document.images) {
            const auto* native = std::get_if<canvas::CanvasTexture::Native>(&image.texture.value);
            ASSERT_TRUE(native && native->handle) << image.id();
            EXPECT_NE(native->handle->texture_id(), 0u) << image.id();
        }
    }

    // Zoomed on an image still at its overview tier: it rises, drawn large, whatever the budget; working tiers now
    // off screen go back to their overviews as far as the budget needs.
    void zoom_in_on_an_overview_and_expect_its_working_tier() {
        const auto chosen = std::find_if(canvas.document.images.begin(), canvas.document.images.end(),
                                         [](const canvas::CanvasImage& image) { return image.tier == 0; });
        ASSERT_NE(chosen, canvas.document.images.end());
        const std::int64_t chosen_id = chosen->id();
        canvas.zoom = 0.9f;
        canvas.pan = {-chosen->record.item.x * canvas.zoom, -chosen->record.item.y * canvas.zoom};
        settle();
        expect_every_image_shown();
        EXPECT_LE(residency::resident_texture_bytes(canvas), budget);
        const auto* zoomed = canvas.find_image(chosen_id);
        ASSERT_TRUE(zoomed);
        EXPECT_EQ(zoomed->tier, 1);
        const auto& texture = std::get<canvas::CanvasTexture::Native>(zoomed->texture.value);
        EXPECT_EQ(std::make_pair(texture.handle->width(), texture.handle->height()), std::make_pair(400u, 300u));
    }

    // Queues the import of a 400 × 300 PNG landing at `spot`, with its placeholder on the canvas as the intake
    // shows it.
    void drop_at(std::uint64_t request_id, canvas::geometry::Point spot) {
        // A false positive of GCC 12's optimiser in the inlined libstdc++ copy: the sizes are exact.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
        auto request = fixture.file_request(fixture.write_png("n" + std::to_string(request_id) + ".png", 400, 300));
#pragma GCC diagnostic pop
        request.placement.request_id = request_id;
        request.placement.anchor = spot;
        request.placement.canvas_image_max_side = settings.canvas_image_max_side;
        request.placement.working_tier_later = true;  // as the window's intake asks
        canvas.add_import_placeholder(request_id, "n", spot.x, spot.y, 400.0f, 300.0f);
        ASSERT_TRUE(worker->enqueue(std::move(request)));
    }

    std::optional<std::filesystem::path> working_tier_file(std::int64_t asset_id) const {
        return fixture.library().canvas_image_cache_path_for_tier(asset_id, settings.canvas_image_max_side, 1);
    }

    std::set<std::int64_t> ids_above_overview() const {
        std::set<std::int64_t> ids;
        for (const auto& image : canvas.document.images) {
            if (image.tier > 0) ids.insert(image.id());
        }
        return ids;
    }

    bool hold_budget_every_frame = false;
    bool small_arrivals_only = false;
    std::size_t image_count = kImages;
    std::uint64_t budget = kBudget;
    support::ImportJobFixture fixture;
    std::vector<data::board_item::BoardItemWithAsset> records;
    std::shared_ptr<platform::texture_queue::TextureQueue> queue = platform::texture_queue::TextureQueue::create();
    support::FakeTextureCreator creator;
    std::unique_ptr<jobs::import::ImportWorker> worker = std::make_unique<jobs::import::ImportWorker>(
        fixture.library(), [] {}, queue, jobs::import::run_import_job, jobs::import::ImportWorkerConfig{0, 2, 1});
    support::FakeTextureFactory textures;
    canvas::CanvasState canvas;
    data::session::WorkspaceSettings settings{.canvas_image_max_side = 2000};
    residency::ImageResidencyCoordinator coordinator{kBudget};
};

class TextureBudgetBoard : public TextureBudgetFrames {
protected:
    TextureBudgetBoard() {
        for (std::size_t i = 0; i < kImages; ++i) {
            // A false positive of GCC 12's optimiser in the inlined libstdc++ copy: the sizes are exact.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
            auto record = fixture.import_file(fixture.write_png("p" + std::to_string(i) + ".png", 400, 300)).record;
#pragma GCC diagnostic pop
            record.item.x = grid_spot(i).x;
            record.item.y = grid_spot(i).y;
            records.push_back(record);
        }
        canvas.zoom = 0.1f;
        const auto queued = coordinator.queue_startup_existing_loads(*worker, records, kCanvas, fixture.board_id(),
                                                                     settings, 0, false);
        EXPECT_TRUE(queued) << queued.error();
    }
};

// Drawn as 40-point thumbnails every image keeps its overview, however much room the budget has.
TEST_F(TextureBudgetBoard, ThumbnailsKeepTheirOverviewsAndZoomingInBringsTheWorkingTierBack) {
    coordinator = residency::ImageResidencyCoordinator{residency::kTextureBudgetBytes};
    settle();
    expect_every_image_shown();
    EXPECT_EQ(images_above_overview(), 0u);

    zoom_in_on_an_overview_and_expect_its_working_tier();
}

// While a board opens, the overviews still on their way are charged: the first to land do not rise into the
// room that the others need.
TEST_F(TextureBudgetBoard, OpeningNeverPassesTheBudget) {
    hold_budget_every_frame = true;
    settle();
    expect_every_image_shown();
}

using TextureBudgetImports = TextureBudgetFrames;

// A batch of file imports through the real worker: eight land as 40-point thumbnails, four far off screen. None
// keeps its working tier: they show their overviews, their working tiers never uploaded, and the textures never
// pass the budget. Their working tier files are written only once the whole batch has landed.
TEST_F(TextureBudgetImports, ABatchLandingSmallOrOffScreenStaysUnderTheBudgetAndZoomingInRaisesOne) {
    canvas.zoom = 0.1f;
    frame();  // the canvas as drawn before the drop
    hold_budget_every_frame = true;
    small_arrivals_only = true;
    for (std::size_t i = 0; i < kImages; ++i) {
        drop_at(100 + i, i < 8 ? grid_spot(i) : canvas::geometry::Point{40000.0f + 1000.0f * i, 0.0f});
    }
    settle();
    expect_every_image_shown();
    EXPECT_TRUE(canvas.interaction.import_placeholders.empty());
    EXPECT_EQ(images_above_overview(), 0u);
    std::size_t working_textures = 0;
    for (const auto& [name, texture] : creator.created) working_textures += texture.width == 400 ? 1 : 0;
    EXPECT_EQ(working_textures, 0u) << "a working tier shown as an overview was uploaded all the same";
    for (const auto& image : canvas.document.images) EXPECT_TRUE(working_tier_file(image.asset_id())) << image.id();
    small_arrivals_only = false;

    hold_budget_every_frame = false;  // a large image rises whatever the budget, until others make room
    zoom_in_on_an_overview_and_expect_its_working_tier();
}

// A batch imported at full size, two of it in view, then framed whole (select all, focus): the two in view
// arrive with their working tiers; framed, every image is drawn smaller than its overview and none rises, though
// the budget has room for more, so no frame passes it.
TEST_F(TextureBudgetImports, FramingAJustImportedBatchRaisesNothing) {
    budget = 4'000'000;
    coordinator = residency::ImageResidencyCoordinator{budget};
    hold_budget_every_frame = true;
    frame();
    for (std::size_t i = 0; i < kImages; ++i) drop_at(100 + i, grid_spot(i));
    settle();
    expect_every_image_shown();
    const std::set<std::int64_t> in_view = ids_above_overview();
    EXPECT_EQ(in_view.size(), 2u);

    canvas.select_all_content();
    ASSERT_TRUE(canvas.focus_selection_in_view(kCanvas, kCanvas));
    settle();
    expect_every_image_shown();
    EXPECT_EQ(ids_above_overview(), in_view) << "an image drawn smaller than its overview rose";
}

// One 400 × 300 image drawn with its longer side at so many points, opened from the board or just imported:
// only above the overview side (256) does it show more than its overview, and only then does it hold more.
struct OnScreenCase {
    float longer_side = 0.0f;
    std::uint8_t tier = 0;
};

void PrintTo(const OnScreenCase& c, std::ostream* out) {
    *out << c.longer_side << " points, tier " << static_cast<int>(c.tier);
}

class TextureBudgetOnScreenSize : public TextureBudgetFrames, public ::testing::WithParamInterface<OnScreenCase> {
protected:
    TextureBudgetOnScreenSize() {
        image_count = 1;
        coordinator = residency::ImageResidencyCoordinator{residency::kTextureBudgetBytes};
        // The placement's own scale, as the import sizes it, brings the image to the target area.
        const float scale = jobs::import::import_sizing(400, 300, settings.import_target_canvas_area, true).scale;
        canvas.zoom = GetParam().longer_side / (400.0f * scale);
    }

    std::uint8_t settled_tier() {
        settle();
        expect_every_image_shown();
        return canvas.document.images.empty() ? 255 : canvas.document.images.front().tier;
    }
};

TEST_P(TextureBudgetOnScreenSize, OpenedRisesOnlyWhenDrawnLargerThanItsOverview) {
    auto record = fixture.import_file(fixture.write_png("p.png", 400, 300)).record;
    record.item.x = 0.0f;
    record.item.y = 0.0f;
    ASSERT_TRUE(coordinator.queue_startup_existing_loads(*worker, {record}, kCanvas, fixture.board_id(), settings, 0,
                                                         false));
    EXPECT_EQ(settled_tier(), GetParam().tier);
}

TEST_P(TextureBudgetOnScreenSize, ImportedKeepsItsWorkingTierOnlyWhenDrawnLargerThanItsOverview) {
    frame();  // the canvas as drawn before the drop
    drop_at(100, {0.0f, 0.0f});
    EXPECT_EQ(settled_tier(), GetParam().tier);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TextureBudgetOnScreenSize,
                         ::testing::Values(OnScreenCase{17.0f, 0}, OnScreenCase{192.0f, 0}, OnScreenCase{255.0f, 0},
                                           OnScreenCase{257.0f, 1}, OnScreenCase{300.0f, 1}),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param.longer_side)); });

}  // namespace
