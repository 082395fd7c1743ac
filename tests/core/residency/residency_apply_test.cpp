// Finished imports in the frame, on a real worker and canvas: at most four results a frame, placeholders taken
// away by board, failures and failed backfills on the status line, crops handed back, the "[perf]" lines, and
// new images kept clear of the others.
#include "residency/residency_apply.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/canvas_fixtures.hpp"
#include "support/fake_texture_factory.hpp"
#include "jobs/import_layout.hpp"
#include "support/recording_job_runner.hpp"
#include "support/test_library.hpp"

namespace {

using namespace std::chrono_literals;
using jobs::import::ImportKind;
using jobs::import::ImportRequest;
using jobs::import::ImportResult;
using residency::LoadedImportLog;

using Clock = std::chrono::steady_clock;

// Loads answered with their placement as a loaded image, crops with a cropped image, backfills of tier 1 as
// done; the rest fail.
ImportResult answer(const ImportRequest& request) {
    // The request's record, board, tier and trace are copied across, so a load sent for board 1
    // joins the canvas showing board 1, and a traced request yields a traced result. The import
    // kind stays at its default, which the ten-load test relies on to count as a stored placement
    // and not as a user's import.
    if (const auto* load = std::get_if<jobs::import::LoadExistingRequest>(&request)) {
        jobs::import::LoadedCanvasItem item;
        item.record = load->record;
        item.board_id = load->board_id;
        item.tier = load->tier;
        item.trace = load->trace;
        // Four bytes are one pixel with four channels, which must agree with the width and height
        // of 1 set below.
        item.pixels = std::make_shared<const jobs::image_formats::PixelBytes>(4, 255);
        item.width = 1;
        item.height = 1;
        return {ImportResult::Loaded{std::move(item)}};
    }
    if (const auto* crop = std::get_if<jobs::import::CropImportRequest>(&request)) {
        jobs::import::CroppedCanvasItem item;
        item.item_id = crop->crop.item_id;
        return {ImportResult::Cropped{std::move(item)}};
    }
    // The tier decides the outcome: tier 1 gets a finished backfill, while a request for tier 0
    // drops through to the failure below. The backfill test uses both.
    if (const auto* backfill = std::get_if<jobs::import::BackfillCacheTierRequest>(&request);
        backfill && backfill->tier == 1) {
        return {ImportResult::BackfillDone{backfill->record.asset.id, backfill->tier}};
    }
    // The failure is built from the request, so a file import later reads "/pics/a.png: cannot
    // read" on the status line, while a failed backfill shows the bare "cannot read".
    return jobs::import::failure_result(request, "cannot read");
}

// Each call of drain() stands for one frame. The target refers to the fixture's own members, so a
// test reads the effect of a drain straight from canvas, status, intake and perf_log.
class ResidencyApply : public ::testing::Test {
protected:
    // The answers are installed before a test can enqueue anything. A test that needs other
    // results replaces them before its first request, as the last one in this file does.
    ResidencyApply() { runner.answer_with(answer); }

    residency::ImportDrain drain() {
        return residency::drain_import_results(coordinator, *worker, textures, settings, target);
    }

