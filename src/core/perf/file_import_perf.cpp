// The timed file import of the import report.
#include "perf/file_import_perf.hpp"

#include <chrono>
#include <system_error>

#include "jobs/import_file.hpp"
#include "perf/perf_fixtures.hpp"
#include "storage/db.hpp"
#include "storage/db_cache_tier.hpp"

namespace jobs::import {

namespace {

namespace fs = std::filesystem;

// Runs one real import through `import_path_sync_traced` into a temporary library, then turns the
// returned item and its trace into a report. The steps depend on each other: the folder comes
// first, the library is created in it, and the library's session supplies the board the request is
// placed on. Any step that fails ends the run with its own message.
constexpr std::uint32_t kCanvasImageMaxSide = 2000;

FileImportRequest report_request(const fs::path& path, std::int64_t board_id) {
    FileImportRequest request;
    request.path = path;
    request.placement.board_id = board_id;
    request.placement.viewport = {{-480.0f, -320.0f}, {480.0f, 320.0f}};
    // 90000 is the area of a 300 by 300 square.
    request.placement.target_canvas_area = 90000.0f;
    request.placement.gap = 24.0f;
    request.placement.max_texture_side = 0;
    request.placement.canvas_image_max_side = kCanvasImageMaxSide;
    return request;
}

// The `error_code` overload reports failure without throwing, which lets each caller decide what a
// missing size means.
std::optional<std::uint64_t> size_on_disk(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) return std::nullopt;
    return static_cast<std::uint64_t>(size);
}

}  // namespace

util::Result<FileImportPerfReport> file_import_perf_report(const fs::path& path) {
    auto root = temp_library_root("file-import-perf");
    if (!root) return util::fail(root.error());
    auto library = storage::db::Library::initialize(root->path());
    if (!library) return util::fail(library.error());
    auto session = library->load_user_session();
    if (!session) return util::fail(session.error());

    FileImportRequest request = report_request(path, session->active_board_id);
    const auto started = std::chrono::steady_clock::now();
    // Both trace times get the same instant, as no queue comes before this direct call.
    request.placement.trace.queued_at = started;
    request.placement.trace.started_at = started;
    auto item = import_path_sync_traced(*library, std::move(request), std::nullopt, nullptr);
    const auto total = std::chrono::steady_clock::now() - started;
    if (!item) return util::fail(item.error());
    // The stage times below are read from this trace, so an item whose trace has no start time is
    // refused.
    if (!item->trace.started_at) return util::fail("missing import trace");

    FileImportPerfReport report;
    report.source = path;
    // Read after the clock has stopped, so this file access is not part of the total.
    report.source_bytes = size_on_disk(path).value_or(item->record.asset.file_size);
    report.source_width = item->record.asset.width;
    report.source_height = item->record.asset.height;
    report.preview_width = item->width;
    report.preview_height = item->height;
    // The side limit comes from the same constant the request carried; if the two differed, this
    // could look up another tier than the one the import wrote.
    report.cache_path = library->canvas_image_cache_path_for_tier(
        item->record.asset.id, storage::db::cache_tier_max_side(kCanvasImageMaxSide, 1), 1);
    if (report.cache_path) report.cache_bytes = size_on_disk(*report.cache_path);
    // Measured here around the whole call, while the four figures below come from the trace the
    // import filled in.
    report.total_ms = milliseconds(total);
    report.decode_ms = milliseconds(item->trace.decode);
    report.store_ms = milliseconds(item->trace.store);
    report.preview_ms = milliseconds(item->trace.preview);
    report.worker_ms = milliseconds(item->trace.total);
    return report;
}

}  // namespace jobs::import
