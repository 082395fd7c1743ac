// The start-up trace's loads.
#include "perf/startup_trace.hpp"

#include <chrono>
#include <optional>
#include <variant>

#include "jobs/import_existing.hpp"
#include "jobs/import_load_order.hpp"
#include "perf/perf_fixtures.hpp"

namespace jobs::import {

namespace {

using Clock = std::chrono::steady_clock;

// Loads a board's placements one after another and notes for each where its pixels came from and
// how long it took. startup_trace reads and sorts the records, this function wraps each in a
// request, and entry_of turns the loaded item into a report entry. The loads share one starting
// instant, so startup_ms accumulates along the list. Any failure drops the entries gathered so far
// and returns only the message.
LoadExistingRequest overview_load(const data::board_item::BoardItemWithAsset& record, std::uint32_t max_side) {
    LoadExistingRequest request;
    request.record = record;
    request.canvas_image_max_side = max_side;
    request.tier = 0;
    // A start instant makes the job record its timings.
    const auto now = Clock::now();
    request.trace.queued_at = now;
    request.trace.started_at = now;
    return request;
}

// An SVG drawing has no cache tier: its load reads the original and carries no raster diagnostics. Its line
// names the original, its bytes and its parsed size; it is never backfilled.
std::optional<ExistingLoadDiagnostics> svg_diagnostics(const LoadedCanvasItem& item) {
    const auto* svg = std::get_if<canvas::render::ImportedPreviewTexture::Svg>(&item.content.value);
    if (!svg) return std::nullopt;
    // Missing bytes count as size 0. The source size is taken from the item itself, so an SVG's
    // source and preview dimensions come out equal.
    return ExistingLoadDiagnostics{item.record.asset.original_path, svg->bytes ? svg->bytes->size() : 0, item.width,
                                   item.height, ExistingLoadSourceKind::Original, false};
}

util::Result<StartupTraceEntry> entry_of(const LoadedCanvasItem& item, Clock::duration since_start) {
    // The load's own diagnostics win; the SVG substitute is tried only when there are none. An
    // item with neither is an error, not an entry with blanks.
    const auto found = item.load_diagnostics ? item.load_diagnostics : svg_diagnostics(item);
    if (!found) return util::fail("missing existing-load diagnostics");
    // overview_load set this instant. If it did not come back, the zero durations would pass for
    // real measurements.
    if (!item.trace.started_at) return util::fail("missing existing-load trace");
    const ExistingLoadDiagnostics& diagnostics = *found;
    StartupTraceEntry entry;
    // Cumulative, unlike the durations below: loads of 30 ms and 20 ms give about 30 and then 50.
    entry.startup_ms = milliseconds(since_start);
    entry.item_id = item.record.item.id;
    entry.asset_id = item.record.asset.id;
    entry.file = item.record.asset.filename;
    entry.source_kind = diagnostics.source_kind;
    entry.source_bytes = diagnostics.file_size;
    entry.backfilled_cache = diagnostics.tier_written;
    entry.source_width = diagnostics.width;
    entry.source_height = diagnostics.height;
    entry.preview_width = item.width;
    entry.preview_height = item.height;
    entry.decode_ms = milliseconds(item.trace.decode);
    entry.preview_ms = milliseconds(item.trace.preview);
    entry.worker_ms = milliseconds(item.trace.total);
    entry.source = diagnostics.path;
    return entry;
}

}  // namespace

util::Result<std::vector<StartupTraceEntry>> startup_trace(const storage::db::Library& library,
                                                           const canvas::geometry::Rect& view,
                                                           std::uint32_t max_side) {
    auto records = library.load_board_items();
    if (!records) return util::fail(records.error());
    sort_records_by_load_order(*records, view);

    // Started after reading and sorting, so neither counts towards startup_ms.
    const auto started = Clock::now();
    std::vector<StartupTraceEntry> entries;
    for (const auto& record : *records) {
        ImportResult result = load_existing(library, overview_load(record, max_side), nullptr);
        if (auto* failed = std::get_if<ImportResult::Failed>(&result.value)) return util::fail(failed->message);
        auto* loaded = std::get_if<ImportResult::Loaded>(&result.value);
        // A result that is neither failed nor loaded adds no entry, so the list can be shorter
        // than the board.
        if (loaded == nullptr) continue;
        // The clock is read before entry_of runs, so building an entry is not charged to its own
        // load.
        auto entry = entry_of(loaded->item, Clock::now() - started);
        if (!entry) return util::fail(entry.error());
        entries.push_back(std::move(*entry));
    }
    return entries;
}

}  // namespace jobs::import
