// The residency coordinator on a real import worker (with a recording job runner) and a real canvas state:
// backfills and tier loads never sent twice while in flight, start-up loads in load order, and what each kind
// of import result does to the canvas and the bookkeeping.
#include "residency/residency.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/canvas_fixtures.hpp"
#include "support/fake_import_worker.hpp"
#include "support/fake_texture_factory.hpp"
#include "support/recording_job_runner.hpp"

namespace {

using jobs::import::BackfillCacheTierRequest;
using jobs::import::ImportResult;
using jobs::import::LoadExistingRequest;
using residency::ImageResidencyCoordinator;
using residency::ResidencyOutcome;
using support::RecordFields;

// The board the canvas shows in these tests; both fixture helpers pass it on, and a result with
// another board number counts as stale.
constexpr std::int64_t kActiveBoard = 1;

// Builds a worker's result by hand, so a test can hand it over without running a job. The kind is
// File, a user's import, which reports "Imported image" unless the test changes it.
jobs::import::LoadedCanvasItem loaded_item(const RecordFields& fields, std::int64_t board_id, std::uint8_t tier) {
    jobs::import::LoadedCanvasItem item;
    item.record = support::make_record(fields);
    item.board_id = board_id;
    item.tier = tier;
    item.import_kind = jobs::import::ImportKind::File;
    // An SVG carries its source in content and has no pixels; a raster image has pixels only, 2 x
    // 2 with four bytes each. The indexing and backfill rules tell the two apart.
    if (fields.mime_type == "image/svg+xml") {
        item.content.value = jobs::import::ImportedPreviewTexture::Svg{
            "bytes://asset-svg-1.svg", std::make_shared<const std::vector<std::uint8_t>>(), 2, 2};
    } else {
        item.pixels = std::make_shared<const jobs::image_formats::PixelBytes>(2 * 2 * 4, 200);
    }
    item.width = 2;
    item.height = 2;
    return item;
}

class Residency : public ::testing::Test {
protected:
    // Requests caused by a result go to the fixture's worker unless a test names its own sink. A
    // null sink therefore means the fixture's worker, not the absence of one.
    ResidencyOutcome process(ImportResult result, jobs::import::ImportRequestSink* sink = nullptr) {
        return coordinator.process_import_result(textures, canvas, sink ? sink : worker.get(), kActiveBoard, settings,
                                                 std::move(result));
    }
    // Calls the step for loaded images directly, so a test gets its outcome without unpacking the
    // variant that process() returns.
    residency::LoadedImportOutcome integrate(jobs::import::LoadedCanvasItem item) {
        return coordinator.integrate_loaded_import(textures, canvas, worker.get(), kActiveBoard, settings,
                                                   std::move(item));
    }

