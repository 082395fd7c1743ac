// The import benchmarks: fixtures, the timed loops and the worker-backed run.
#include "perf/import_benchmarks.hpp"

#include <chrono>
#include <thread>
#include <variant>

#include "jobs/import_clipboard.hpp"
#include "jobs/import_existing.hpp"
#include "jobs/import_load_order.hpp"
#include "jobs/import_runner.hpp"
#include "perf/perf_fixtures.hpp"
#include "util/format.hpp"

namespace jobs::import {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Record = data::board_item::BoardItemWithAsset;

// Three benchmarks that each time an older and a current way of working on generated PNG files in
// temporary libraries. The start-up one loads placements until one lies on the view, the
// interactive one imports clipboard pixels directly, and the last sends the same kind of import
// through an `ImportWorker` and polls for its result. They share the fixture writers and the tier
// 1 load request, so their loads are set up alike. Fixtures are written outside the timed spans,
// and the first error ends a report.
constexpr std::uint32_t kCanvasImageMaxSide = 2000;
constexpr std::uint32_t kStartupSide = 1536;
constexpr std::uint32_t kBacklogSide = 1024;
constexpr std::size_t kBacklogCount = 6;
constexpr auto kWorkerDeadline = std::chrono::seconds(10);
constexpr std::size_t kResultsPerRound = 8;

// Member order matters: members are destroyed in reverse, so the library goes before the folder it
// was opened in.
struct TempLibrary {
    TempLibraryRoot root;
    storage::db::Library library;
};

util::Result<TempLibrary> make_temp_library(std::string_view label) {
    auto root = temp_library_root(label);
    if (!root) return util::fail(root.error());
    auto library = storage::db::Library::initialize(root->path());
    if (!library) return util::fail(library.error());
    return TempLibrary{std::move(*root), std::move(*library)};
}

// Writes four square images and returns their records in table order, with ids 1 to 4.
util::Result<std::vector<Record>> write_startup_fixtures(const fs::path& folder) {
    struct Fixture {
        const char* file;
        float x;
        float y;
    };
    // The two far-off images stand first on purpose: taken in this order, both are loaded before
    // `visible-a.png`, the first one placed inside `kBenchmarkView`. Reordering the rows would
    // change what the legacy run measures.
    static constexpr Fixture kFixtures[] = {
        {"offscreen-a.png", -2200.0f, -2200.0f},
        {"offscreen-b.png", 2200.0f, 2200.0f},
        {"visible-a.png", 0.0f, 0.0f},
        {"visible-b.png", 120.0f, 60.0f},
    };
    std::vector<Record> records;
    std::int64_t id = 1;
    for (const auto& fixture : kFixtures) {
        auto path = write_png(folder, fixture.file, kStartupSide, kStartupSide);
        if (!path) return util::fail(path.error());
        records.push_back(perf_record(id++, *path, kStartupSide, kStartupSide, fixture.x, fixture.y));
    }
    return records;
}

util::Result<Record> write_backlog_fixture(const fs::path& folder, std::string_view prefix, std::size_t i) {
    auto path = write_png(folder, util::format("{}-{}.png", prefix, i), kBacklogSide, kBacklogSide);
    if (!path) return util::fail(path.error());
    // Ids start at 1 and the images sit 40 units apart, well outside the benchmark view: index 0
    // gives id 1 at x 2500, index 5 gives id 6 at x 2700.
    return perf_record(static_cast<std::int64_t>(i) + 1, *path, kBacklogSide, kBacklogSide,
                       40.0f * static_cast<float>(i) + 2500.0f, 2500.0f);
}

LoadExistingRequest working_tier_load(const Record& record) {
    LoadExistingRequest request;
    request.record = record;
    request.canvas_image_max_side = kCanvasImageMaxSide;
    request.tier = 1;
    return request;
}

// The loaded item, or the load's failure text; a result of another kind is none.
util::Result<std::optional<LoadedCanvasItem>> load_working_tier(const storage::db::Library& library,
                                                                const Record& record) {
    // Runs on the calling thread, so the timed loops include the full cost of the load.
    ImportResult result = load_existing(library, working_tier_load(record), nullptr);
    if (auto* failed = std::get_if<ImportResult::Failed>(&result.value)) return util::fail(failed->message);
    if (auto* loaded = std::get_if<ImportResult::Loaded>(&result.value)) return std::move(loaded->item);
    return std::optional<LoadedCanvasItem>{};
}

// Builds the clipboard import for the worker run, with solid-colour pixels and a placement centred
// on the origin, which lies inside `kBenchmarkView`.
ClipboardImageImportRequest worker_clipboard_request(const canvas::geometry::Rect& view) {
    ClipboardImageImportRequest request;
    request.rgba = solid_rgba(kReportClipboardWidth, kReportClipboardHeight);
    request.width = kReportClipboardWidth;
    request.height = kReportClipboardHeight;
    request.placement.board_id = 1;
    request.placement.request_id = 1;
    request.placement.preferred_center = {0.0f, 0.0f};
    request.placement.viewport = view;
    request.placement.canvas_image_max_side = kCanvasImageMaxSide;
    request.placement.target_canvas_area = 90000.0f;
    request.placement.gap = 24.0f;
    request.placement.max_texture_side = 0;
    return request;
}

enum class Poll { Pending, Done };

// Takes up to a round of results: done at the clipboard import's own result, else pending.
util::Result<Poll> poll_clipboard_result(ImportWorker& worker) {
    // The bound keeps one call short, so the caller gets back to its deadline test even if results
    // keep coming. The six backlog loads and the clipboard import fit in one round of eight if
    // each gives one result.
    for (std::size_t taken = 0; taken < kResultsPerRound; ++taken) {
        auto result = worker.try_receive();
        if (!result) break;
        if (auto* loaded = std::get_if<ImportResult::Loaded>(&result->value)) {
            // Loaded items of another kind are taken off the queue and dropped; only their having
            // been queued matters here.
            if (loaded->item.import_kind == ImportKind::ClipboardImage) return Poll::Done;
        } else if (auto* failed = std::get_if<ImportResult::Failed>(&result->value)) {
            // Failures under any other label are dropped too, and polling goes on.
            if (failed->label == "clipboard") return util::fail(failed->message);
        }
    }
    return Poll::Pending;
}

}  // namespace

