// The report modes: each gathers its measurements first and prints its lines only when all of them succeeded.
#include "perf/perf.hpp"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "canvas/geometry.hpp"
#include "canvas/render_items.hpp"
#include "perf/decode_perf.hpp"
#include "perf/file_import_perf.hpp"
#include "perf/import_benchmarks.hpp"
#include "perf/perf_fixtures.hpp"
#include "perf/startup_trace.hpp"
#include "storage/db.hpp"
#include "util/decimals.hpp"
#include "util/format.hpp"

namespace perf {

namespace {

using Clock = std::chrono::steady_clock;
using Record = data::board_item::BoardItemWithAsset;

// Turns performance measurements into lines of key=value text. Each print function takes results
// from the measuring calls, hands back the first error it meets, and passes good results through a
// formatter to print(), the one place that writes to standard output. Only the paint pass is timed
// here, over records built in memory, and the other figures arrive ready-made. The formatters just
// build strings, so their cost stays outside the measured times. The start-up trace also reads the
// library's saved session first, because the camera decides which placements count as near.
std::string d2(double value) { return util::fixed_decimals(value, 2); }
std::string d4(double value) { return util::fixed_decimals(value, 4); }
// Binary megabytes: 1572864 bytes give 1.5. The division is done in floating point, so sizes below
// one megabyte keep their fraction.
double megabytes(std::uint64_t bytes) { return static_cast<double>(bytes) / 1024.0 / 1024.0; }

util::Status print(const std::string& text) {
    // The flush pushes buffered text out before the stream is tested. Without it a failed write
    // could surface only at exit, after success had been returned.
    std::cout << text << std::flush;
    if (!std::cout) return util::fail("failed to write the report to standard output");
    return {};
}

// 400 images of 512 × 512: the first 24 in a grid inside the view, the rest far outside it.
std::vector<Record> paint_fixture() {
    constexpr int kCount = 400;
    constexpr int kInside = 24;
    std::vector<Record> records;
    records.reserve(kCount);
    for (int j = 0; j < kCount; ++j) {
        const auto fj = static_cast<float>(j);
        // Columns run from -320 to 380 and rows from -220 to 200 in steps of 140; j / 6 is an
        // integer division, so six images share a row. Image 23 lands at (380, 200), and image 24,
        // the first outside, at (5152, 3176).
        const float x = j < kInside ? 140.0f * static_cast<float>(j % 6) - 320.0f : 48.0f * fj + 4000.0f;
        const float y = j < kInside ? 140.0f * static_cast<float>(j / 6) - 220.0f : 24.0f * fj + 2600.0f;
        // The empty path means no file is needed: the size becomes 0 and the name a placeholder
        // that is replaced below. Ids start at 1 while z-indexes start at 0, so the z-index set
        // from the id is overwritten too.
        Record record = jobs::import::perf_record(j + 1, {}, 512, 512, x, y);
        record.item.z_index = j;
        record.asset.filename = util::format("perf-{}.png", j);
        records.push_back(std::move(record));
    }
    return records;
}

// Times and counts of two runs over the same records, plus a group count that is not timed.
struct PaintPass {
    double legacy_ms = 0.0;
    double current_ms = 0.0;
    canvas::render::ImagePaintCounts legacy;
    canvas::render::ImagePaintCounts current;
    std::size_t texture_groups = 0;
};

// Both runs get the same records, view and camera values and differ only in the boolean argument,
// so a difference in counts comes from that switch. The records are built before the clock is
// first read.
PaintPass measure_paint_pass() {
    const std::vector<Record> records = paint_fixture();
    const canvas::geometry::Rect view{{0.0f, 0.0f}, {960.0f, 640.0f}};
    PaintPass pass;
    auto started = Clock::now();
    pass.legacy = canvas::render::image_paint_stats_for_records(records, view, false, 0.0f, 0.0f, 1.0f);
    pass.legacy_ms = jobs::import::milliseconds(Clock::now() - started);
    // Restarting the clock keeps the first run out of the second time. The group count below comes
    // after the last reading, so it adds to neither.
    started = Clock::now();
    pass.current = canvas::render::image_paint_stats_for_records(records, view, true, 0.0f, 0.0f, 1.0f);
    pass.current_ms = jobs::import::milliseconds(Clock::now() - started);
    pass.texture_groups = canvas::render::image_texture_group_count_for_records(records, view, 0.0f, 0.0f, 1.0f);
    return pass;
}

// Every delta is the later figure minus its baseline, so a negative one means faster: 12.50 to
// 10.00 gives -2.50. It is taken before rounding and may differ in the last digit from the printed
// figures: 1.004 and 2.006 print as 1.00 and 2.01 with a delta of 1.00.
std::string report_lines(const jobs::import::StartupPerf& startup, const jobs::import::InteractiveImportPerf& import,
                         const jobs::import::WorkerInteractiveImportPerf& worker, const PaintPass& paint) {
    std::string text;
    text += util::format("startup_first_visible_ms legacy={} current={} delta={}\n", d2(startup.legacy_ms),
                         d2(startup.cold_ms), d2(startup.cold_ms - startup.legacy_ms));
    // The cold time was the current figure in the line above and serves here as the baseline for
    // the warm one.
    text += util::format("startup_first_visible_cached_ms cold={} warm={} delta={}\n", d2(startup.cold_ms),
                         d2(startup.warm_ms), d2(startup.warm_ms - startup.cold_ms));
    text += util::format("interactive_import_under_backlog_ms legacy={} current={} delta={}\n", d2(import.legacy_ms),
                         d2(import.current_ms), d2(import.current_ms - import.legacy_ms));
    text += util::format(
        "worker_interactive_import_under_backlog_ms legacy={} current={} delta={} interactive_workers={} "
        "background_workers={}\n",
        d2(worker.legacy_ms), d2(worker.current_ms), d2(worker.current_ms - worker.legacy_ms),
        worker.interactive_workers, worker.background_workers);
    text += util::format("paint_visibility_pass_ms proxy legacy={} current={} delta={}\n", d4(paint.legacy_ms),
                         d4(paint.current_ms), d4(paint.current_ms - paint.legacy_ms));
    text += util::format("paint_counts legacy_considered={} legacy_drawn={} current_considered={} current_drawn={}\n",
                         paint.legacy.considered, paint.legacy.drawn, paint.current.considered, paint.current.drawn);
    text += util::format("image_pass_groups current_texture_groups={}\n", paint.texture_groups);
    return text;
}

std::string decode_line(const jobs::image_formats::DecodePerfReport& report) {
    // The optional field brings its own leading space, so a report without a frame count ends
    // right after ms_per_mp with no trailing blank.
    const std::string frames =
        report.animated_frames ? util::format(" animated_frames={}", *report.animated_frames) : std::string();
    return util::format(
        "decode source={} format={} source_mb={} dims={}x{} megapixels={} rgba_mb={} decode_ms={} ms_per_mp={}{}\n",
        report.source, report.format, d2(megabytes(report.source_bytes)), report.width, report.height,
        d2(report.megapixels), d2(megabytes(report.rgba_bytes)), d2(report.decode_ms), d2(report.ms_per_megapixel),
        frames);
}

// The path is tested before the size, so a size without a path still prints "none". A path alone
// prints bare, and with 1572864 bytes it is followed by "(1.50 MB)".
std::string cache_field(const jobs::import::FileImportPerfReport& report) {
    if (!report.cache_path) return "none";
    if (!report.cache_bytes) return util::path_to_text(*report.cache_path);
    return util::format("{} ({} MB)", *report.cache_path, d2(megabytes(*report.cache_bytes)));
}

std::string import_line(const jobs::import::FileImportPerfReport& report) {
    return util::format(
        "file_import source={} source_mb={} source_dims={}x{} preview_dims={}x{} cache={} total_ms={} decode_ms={} "
        "store_ms={} preview_ms={} worker_ms={}\n",
        report.source, d2(megabytes(report.source_bytes)), report.source_width, report.source_height,
        report.preview_width, report.preview_height, cache_field(report), d2(report.total_ms), d2(report.decode_ms),
        d2(report.store_ms), d2(report.preview_ms), d2(report.worker_ms));
}

// The text ends with its own newline because print_startup_trace joins the lines without a
// separator.
std::string trace_item_line(const jobs::import::StartupTraceEntry& entry) {
    return util::format(
        "startup_item startup_ms={} item_id={} asset_id={} file={} source_kind={} source_mb={} backfilled_cache={} "
        "source_dims={}x{} preview_dims={}x{} decode_ms={} preview_ms={} worker_ms={} source={}\n",
        d2(entry.startup_ms), entry.item_id, entry.asset_id, entry.file, jobs::import::as_str(entry.source_kind),
        d2(megabytes(entry.source_bytes)), entry.backfilled_cache, entry.source_width, entry.source_height,
        entry.preview_width, entry.preview_height, d2(entry.decode_ms), d2(entry.preview_ms), d2(entry.worker_ms),
        entry.source);
}

struct TraceView {
    canvas::geometry::Rect view;
    std::uint32_t max_side = 2000;
};

// The nominal 960 × 640 view at the session's camera; an unreadable session gives the default camera and side.
TraceView trace_view(const storage::db::Library& library) {
    float pan_x = 0.0f;
    float pan_y = 0.0f;
    float zoom = 1.0f;
    TraceView traced;
    // A session that cannot be loaded is not an error here: the trace goes on with pan 0, zoom 1
    // and a side of 2000.
    if (auto session = library.load_user_session()) {
        pan_x = session->camera_pan_x;
        pan_y = session->camera_pan_y;
        // The lower bound keeps the divisor below above zero: a stored zoom of 0 becomes 0.01.
        zoom = std::clamp(session->camera_zoom, 0.01f, 64.0f);
        traced.max_side = session->workspace_settings.canvas_image_max_side;
    }
    // Solves board × zoom + pan = ±480 (±320 vertically) for the board position, with the origin
    // at the centre of the view. A pan_x of 100 at zoom 2 gives left -290 and right 190, half the
    // width seen at zoom 1.
    traced.view = {{(-480.0f - pan_x) / zoom, (-320.0f - pan_y) / zoom},
                   {(480.0f - pan_x) / zoom, (320.0f - pan_y) / zoom}};
    return traced;
}

}  // namespace

util::Status print_startup_trace(const std::filesystem::path& library_root) {
    auto library = storage::db::Library::initialize(library_root);
    if (!library) return util::fail(library.error());
    const TraceView traced = trace_view(*library);
    auto entries = jobs::import::startup_trace(*library, traced.view, traced.max_side);
    if (!entries) return util::fail(entries.error());
    // The item count is that of the loaded entries, which can be lower than the number of
    // placements. An empty board prints this header alone, with items=0.
    std::string text = util::format("startup_trace items={} max_side={} tier=overview\n", entries->size(),
                                    traced.max_side);
    for (const auto& entry : *entries) text += trace_item_line(entry);
    return print(text);
}

util::Status print_report() {
    auto startup = jobs::import::startup_perf_report();
    if (!startup) return util::fail(startup.error());
    auto import = jobs::import::interactive_import_perf_report();
    if (!import) return util::fail(import.error());
    auto worker = jobs::import::worker_interactive_import_perf_report();
    if (!worker) return util::fail(worker.error());
    // The paint pass returns no error, so it runs last, once the three measurements that can fail
    // have succeeded.
    return print(report_lines(*startup, *import, *worker, measure_paint_pass()));
}

util::Status print_file_decode_report(const std::filesystem::path& path) {
    auto report = jobs::image_formats::decode_image_file_perf_report(path);
    if (!report) return util::fail(report.error());
    return print(decode_line(*report));
}

util::Status print_file_import_report(const std::filesystem::path& path) {
    auto report = jobs::import::file_import_perf_report(path);
    if (!report) return util::fail(report.error());
    return print(import_line(*report));
}

}  // namespace perf