    // Must stay above the worker, which is destroyed first that way and does not outlive the
    // runner that made it.
    support::RecordingJobRunner runner;
    std::unique_ptr<jobs::import::ImportWorker> worker = runner.make_worker();
    support::FakeTextureFactory textures;
    canvas::CanvasState canvas;
    // The tests of backfills and tier loads look for this 1800 in the requests, to see that the
    // setting is passed on.
    data::session::WorkspaceSettings settings{.canvas_image_max_side = 1800};
    ImageResidencyCoordinator coordinator;
};

// The coordinator remembers asset and tier as a pair from the moment a backfill is sent until its
// result is processed, and sends nothing for a pair it already holds.
TEST_F(Residency, ABackfillInFlightIsQueuedOnceUntilItsResultArrives) {
    const auto asset = support::make_record({.asset_id = 5}).asset;
    const auto marker = support::make_record({.asset_id = 6}).asset;
    ASSERT_TRUE(coordinator.queue_backfill(worker.get(), asset, settings, 0));
    // A duplicate is reported as success although nothing is sent: the caller's wish is already
    // being met.
    ASSERT_TRUE(coordinator.queue_backfill(worker.get(), asset, settings, 0));
    ASSERT_TRUE(coordinator.queue_backfill(worker.get(), marker, settings, 0));

    // The worker runs in order, so the marker coming second proves no duplicate went in before it.
    const auto requests = runner.wait_for_results(2);
    ASSERT_EQ(requests.size(), 2u);
    const auto& first = std::get<BackfillCacheTierRequest>(requests[0]);
    EXPECT_EQ(first.record.asset, asset);
    EXPECT_EQ(first.canvas_image_max_side, 1800u);
    EXPECT_EQ(first.tier, 0);
    EXPECT_EQ(std::get<BackfillCacheTierRequest>(requests[1]).record.asset.id, 6);

    // Both entries are still there although the worker has finished, because only processing a
    // result removes them.
    EXPECT_EQ(coordinator.backfills_in_flight(), (std::set<ImageResidencyCoordinator::Backfill>{{5, 0}, {6, 0}}));
    const auto done = process({ImportResult::BackfillDone{5, 0}});
    EXPECT_EQ(std::get<ResidencyOutcome::BackfillFinished>(done.value), ResidencyOutcome::BackfillFinished{});
    // A failure removes its entry just as success does, and in addition hands its message on.
    const auto failed = process({ImportResult::BackfillFailed{"disk full", 6, 0}});
    EXPECT_EQ(std::get<ResidencyOutcome::BackfillFinished>(failed.value).message, "disk full");
    EXPECT_TRUE(coordinator.backfills_in_flight().empty());

    ASSERT_TRUE(coordinator.queue_backfill(worker.get(), asset, settings, 0));
    // The wait counts all results since the start, so the third one proves that asset 5 was sent
    // again once its first backfill had ended.
    EXPECT_EQ(runner.wait_for_results(3).size(), 3u);
}

TEST_F(Residency, ABackfillWithoutWorkerDoesNothingAndARefusalIsForgotten) {
    const auto asset = support::make_record({.asset_id = 5}).asset;
    // No worker counts as success, but nothing may be noted as in flight, since no result would
    // come to clear it.
    EXPECT_TRUE(coordinator.queue_backfill(nullptr, asset, settings, 0));
    EXPECT_TRUE(coordinator.backfills_in_flight().empty());

    support::FakeImportWorker refusing;
    refusing.shutting_down = true;
    const auto refused = coordinator.queue_backfill(&refusing, asset, settings, 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "import worker is shutting down");
    // A refused request gets no result either. If its entry stayed, this asset's tier would be
    // taken for in flight from then on.
    EXPECT_TRUE(coordinator.backfills_in_flight().empty());
}

// Pending needs map a placement to the tier it wants. Dispatch compares each with the tier in
// flight for that placement and sends only a higher one.
TEST_F(Residency, TierLoadsAreSkippedWhileOneAtLeastAsHighIsInFlight) {
    support::push_image(canvas, {.id = 1, .asset_id = 10}, 0);
    support::push_image(canvas, {.id = 2, .asset_id = 20}, 0);
    canvas.render.pending_tier_loads = {{1, 2}, {2, 1}, {99, 2}};  // 99 has left the canvas
    ASSERT_TRUE(coordinator.dispatch_pending_tier_requests(worker.get(), canvas, kActiveBoard, settings, 4096));
    // The need of placement 99 is cleared with the rest and sends nothing, as there is no image on
    // the canvas to take a record from.
    EXPECT_TRUE(canvas.render.pending_tier_loads.empty());
    EXPECT_EQ(coordinator.loads_in_flight(), (std::map<std::int64_t, std::uint8_t>{{1, 2}, {2, 1}}));

    // A lower tier for 1 waits for the load in flight; a higher one for 2 goes at once.
    canvas.render.pending_tier_loads = {{1, 1}, {2, 2}};
    ASSERT_TRUE(coordinator.dispatch_pending_tier_requests(worker.get(), canvas, kActiveBoard, settings, 4096));
    // Placement 1 keeps tier 2, since the wanted tier 1 is lower. For placement 2 the entry rises
    // from 1 to 2 while its first load is still under way.
    EXPECT_EQ(coordinator.loads_in_flight(), (std::map<std::int64_t, std::uint8_t>{{1, 2}, {2, 2}}));

    const auto requests = runner.wait_for_results(3);
    ASSERT_EQ(requests.size(), 3u);
    // Two loads from the first dispatch in order of placement id, then the single one from the
    // second. A wrongly sent load of tier 1 for placement 1 would take the third place.
    const std::vector<std::pair<std::int64_t, std::uint8_t>> expected{{1, 2}, {2, 1}, {2, 2}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& load = std::get<LoadExistingRequest>(requests[i]);
        EXPECT_EQ(load.record, canvas.record_for_item_id(expected[i].first));
        EXPECT_EQ(load.tier, expected[i].second);
        // A raise is a background load, unlike the loads of an opening board. It also has no
        // request id, as no placeholder waits for it, and no trace.
        EXPECT_TRUE(load.background);
        EXPECT_EQ(load.board_id, kActiveBoard);
        EXPECT_EQ(load.max_texture_side, 4096u);
        EXPECT_EQ(load.canvas_image_max_side, 1800u);
        EXPECT_FALSE(load.request_id);
        EXPECT_FALSE(load.trace.started_at);
    }
}

// The two cases differ in what happens to the need: without a worker it stays for a later
// dispatch, while a worker that refuses uses it up.
TEST_F(Residency, WithoutWorkerTierNeedsStayAndARefusedLoadIsNotInFlight) {
    support::push_image(canvas, {.id = 1}, 0);
    canvas.render.pending_tier_loads = {{1, 2}};
    ASSERT_TRUE(coordinator.dispatch_pending_tier_requests(nullptr, canvas, kActiveBoard, settings, 4096));
    EXPECT_EQ(canvas.render.pending_tier_loads.size(), 1u);

    support::FakeImportWorker refusing;
    refusing.shutting_down = true;
    const auto refused = coordinator.dispatch_pending_tier_requests(&refusing, canvas, kActiveBoard, settings, 4096);
    // The refusal comes back to the caller as the dispatch's own failure, with the worker's text
    // unchanged.
    EXPECT_EQ(refused, util::Status(util::fail("import worker is shutting down")));
    EXPECT_TRUE(coordinator.loads_in_flight().empty());
    EXPECT_TRUE(canvas.render.pending_tier_loads.empty());
}

TEST_F(Residency, StartUpLoadsGoNearestFirstAtTheOverviewTier) {
    // Placement 2 sits exactly in the middle of the view, yet placement 3 is loaded before it.
    // Among images in view the z-index decides, 1 before 3, and distance does not. Placement 1 at
    // x 5000 lies outside and comes last despite its z-index of 0.
    std::vector<data::board_item::BoardItemWithAsset> placements{
        support::make_record({.id = 1, .asset_id = 11, .x = 5000.0f, .z_index = 0}),
        support::make_record({.id = 2, .asset_id = 12, .x = 0.0f, .z_index = 3}),
        support::make_record({.id = 3, .asset_id = 13, .x = 10.0f, .z_index = 1}),
    };
    const canvas::geometry::Rect view{{-480.0f, -320.0f}, {480.0f, 320.0f}};
    // Board 7 and side 2048 differ from the values used elsewhere in the fixture, so finding them
    // in the requests shows that the arguments were passed through.
    ASSERT_TRUE(coordinator.queue_startup_existing_loads(*worker, placements, view, 7, settings, 2048, true));

    const auto requests = runner.wait_for_results(3);
    ASSERT_EQ(requests.size(), 3u);
    const std::vector<std::int64_t> order{3, 2, 1};  // both in view by z-index, then the far one
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& load = std::get<LoadExistingRequest>(requests[i]);
        EXPECT_EQ(load.record.item.id, order[i]);
        EXPECT_EQ(load.tier, 0);
        EXPECT_FALSE(load.background);
        EXPECT_EQ(load.board_id, 7);
        EXPECT_EQ(load.max_texture_side, 2048u);
        EXPECT_TRUE(load.trace.started_at);
    }
    // Loads of an opening board are not listed here; the coordinator keeps track of them
    // separately and holds back raises while they last.
    EXPECT_TRUE(coordinator.loads_in_flight().empty());