// Takes the placements by value, so sorting them leaves the caller's list as it was; the start-up
// report relies on this when it passes the same records twice.
util::Result<double> measure_first_visible_load_ms(const storage::db::Library& library,
                                                   std::vector<Record> placements,
                                                   const canvas::geometry::Rect& view, bool current) {
    if (current) sort_records_by_load_order(placements, view);
    // The clock starts after the sort, so ordering the records is not counted.
    const auto started = Clock::now();
    for (const Record& record : placements) {
        auto loaded = load_working_tier(library, record);
        if (!loaded) return util::fail(loaded.error());
        // A distance of exactly zero means the record touches the view. A load that gave no item
        // is passed over and the loop goes on.
        if (*loaded && record_viewport_distance_sq((*loaded)->record, view) == 0.0f) {
            return milliseconds(Clock::now() - started);
        }
    }
    return milliseconds(Clock::now() - started);
}

util::Result<StartupPerf> startup_perf_report() {
    // Each side has its own library, so nothing the legacy run leaves behind can speed up the
    // current one.
    auto legacy = make_temp_library("startup-perf-legacy");
    if (!legacy) return util::fail(legacy.error());
    auto current = make_temp_library("startup-perf-current");
    if (!current) return util::fail(current.error());
    auto legacy_records = write_startup_fixtures(legacy->root.path());
    if (!legacy_records) return util::fail(legacy_records.error());
    auto current_records = write_startup_fixtures(current->root.path());
    if (!current_records) return util::fail(current_records.error());

    StartupPerf perf;
    auto legacy_ms = measure_first_visible_load_ms(legacy->library, *legacy_records, kBenchmarkView, false);
    if (!legacy_ms) return util::fail(legacy_ms.error());
    perf.legacy_ms = *legacy_ms;
    auto cold_ms = measure_first_visible_load_ms(current->library, *current_records, kBenchmarkView, true);
    if (!cold_ms) return util::fail(cold_ms.error());
    perf.cold_ms = *cold_ms;
    // Must follow the cold run on the same library: it repeats the same loads with whatever the
    // first pass left there.
    auto warm_ms = measure_first_visible_load_ms(current->library, *current_records, kBenchmarkView, true);
    if (!warm_ms) return util::fail(warm_ms.error());
    perf.warm_ms = *warm_ms;
    return perf;
}

