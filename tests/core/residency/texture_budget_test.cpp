// The texture budget on a real board: images imported into a real library, loaded by a real import worker whose
// uploads go through the texture queue to an in-process texture creator, and frames that ask for tiers as the
// drawing does. A board larger than the budget, opened or imported in one batch, stays under it with every
// image shown; zooming in on one image brings its working tier back.
#include "residency/texture_budget.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "canvas/interaction.hpp"
#include "canvas/render_items.hpp"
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
// 400 × 300 sources: each overview is 256 × 192 × 4 = 196,608 bytes and each working tier 480,000. Small images
// rise while the textures stay within 90% of the budget (2,970,000): twelve overviews (2,359,296) and one raise
// in flight (2,839,296) do, a second raise beside a landed one (2,642,688 + 480,000) does not.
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
            EXPECT_LE(residency::resident_texture_bytes(canvas), kBudget) << "passed while images were arriving";
        }
        return busy || queue->pending_uploads() > 0 || !coordinator.loads_in_flight().empty() ||
               !coordinator.demotions_in_flight().empty() || !coordinator.backfills_in_flight().empty() ||
               canvas.document.images.size() < kImages;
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
        ASSERT_EQ(canvas.document.images.size(), kImages);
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
        EXPECT_LE(residency::resident_texture_bytes(canvas), kBudget);
        const auto* zoomed = canvas.find_image(chosen_id);
        ASSERT_TRUE(zoomed);
        EXPECT_EQ(zoomed->tier, 1);
        const auto& texture = std::get<canvas::CanvasTexture::Native>(zoomed->texture.value);
        EXPECT_EQ(std::make_pair(texture.handle->width(), texture.handle->height()), std::make_pair(400u, 300u));
    }

    bool hold_budget_every_frame = false;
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

TEST_F(TextureBudgetBoard, StaysUnderTheBudgetAndZoomingInBringsTheWorkingTierBack) {
    settle();
    expect_every_image_shown();
    EXPECT_LE(residency::resident_texture_bytes(canvas), kBudget);
    // Below the budget every image would have risen to its working tier; the budget held most of them back (how
    // many rose depends on how many overviews had arrived when the first raises were sent, never above budget).
    EXPECT_GE(images_above_overview(), 1u);
    EXPECT_LT(images_above_overview(), kImages);

    zoom_in_on_an_overview_and_expect_its_working_tier();
}

// Below the budget the budget changes nothing: every image rises to its working tier as the drawing asks.
TEST_F(TextureBudgetBoard, BelowTheBudgetEveryImageRises) {
    coordinator = residency::ImageResidencyCoordinator{residency::kTextureBudgetBytes};
    settle();
    expect_every_image_shown();
    EXPECT_EQ(images_above_overview(), kImages);
}

// While a board opens, the overviews still on their way are charged: the first to land do not rise into the
// room that the others need.
TEST_F(TextureBudgetBoard, OpeningNeverPassesTheBudget) {
    hold_budget_every_frame = true;
    settle();
    expect_every_image_shown();
}

using TextureBudgetImports = TextureBudgetFrames;

// A batch of file imports through the real worker, each with its placeholder on the canvas as the intake shows
// it: eight land as 40-point thumbnails, four far off screen. While the rest of the batch is on its way no small
// arrival keeps its working tier, however much room the budget has: they show their overviews, their working
// uploads cancelled. The last to land finds the batch done and keeps its own in the room left; the textures
// never pass the budget.
TEST_F(TextureBudgetImports, ABatchLandingSmallOrOffScreenStaysUnderTheBudgetAndZoomingInRaisesOne) {
    canvas.zoom = 0.1f;
    frame();  // the canvas as drawn before the drop
    hold_budget_every_frame = true;
    for (std::size_t i = 0; i < kImages; ++i) {
        // A false positive of GCC 12's optimiser in the inlined libstdc++ copy: the sizes are exact.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
        auto request = fixture.file_request(fixture.write_png("n" + std::to_string(i) + ".png", 400, 300));
#pragma GCC diagnostic pop
        const auto spot = i < 8 ? grid_spot(i) : canvas::geometry::Point{40000.0f + 1000.0f * i, 0.0f};
        request.placement.request_id = 100 + i;
        request.placement.anchor = spot;
        request.placement.canvas_image_max_side = settings.canvas_image_max_side;
        canvas.add_import_placeholder(100 + i, "n", spot.x, spot.y, 400.0f, 300.0f);
        ASSERT_TRUE(worker->enqueue(std::move(request)));
    }
    settle();
    expect_every_image_shown();
    EXPECT_TRUE(canvas.interaction.import_placeholders.empty());
    EXPECT_EQ(images_above_overview(), 1u);
    std::size_t working_textures = 0;
    for (const auto& [name, texture] : creator.created) {
        const bool deleted = std::find(creator.deleted.begin(), creator.deleted.end(), name) != creator.deleted.end();
        working_textures += texture.width == 400 && !deleted ? 1 : 0;
    }
    EXPECT_EQ(working_textures, 1u) << "the working tiers shown as overviews hold no texture";

    hold_budget_every_frame = false;  // a large image rises whatever the budget, until others make room
    zoom_in_on_an_overview_and_expect_its_working_tier();
}

}  // namespace