    // The fake only records what it is sent, so its requests can be read at once without waiting
    // for a worker.
    support::FakeImportWorker untraced;
    ASSERT_TRUE(coordinator.queue_startup_existing_loads(untraced, placements, view, 7, settings, 2048, false));
    EXPECT_FALSE(std::get<LoadExistingRequest>(untraced.requests[0]).trace.started_at);

    support::FakeImportWorker refusing;
    refusing.shutting_down = true;
    EXPECT_FALSE(coordinator.queue_startup_existing_loads(refusing, placements, view, 7, settings, 2048, false));
}

// While a board opens, raises wait until every overview has landed (or failed), so that no image waits behind
// another one's sharper tier.
TEST_F(Residency, RaisesWaitUntilTheOpeningOverviewsHaveLanded) {
    // The fake does no work, so the test itself decides when each overview lands, by handing in
    // the result.
    support::FakeImportWorker sink;
    const std::vector<data::board_item::BoardItemWithAsset> placements{
        support::make_record({.id = 1, .asset_id = 11}), support::make_record({.id = 2, .asset_id = 12})};
    ASSERT_TRUE(coordinator.queue_startup_existing_loads(sink, placements, {{-480, -320}, {480, 320}}, kActiveBoard,
                                                         settings, 2048, false));
    ASSERT_EQ(sink.requests.size(), 2u);

    auto first = loaded_item({.id = 1, .asset_id = 11}, kActiveBoard, 0);
    // The overview is a load of a stored placement. The helper's default, File, would make it a
    // user's import.
    first.import_kind = jobs::import::ImportKind::LoadExisting;
    (void)coordinator.integrate_loaded_import(textures, canvas, &sink, kActiveBoard, settings, std::move(first));
    canvas.request_image_tier_load(1, 1);
    // Holding back is no error: the call succeeds, sends nothing and leaves the need in place, so
    // the caller only has to dispatch again later.
    ASSERT_TRUE(coordinator.dispatch_pending_tier_requests(&sink, canvas, kActiveBoard, settings, 2048));
    EXPECT_EQ(sink.requests.size(), 2u) << "nothing sent while placement 2 is still loading";
    EXPECT_EQ(canvas.render.pending_tier_loads, (std::map<std::int64_t, std::uint8_t>{{1, 1}}));

    (void)process(ImportResult{ImportResult::Failed{kActiveBoard, std::nullopt, 2, 12, "b.png", "unreadable"}}, &sink);
    // A failure has to end the wait too, or one unreadable file would hold back the raises of the
    // whole board. Placement 2 is not on the canvas at all, and its failure still counts.
    ASSERT_TRUE(coordinator.dispatch_pending_tier_requests(&sink, canvas, kActiveBoard, settings, 2048));
    ASSERT_EQ(sink.requests.size(), 3u);
    const auto& raise = std::get<LoadExistingRequest>(sink.requests[2]);
    EXPECT_EQ(raise.record.item.id, 1);
    EXPECT_EQ(raise.tier, 1);
    EXPECT_TRUE(raise.background);
}