util::Result<double> measure_interactive_import_ms(const storage::db::Library& library,
                                                   std::span<const Record> backlog,
                                                   const canvas::geometry::Rect& view,
                                                   std::span<const std::uint8_t> pixels, bool current) {
    const auto started = Clock::now();
    // These loads run inside the timed span, so the legacy figure is the whole backlog plus the
    // import, while the current figure is the import alone.
    if (!current) {
        for (const Record& record : backlog) {
            auto loaded = load_working_tier(library, record);
            if (!loaded) return util::fail(loaded.error());
        }
    }
    auto imported = import_clipboard_sync(library, pixels, view);
    if (!imported) return util::fail(imported.error());
    return milliseconds(Clock::now() - started);
}

util::Result<InteractiveImportPerf> interactive_import_perf_report() {
    auto temp = make_temp_library("interactive-import-perf");
    if (!temp) return util::fail(temp.error());
    std::vector<Record> backlog;
    for (std::size_t i = 0; i < kBacklogCount; ++i) {
        auto record = write_backlog_fixture(temp->root.path(), "backlog", i);
        if (!record) return util::fail(record.error());
        backlog.push_back(std::move(*record));
    }
    const auto width = kReportClipboardWidth;
    const auto height = kReportClipboardHeight;
    InteractiveImportPerf perf;
    // The pixels are built before the callee starts its clock, and the temporary lives until the
    // call returns, so the span onto it stays valid.
    auto legacy = measure_interactive_import_ms(temp->library, backlog, kBenchmarkView, solid_rgba(width, height),
                                                false);
    if (!legacy) return util::fail(legacy.error());
    perf.legacy_ms = *legacy;
    auto current = measure_interactive_import_ms(temp->library, backlog, kBenchmarkView, solid_rgba(width, height),
                                                 true);
    if (!current) return util::fail(current.error());
    perf.current_ms = *current;
    return perf;
}

util::Result<double> measure_worker_interactive_import_ms(const ImportWorkerConfig& config) {
    auto temp = make_temp_library("worker-interactive-import-perf");
    if (!temp) return util::fail(temp.error());
    // Declared after the library folder, so the worker is dropped (its threads joined) before the folder goes.
    ImportWorker worker(temp->library, [] {}, nullptr, run_import_job, config);

    // Each load is queued as soon as its file is written, so the worker may already be busy with
    // early ones while later files are being made.
    for (std::size_t i = 0; i < kBacklogCount; ++i) {
        auto record = write_backlog_fixture(temp->root.path(), "worker-backlog", i);
        if (!record) return util::fail(record.error());
        LoadExistingRequest load = working_tier_load(*record);
        if (auto queued = worker.enqueue(std::move(load)); !queued) return util::fail(queued.error());
    }

    // Started only once the whole backlog is queued, so writing the fixtures is not counted.
    const auto started = Clock::now();
    if (auto queued = worker.enqueue(worker_clipboard_request(kBenchmarkView)); !queued) {
        return util::fail(queued.error());
    }
    const auto deadline = Clock::now() + kWorkerDeadline;
    while (true) {
        // Polling comes before the deadline test, so a result that is ready when time runs out
        // still counts.
        auto polled = poll_clipboard_result(worker);
        if (!polled) return util::fail(polled.error());
        if (*polled == Poll::Done) return milliseconds(Clock::now() - started);
        if (Clock::now() >= deadline) return util::fail("timed out waiting for worker-backed interactive import");
        // The pause avoids a busy loop, at the price of noticing a result about a millisecond late
        // or slightly more.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

util::Result<WorkerInteractiveImportPerf> worker_interactive_import_perf_report() {
    // With a single general thread and no others, the clipboard import has to share that thread
    // with the backlog.
    const ImportWorkerConfig legacy_config{.general = 1, .interactive = 0, .background = 0};
    const ImportWorkerConfig current_config = import_worker_config_for(available_processors());
    WorkerInteractiveImportPerf perf;
    auto legacy = measure_worker_interactive_import_ms(legacy_config);
    if (!legacy) return util::fail(legacy.error());
    perf.legacy_ms = *legacy;
    auto current = measure_worker_interactive_import_ms(current_config);
    if (!current) return util::fail(current.error());
    perf.current_ms = *current;
    // The thread counts describe the current configuration only, so a reader can relate
    // `current_ms` to the machine it ran on.
    perf.interactive_workers = current_config.interactive;
    perf.background_workers = current_config.background;
    return perf;
}

}  // namespace jobs::import