    // Declared before the worker it makes: members are destroyed in reverse order, so the worker
    // goes first and its runner outlives it.
    support::RecordingJobRunner runner;
    std::unique_ptr<jobs::import::ImportWorker> worker = runner.make_worker();
    support::FakeTextureFactory textures;
    data::session::WorkspaceSettings settings;
    residency::ImageResidencyCoordinator coordinator;
    import_intake::ImportIntake intake;
    canvas::CanvasState canvas;
    std::string status = "Library ready";
    bool first_startup_image_shown = false;
    std::ostringstream perf_log;
    // Without a launch time no "[perf]" line is written, so only a test that sets perf_started_at
    // finds text in perf_log. Board 1 is the one on the canvas; results for another board number
    // take the path for boards not shown.
    residency::ImportOutcomeTarget target{.intake = intake,
                                          .canvas = canvas,
                                          .active_board_id = 1,
                                          .status = status,
                                          .perf_started_at = std::nullopt,
                                          .first_startup_image_shown = first_startup_image_shown,
                                          .perf_log = perf_log,
                                          .queue_index = {}};
};

// Ten results drain as 4, 4, 2 and then 0. A frame that leaves results waiting has to ask for
// another one, or they would sit there until something else caused a redraw.
TEST_F(ResidencyApply, TenWaitingLoadsTakeThreeFramesOfAtMostFour) {
    target.perf_started_at = Clock::now();
    std::vector<data::board_item::BoardItemWithAsset> placements;
    for (std::int64_t id = 1; id <= 10; ++id) placements.push_back(support::make_record({.id = id, .asset_id = id}));
    // The final true turns tracing on, which gives each request a start time. Board 1 matches the
    // target's active board, so the images join the canvas.
    ASSERT_TRUE(coordinator.queue_startup_existing_loads(*worker, placements, {{-480, -320}, {480, 320}}, 1, settings,
                                                         4096, true));
    // All ten results must be waiting before the first drain; otherwise the counts per frame would
    // depend on how fast the worker runs.
    runner.wait_for_results(10);

    const auto first = drain();
    EXPECT_EQ(first.count, 4u);
    // Six results are still waiting after the first four. The third drain takes the last two,
    // leaves nothing behind and so asks for no further frame.
    EXPECT_TRUE(first.request_frame);
    EXPECT_EQ(canvas.document.images.size(), 4u);
    EXPECT_EQ(drain().count, 4u);
    const auto third = drain();
    EXPECT_EQ(third.count, 2u);
    EXPECT_FALSE(third.request_frame);
    EXPECT_EQ(drain().count, 0u);

    EXPECT_EQ(canvas.document.images.size(), 10u);
    EXPECT_EQ(status, "Library ready") << "loads of stored placements leave the status line alone";
    EXPECT_TRUE(first_startup_image_shown);
    // One first-image line per launch, then one line per image.
    const std::string log = perf_log.str();
    std::size_t first_lines = 0;
    std::size_t later_lines = 0;
    // The loop finds each "[perf] " and then tests which line starts there. The lengths 29 and 28
    // are those of the two literals, so compare() checks a prefix and ignores the times that
    // follow. Stepping by one moves past the match just counted.
    for (std::size_t at = 0; (at = log.find("[perf] ", at)) != std::string::npos; ++at) {
        if (log.compare(at, 29, "[perf] startup_first_image_ms") == 0) ++first_lines;
        if (log.compare(at, 28, "[perf] startup_image_visible") == 0) ++later_lines;
    }
    EXPECT_EQ(first_lines, 1u);
    EXPECT_EQ(later_lines, 9u);
}

// A pending import has a placeholder in two places, the intake's list for its board and the
// canvas. A failed result has to clear both, by request id, and leave other requests alone.
TEST_F(ResidencyApply, FailuresRemoveTheirPlaceholderAndCropsAreHandedBack) {
    std::vector<data::board_item::BoardLayoutItem> layout;
    const auto reservation =
        intake.reserve_import(layout, 1, "a.png", jobs::image_formats::ImageDimensions{10, 10}, {}, {});
    canvas.add_import_placeholder(reservation.request_id, "a.png", 0, 0, 10, 10);
    // Request 99 stands for an import that is still running; its placeholder has to survive the
    // failure of the other one.
    canvas.add_import_placeholder(99, "other", 50, 0, 10, 10);

    jobs::import::CropImportRequest crop;
    crop.crop.item_id = 6;
    jobs::import::FileImportRequest file;
    file.path = "/pics/a.png";
    file.placement.board_id = 1;
    // The id must be the reserved one, since it is all that links the failure to its two
    // placeholders.
    file.placement.request_id = reservation.request_id;
    ASSERT_TRUE(worker->enqueue(crop));
    ASSERT_TRUE(worker->enqueue(file));
    runner.wait_for_results(2);

    const auto drained = drain();
    EXPECT_EQ(drained.count, 2u);
    // The drain counts a crop but does not apply it: the finished crop comes back in the drain's
    // result for the caller to deal with.
    ASSERT_EQ(drained.cropped.size(), 1u);
    EXPECT_EQ(drained.cropped[0].item_id, 6);
    EXPECT_EQ(status, "/pics/a.png: cannot read");
    EXPECT_TRUE(intake.placeholders_for_board(1).empty());
    ASSERT_EQ(canvas.interaction.import_placeholders.size(), 1u);
    EXPECT_EQ(canvas.interaction.import_placeholders[0].request_id, 99u);
}

TEST_F(ResidencyApply, AFailedBackfillIsShownAndAFinishedOneIsNot) {
    const auto asset = support::make_record({.asset_id = 8}).asset;
    ASSERT_TRUE(coordinator.queue_backfill(worker.get(), asset, settings, 1));
    // The number is the total since the start of the test, not the results still waiting, which is
    // why the second wait below asks for 2 although one result has already been drained.
    runner.wait_for_results(1);
    EXPECT_EQ(drain().count, 1u);
    EXPECT_EQ(status, "Library ready");

    ASSERT_TRUE(coordinator.queue_backfill(worker.get(), asset, settings, 0));
    runner.wait_for_results(2);
    EXPECT_EQ(drain().count, 1u);
    EXPECT_EQ(status, "cannot read");
    // Success and failure both end the entry. One left behind would block later backfills of that
    // asset and tier.
    EXPECT_TRUE(coordinator.backfills_in_flight().empty());
}

// The reservation is for board 2 while the canvas shows board 1. The canvas placeholder is given
// the same request id, so only the comparison of boards can keep it there.
TEST_F(ResidencyApply, AnOutcomeForAnotherBoardLeavesTheCanvasPlaceholders) {
    std::vector<data::board_item::BoardLayoutItem> layout;
    const auto reservation =
        intake.reserve_import(layout, 2, "b.png", jobs::image_formats::ImageDimensions{10, 10}, {}, {});
    canvas.add_import_placeholder(reservation.request_id, "same id, active board", 0, 0, 10, 10);

    // The outcome carries a request id, board 2 and a status, but no log and no index request. The
    // status is shown although the board is not on the canvas.
    residency::apply_loaded_import_outcome(
        target, {reservation.request_id, 2, "Imported image", std::nullopt, std::nullopt});
    EXPECT_TRUE(intake.placeholders_for_board(2).empty());
    EXPECT_EQ(canvas.interaction.import_placeholders.size(), 1u);
    EXPECT_EQ(status, "Imported image");

    // A stale result with no status keeps the status line as it was.
    residency::apply_loaded_import_outcome(target, {std::nullopt, 1, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(status, "Imported image");
    EXPECT_TRUE(perf_log.str().empty());
}

TEST(ResidencyPerfLines, EachKindHasItsLine) {
    const auto t0 = Clock::now();
    // Fixed times make the expected text exact: the request started 112.5 ms before now, and the
    // launch 100 ms before that, so the start-up lines read 212.50.
    const auto now = t0 + 112500us;
    const auto perf_started_at = t0 - 100ms;  // the launch, 100 ms before the request started

    LoadedImportLog traced;
    traced.asset.id = 40;
    traced.asset.filename = "asset-40.png";
    traced.item_id = 4;
    traced.trace.started_at = t0;
    traced.trace.queue_wait = 1ms;
    traced.trace.decode = 2ms;
    traced.trace.store = 3ms;
    traced.trace.preview = 4ms;
    // The worker's total is printed as worker_ms, 1 + 2 + 3 + 4 = 10 ms. total_ms is something
    // else: the time from started_at to now, 112.50.
    traced.trace.total = 10ms;
    traced.ui_duration = 500us;
    LoadedImportLog untraced = traced;
    // The stage times stay set, so this shows that the missing start time alone removes the whole
    // timing part.
    untraced.trace.started_at.reset();
    untraced.ui_duration.reset();
    LoadedImportLog with_source = traced;
    // 1572864 bytes divided by 1048576 give the expected source_mb of 1.50.
    with_source.load_diagnostics = jobs::import::ExistingLoadDiagnostics{
        "/lib/thumbs/x.jpg", 1572864, 300, 200, jobs::import::ExistingLoadSourceKind::Cache, true};

    const std::string timings =
        " total_ms=112.50 queue_ms=1.00 decode_ms=2.00 store_ms=3.00 preview_ms=4.00 worker_ms=10.00 ui_ms=0.50";
    struct Case {
        LoadedImportLog log;
        ImportKind kind;
        bool first_shown;
        std::optional<std::string> expected;
    };
    // A user's import needs a trace to get a line. A start-up load is measured from the launch, so
    // it gets one without a trace, merely without timings. The flag picks its form: the first
    // image has the short line, later ones name the item, the asset and the file.
    const Case cases[] = {
        {traced, ImportKind::File, true, "[perf] dropped_file_import" + timings + "\n"},
        {traced, ImportKind::ClipboardImage, true, "[perf] clipboard_import" + timings + "\n"},
        {traced, ImportKind::Url, true, "[perf] url_import" + timings + "\n"},
        {untraced, ImportKind::File, true, std::nullopt},
        {untraced, ImportKind::Url, true, std::nullopt},
        {traced, ImportKind::LoadExisting, false, "[perf] startup_first_image_ms=212.50" + timings + "\n"},
        {untraced, ImportKind::LoadExisting, false, "[perf] startup_first_image_ms=212.50\n"},
        {untraced, ImportKind::LoadExisting, true,
         "[perf] startup_image_visible startup_ms=212.50 item_id=4 asset_id=40 file=asset-40.png\n"},
        {with_source, ImportKind::LoadExisting, true,
         "[perf] startup_image_visible startup_ms=212.50 item_id=4 asset_id=40 file=asset-40.png source_kind=Cache "
         "source_mb=1.50 backfilled_cache=true source=/lib/thumbs/x.jpg source_dims=300x200 " +
             timings + "\n"},
    };
    for (const auto& c : cases) {
        auto log = c.log;
        log.import_kind = c.kind;
        // The flag is passed by reference and changed by the call, so each call gets a fresh copy
        // of the case's value.
        bool first_shown = c.first_shown;
        EXPECT_EQ(residency::loaded_import_perf_line(log, perf_started_at, first_shown, now), c.expected)
            << static_cast<int>(c.kind) << " " << c.first_shown;
        // After a start-up load the flag must be set, whatever it was before; for the other kinds
        // this line demands nothing.
        EXPECT_TRUE(first_shown || c.kind != ImportKind::LoadExisting);

        // With no launch time there is no line for any case, and the flag must stay as it was, or
        // a first image would be marked as reported when it was not.
        bool unchanged = c.first_shown;
        EXPECT_EQ(residency::loaded_import_perf_line(log, std::nullopt, unchanged, now), std::nullopt);
        EXPECT_EQ(unchanged, c.first_shown);
    }
}

// Rectangles as (x, y, width, height) centred; a table of obstacles and where a 100 x 100 import lands.
TEST(ClearImportCenter, StaysPutWhenClearElseTakesTheNearestClearSpot) {
    using data::board_item::BoardLayoutItem;
    using canvas::geometry::Point;
    const std::vector<BoardLayoutItem> far_away{{1, 1000.0f, 1000.0f, 100.0f, 100.0f}};
    EXPECT_EQ(residency::clear_import_center(far_away, {0, 0}, 100, 100, 10), (Point{0, 0}));
    // Exactly one gap apart is clear.
    const std::vector<BoardLayoutItem> one_gap_right{{1, 110.0f, 0.0f, 100.0f, 100.0f}};
    // The obstacle spans x 60 to 160 and the import -50 to 50, which leaves exactly the gap of 10.
    EXPECT_EQ(residency::clear_import_center(one_gap_right, {0, 0}, 100, 100, 10), (Point{0, 0}));

    // On top of a placement and beside a placeholder (negative id): the spot found touches neither.
    const std::vector<BoardLayoutItem> crowded{{1, 0.0f, 0.0f, 100.0f, 100.0f}, {-1, 110.0f, 0.0f, 100.0f, 100.0f}};
    // The obstacles cover x -50 to 50 and 60 to 160, so moving right is blocked too. Clear centres
    // at distance 110 remain, such as (-110, 0) or (0, 110).
    const Point moved = residency::clear_import_center(crowded, {0, 0}, 100, 100, 10);
    EXPECT_NE(moved, (Point{0, 0}));
    const canvas::geometry::Rect rect{moved - Point{50, 50}, moved + Point{50, 50}};
    for (const auto& other : crowded) {
        const canvas::geometry::Rect taken{{other.x - 50, other.y - 50}, {other.x + 50, other.y + 50}};
        EXPECT_FALSE(jobs::import::touches(rect, taken, 10)) << other.id;
    }
    // The limit is twice that distance of 110, which leaves the search some freedom but rules out
    // a spot far away.
    EXPECT_LE(canvas::geometry::distance(moved, {0, 0}), 220.0f) << "the nearest clear spot, not any";
}

// Two import jobs that ran side by side stored their images on one spot, beside a third import's placeholder:
// as each result joins the canvas it moves clear of the others, and its new spot is queued for the commit.
TEST_F(ResidencyApply, FinishedImportsLandClearOfEachOtherAndOfPendingPlaceholders) {
    support::TestLibrary library;
    target.library = &library.library();
    // The same gap of 10 is used in the check of the rectangles at the end.
    canvas.layout_gap = 10.0f;
    std::vector<jobs::import::LoadedCanvasItem> finished;
    for (std::uint64_t request = 1; request <= 2; ++request) {
        const auto asset = library.add_asset(100, 100);
        library.add_item(1, asset, 0, 0.0f, 0.0f, 1.0f);
        canvas.add_import_placeholder(request, "image.png", 0.0f, 0.0f, 100.0f, 100.0f);
    }
    canvas.add_import_placeholder(3, "pending.png", 110.0f, 0.0f, 100.0f, 100.0f);
    auto stored = library->load_board_items();
    ASSERT_TRUE(stored) << stored.error();
    // Both records are indexed below, so the test must stop here if one is missing. Which record
    // goes with which request does not matter, as both have the same size and spot.
    ASSERT_EQ(stored->size(), 2u);
    for (std::uint64_t request = 1; request <= 2; ++request) {
        jobs::import::LoadedCanvasItem item;
        item.request_id = request;
        item.record = (*stored)[request - 1];
        item.board_id = 1;
        item.import_kind = ImportKind::File;
        item.pixels = std::make_shared<const jobs::image_formats::PixelBytes>(4, 255);
        item.width = 1;
        item.height = 1;
        finished.push_back(std::move(item));
    }
    // The lambda reads finished by reference from the worker, so the vector is filled completely
    // before the first request goes in. It returns copies, which leaves the items here for looking
    // up their ids afterwards.
    runner.answer_with([&](const ImportRequest& request) -> ImportResult {
        const auto& file = std::get<jobs::import::FileImportRequest>(request);
        return {ImportResult::Loaded{finished[file.placement.request_id - 1]}};
    });
    for (std::uint64_t request = 1; request <= 2; ++request) {
        jobs::import::FileImportRequest file;
        file.placement.request_id = request;
        ASSERT_TRUE(worker->enqueue(std::move(file)));
    }
    // With both results waiting, the single drain takes both, as two is below the limit of four a
    // frame.
    runner.wait_for_results(2);
    drain();

    std::vector<canvas::geometry::Rect> rects{{{60, -50}, {160, 50}}};  // the pending import's
    for (const auto& item : finished) {
        const auto* shown = canvas.find_image(item.record.item.id);
        ASSERT_TRUE(shown);
        // The position comes from the canvas, because the items in finished still hold the shared
        // starting spot of (0, 0).
        const canvas::geometry::Point c{shown->record.item.x, shown->record.item.y};
        rects.push_back({c - canvas::geometry::Point{50, 50}, c + canvas::geometry::Point{50, 50}});
    }
    // Three rectangles make three pairs, so each import is checked against the placeholder as well
    // as against the other import.
    for (std::size_t i = 0; i < rects.size(); ++i) {
        for (std::size_t j = i + 1; j < rects.size(); ++j) {
            EXPECT_FALSE(jobs::import::touches(rects[i], rects[j], 10.0f)) << i << " and " << j;
        }
    }
    EXPECT_FALSE(canvas.document.dirty_item_ids.empty()) << "a moved image is committed with the canvas";
}

}  // namespace