// The image is already on the canvas at tier 0 with a raise to tier 2 in flight when a result of
// tier 1 arrives. It replaces the image in place and ends the entry, although the tiers differ.
TEST_F(Residency, AnImportOfTheActiveBoardJoinsTheCanvas) {
    support::push_image(canvas, {.id = 4, .asset_id = 40}, 0);
    canvas.render.pending_tier_loads = {{4, 2}};
    ASSERT_TRUE(coordinator.dispatch_pending_tier_requests(worker.get(), canvas, kActiveBoard, settings, 4096));

    auto item = loaded_item({.id = 4, .asset_id = 40}, kActiveBoard, 1);
    item.request_id = 12;
    // The time spent on the canvas side is measured only for traced items, so without this the
    // check of ui_duration below would fail.
    item.trace.started_at = jobs::import::ImportTrace::Clock::now();
    const auto outcome = integrate(std::move(item));

    EXPECT_EQ(outcome.request_id, 12u);
    EXPECT_EQ(outcome.board_id, kActiveBoard);
    EXPECT_EQ(outcome.status, "Imported image");
    ASSERT_TRUE(outcome.log);
    EXPECT_EQ(outcome.log->asset.id, 40);
    EXPECT_EQ(outcome.log->item_id, 4);
    EXPECT_EQ(outcome.log->import_kind, jobs::import::ImportKind::File);
    EXPECT_TRUE(outcome.log->ui_duration);
    EXPECT_EQ(outcome.index_request,
              (residency::IndexRequest{40, "/library/originals/asset-40.png"}));
    EXPECT_TRUE(coordinator.loads_in_flight().empty());
    // Still one image: the result is matched by placement id and does not add a second copy.
    ASSERT_EQ(canvas.document.images.size(), 1u);
    EXPECT_EQ(canvas.document.images[0].tier, 1);
}

// Only the user's imports report themselves: the loads of placements already on the board (tier raises, reloads
// under the texture budget, the images of duplicates and placed search results) must not overwrite the text of
// the action that caused them, on the active board or after a switch.
TEST_F(Residency, OnlyTheUsersImportsSayImportedImage) {
    using jobs::import::ImportKind;
    struct Case {
        ImportKind kind;
        std::optional<std::string> status;
    };
    const Case cases[] = {
        {ImportKind::File, "Imported image"},
        {ImportKind::ClipboardImage, "Imported image"},
        {ImportKind::Url, "Imported image"},
        {ImportKind::LoadExisting, std::nullopt},
    };
    std::int64_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        for (const std::int64_t board : {kActiveBoard, kActiveBoard + 1}) {
            // A new id for each round makes every result a new placement, so no earlier image of
            // the same placement can affect the outcome.
            ++id;
            auto item = loaded_item({.id = id, .asset_id = 100 + id}, board, 1);
            item.import_kind = c.kind;
            EXPECT_EQ(integrate(std::move(item)).status, c.status) << "board " << board;
        }
    }
    // An upload failure is news whatever loaded the image.
    textures.fail_next_create = "out of texture memory";
    auto tier_load = loaded_item({.id = 99, .asset_id = 199}, kActiveBoard, 2);
    // This kind has no status of its own, as the table shows, so the text can only come from the
    // upload.
    tier_load.import_kind = ImportKind::LoadExisting;
    EXPECT_EQ(integrate(std::move(tier_load)).status, "out of texture memory");
}

TEST_F(Residency, AnImageWhoseTextureFailsStillJoinsAndTheUploadMessageIsTheStatus) {
    // The fake's next texture creation fails with this text. The image still joins the canvas
    // without its texture, and the log is still returned; only the status changes.
    textures.fail_next_create = "out of texture memory";
    const auto outcome = integrate(loaded_item({.id = 4, .asset_id = 40}, kActiveBoard, 1));
    EXPECT_EQ(outcome.status, "out of texture memory");
    EXPECT_TRUE(outcome.log);
    EXPECT_EQ(canvas.document.images.size(), 1u);
}

TEST_F(Residency, AWorkingTierImportQueuesItsOverviewAndIsIndexedOnlyWhenRaster) {
    struct Case {
        std::string mime_type;
        std::uint8_t tier;
        bool semantic_search;
        bool backfill;
        bool index;
    };
    // Only a raster image at tier 1 queues a backfill of tier 0, its overview. Tier 0 is that
    // overview itself, and tier 2 and SVG queue none. Indexing ignores the tier: it needs a raster
    // image and semantic search switched on.
    const Case cases[] = {
        {"image/png", 1, true, true, true},
        {"image/png", 1, false, true, false},
        {"image/png", 0, true, false, true},
        {"image/png", 2, true, false, true},
        {"image/svg+xml", 1, true, false, false},
    };
    std::int64_t id = 0;
    for (const auto& c : cases) {
        // Fresh ids keep the rounds apart. With a repeated asset, the entry left by an earlier
        // backfill would make the check below pass or fail wrongly.
        ++id;
        settings.semantic_search_enabled = c.semantic_search;
        const auto outcome =
            integrate(loaded_item({.id = id, .asset_id = 100 + id, .mime_type = c.mime_type}, kActiveBoard, c.tier));
        EXPECT_EQ(outcome.index_request.has_value(), c.index) << c.mime_type << " tier " << int(c.tier);
        EXPECT_EQ(coordinator.backfills_in_flight().contains({100 + id, 0}), c.backfill)
            << c.mime_type << " tier " << int(c.tier);
        EXPECT_FALSE(outcome.log->ui_duration);  // no trace, no measurement
    }
    // The two are the first rows, assets 101 and 102; no result is processed here, so both entries
    // remain.
    EXPECT_EQ(coordinator.backfills_in_flight().size(), 2u);
}

// A result can be stale in two ways: its board is not the one shown, or its placement shows a
// different asset by now. Neither may touch the canvas, but both must end the load in flight.
TEST_F(Residency, StaleImportsStayOffTheCanvasAndEndTheirLoadsInFlight) {
    support::push_image(canvas, {.id = 4, .asset_id = 40}, 0);
    support::push_image(canvas, {.id = 5, .asset_id = 50}, 0);
    canvas.render.pending_tier_loads = {{4, 2}, {5, 2}};
    ASSERT_TRUE(coordinator.dispatch_pending_tier_requests(worker.get(), canvas, kActiveBoard, settings, 4096));

    // A board switched away from: only the bookkeeping is cleaned up.
    const auto other_board = integrate(loaded_item({.id = 4, .asset_id = 40}, 2, 2));
    EXPECT_EQ(other_board.status, "Imported image");
    EXPECT_EQ(other_board.board_id, 2);
    // Without a log and an index request the caller writes no "[perf]" line and indexes nothing
    // for this image; the status alone remains, because a user's import is still worth reporting.
    EXPECT_FALSE(other_board.log);
    EXPECT_FALSE(other_board.index_request);

    // The placement now shows another asset: the result is dropped without a word.
    const auto replaced = integrate(loaded_item({.id = 5, .asset_id = 77}, kActiveBoard, 2));
    EXPECT_FALSE(replaced.status);
    EXPECT_FALSE(replaced.log);

    // If a dropped result left its entry, placements 4 and 5 would count as loading at tier 2, and
    // no later raise to that tier would be sent.
    EXPECT_TRUE(coordinator.loads_in_flight().empty());
    EXPECT_TRUE(coordinator.backfills_in_flight().empty());
    ASSERT_EQ(canvas.document.images.size(), 2u);
    EXPECT_EQ(canvas.document.images[0].tier, 0);
    EXPECT_EQ(canvas.document.images[1].asset_id(), 50);
}

// Placement 4 has all three kinds of work at once: tier 1 in flight, a need for tier 2 and a
// pending crop. The asset id in the failure decides whether they go.
TEST_F(Residency, AFailedJobNamesItsBoardAndDropsThePlacementsPendingWork) {
    support::push_image(canvas, {.id = 4, .asset_id = 40}, 0);
    canvas.render.pending_tier_loads = {{4, 1}};
    ASSERT_TRUE(coordinator.dispatch_pending_tier_requests(worker.get(), canvas, kActiveBoard, settings, 4096));
    canvas.render.pending_tier_loads = {{4, 2}};
    canvas.interaction.crop_pending_ids = {4};

    // A load of a picture the placement no longer shows (an undone crop's) says nothing and keeps the work that
    // belongs to the picture it shows now.
    const auto stale = process({ImportResult::Failed{std::nullopt, 3u, 4, 41, "/pics/crop.png", "no such file"}});
    // The request id and board are still reported, so that a placeholder can be taken away; only
    // the status is missing. The failure named no board, so the active one is filled in.
    EXPECT_EQ(std::get<ResidencyOutcome::Failed>(stale.value),
              (ResidencyOutcome::Failed{3u, kActiveBoard, std::nullopt}));
    EXPECT_FALSE(coordinator.loads_in_flight().empty());
    EXPECT_EQ(canvas.interaction.crop_pending_ids, (std::vector<std::int64_t>{4}));

    const auto outcome = process({ImportResult::Failed{std::nullopt, 3u, 4, 40, "/pics/a.png", "file is damaged"}});
    // Asset 40 is the one shown, so this failure is reported as path, colon and message.
    EXPECT_EQ(std::get<ResidencyOutcome::Failed>(outcome.value),
              (ResidencyOutcome::Failed{3u, kActiveBoard, "/pics/a.png: file is damaged"}));
    EXPECT_TRUE(coordinator.loads_in_flight().empty());
    EXPECT_TRUE(canvas.render.pending_tier_loads.empty());
    EXPECT_TRUE(canvas.interaction.crop_pending_ids.empty());

    // A failure that names its board keeps it: 9 is reported, not the active board. With no
    // placement or asset there is no pending work to drop.
    const auto with_board =
        process({ImportResult::Failed{9, std::nullopt, std::nullopt, std::nullopt, "clipboard", "no image"}});
    EXPECT_EQ(std::get<ResidencyOutcome::Failed>(with_board.value),
              (ResidencyOutcome::Failed{std::nullopt, 9, "clipboard: no image"}));
}

// The label is put in front of the message unless the message already begins with it, so a path or
// URL does not appear twice.
TEST(FailureStatus, NamesThePathOrUrlOnce) {
    struct Case {
        const char* what;
        std::string label;
        std::string message;
        std::string status;
    };
    // In the fourth case "/pics/a.png: damaged" begins with the label "/pics/a", but a dot follows
    // where ": " would have to be. The label is therefore added, which gives "/pics/a:
    // /pics/a.png: damaged".
    const Case cases[] = {
        // The file job's decode and store failures begin with the path already.
        {"file job message with its path", "/pics/a.png", "/pics/a.png: failed to decode PNG: bad CRC",
         "/pics/a.png: failed to decode PNG: bad CRC"},
        {"URL job message with its URL", "http://h/a.svg", "http://h/a.svg: failed to parse SVG: junk",
         "http://h/a.svg: failed to parse SVG: junk"},
        {"message without the label", "http://127.0.0.1:9/x.png", "failed to download image: could not connect to 127.0.0.1:9",
         "http://127.0.0.1:9/x.png: failed to download image: could not connect to 127.0.0.1:9"},
        // Only the whole label followed by ": " counts: a longer path that starts alike is another file.
        {"a path that only starts alike", "/pics/a", "/pics/a.png: damaged", "/pics/a: /pics/a.png: damaged"},
        {"clipboard", "clipboard", "no image", "clipboard: no image"},
    };
    for (const Case& c : cases) EXPECT_EQ(residency::failure_status(c.label, c.message), c.status) << c.what;
}

TEST_F(Residency, ACropPassesThroughUnchanged) {
    jobs::import::CroppedCanvasItem crop;
    crop.item_id = 4;
    crop.stored_path = "/library/originals/a-crop.png";
    crop.cropped_width = 30;
    // The crop is copied into the result, so the original remains for comparison. The coordinator
    // only wraps it in its outcome and leaves the canvas work to the caller.
    const auto outcome = process({ImportResult::Cropped{crop}});
    const auto& passed = std::get<ResidencyOutcome::Cropped>(outcome.value).item;
    EXPECT_EQ(passed.item_id, 4);
    EXPECT_EQ(passed.stored_path, crop.stored_path);
    EXPECT_EQ(passed.cropped_width, 30u);
}

}  // namespace
