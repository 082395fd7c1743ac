// The clipboard-image import of the import benchmarks.
#include "jobs/perf_clipboard_import.hpp"

#include <filesystem>
#include <system_error>

#include "jobs/import_file.hpp"
#include "jobs/import_job_clock.hpp"
#include "jobs/import_layout.hpp"
#include "jobs/import_runner.hpp"
#include "jobs/import_texture.hpp"
#include "storage/db_cache_tier.hpp"
#include "util/format.hpp"

namespace jobs::import::perf_clipboard {

namespace fs = std::filesystem;

util::Result<LoadedCanvasItem> import_clipboard_image(
    const storage::db::Library& library, ClipboardImageImportRequest request,
    const std::shared_ptr<platform::texture_queue::TextureQueue>& render_state) {
    // A reference into this function's own copy of the request: the times the clock records land
    // in `placement.trace`, which is copied into the item at the end.
    ImportPlacementContext& placement = request.placement;
    ImportJobClock clock(placement.trace);

    const auto store_start = clock.now();
    auto stored = library.store_clipboard_image(request.rgba, request.width, request.height);
    if (!stored) return util::fail(stored.error());
    std::error_code size_error;
    // The overload with an error code does not throw, so an unreadable file becomes an ordinary
    // failed result.
    const auto stored_size = fs::file_size(*stored, size_error);
    if (size_error) return util::fail(util::format("failed to read clipboard image metadata: {}", size_error));
    // Sizing comes first because the placement below needs the item's scaled width and height to
    // find a free centre.
    const ImportSizing sizing =
        import_sizing(request.width, request.height, placement.target_canvas_area, placement.auto_image_scaling);
    auto centre = resolve_import_world(library, placement.board_id, placement.anchor, placement.viewport,
                                       placement.preferred_center, sizing.width, sizing.height, placement.gap);
    if (!centre) return util::fail(centre.error());
    // The record gets the original pixel size with the scale beside it, not the scaled size.
    auto record = library.persist_imported_image_to_board(placement.board_id, *stored, "image/png", request.width,
                                                          request.height, centre->x, centre->y, sizing.scale,
                                                          static_cast<std::uint64_t>(stored_size));
    if (!record) return util::fail(record.error());
    // The `store` time covers writing the original, finding the position and persisting the
    // record.
    clock.record(&ImportTrace::store, store_start);

    const auto preview_start = clock.now();
    const std::uint32_t working_side = storage::db::cache_tier_max_side(placement.canvas_image_max_side, 1);
    // Made from the request's pixels, which are still in memory, so the stored PNG need not be
    // read back and decoded.
    auto cache_image = image_formats::preview_image_from_rgba(request.width, request.height, request.rgba,
                                                              working_side);
    if (!cache_image) return util::fail(cache_image.error());
    (void)library.store_canvas_image_cache_for_tier(record->asset.id, working_side, 1, cache_image->rgba,
                                                    cache_image->width, cache_image->height);
    // This gives `*cache_image` away, so the cache write above has to come first. The preview is
    // fitted to the texture limit separately, so it may be smaller than the cached tier.
    auto preview = fit_preview(std::move(*cache_image), placement.max_texture_side);
    if (!preview) return util::fail(preview.error());

    LoadedCanvasItem item;
    item.request_id = placement.request_id;
    // Moved only after the cache write has used the record's asset id.
    item.record = std::move(*record);
    item.board_id = placement.board_id;
    // The item's size is that of the preview pixels; the original's size is in the record.
    item.width = preview->width;
    item.height = preview->height;
    // Held as shared constant pixels, so the item and the texture step below can use the same
    // buffer without another copy.
    item.pixels = std::make_shared<const image_formats::PixelBytes>(std::move(preview->rgba));
    auto texture = build_preview_texture(render_state, item.pixels, item.width, item.height);
    if (!texture) return util::fail(texture.error());
    item.content = std::move(*texture);
    clock.record(&ImportTrace::preview, preview_start);
    clock.finish();
    // Copied after `finish`, since the item takes a snapshot: times recorded later would not reach
    // it.
    item.trace = placement.trace;
    item.tier = 1;
    item.import_kind = ImportKind::ClipboardImage;
    return item;
}

util::Result<LoadedCanvasItem> import_clipboard_sync(const storage::db::Library& library,
                                                     std::span<const std::uint8_t> rgba,
                                                     const canvas::geometry::Rect& viewport) {
    auto session = library.load_user_session();
    if (!session) return util::fail(session.error());
    ClipboardImageImportRequest request;
    // The size is fixed below, so the caller must pass 1200 × 900 pixels, which at four bytes each
    // is 4,320,000 bytes.
    request.rgba.assign(rgba.begin(), rgba.end());
    request.width = kImageWidth;
    request.height = kImageHeight;
    request.placement.board_id = session->active_board_id;
    request.placement.request_id = 0;
    request.placement.viewport = viewport;
    // The null render state stands for running without a GPU; the call does all its work on the
    // calling thread and returns the finished item.
    return import_clipboard_image(library, std::move(request), nullptr);
}

// Nothing here catches exceptions. When a worker uses this as its runner, the worker's own guard
// turns them into the request's failure.
ImportResult run_import_job_with_clipboard(ImportRequest& request, const ImportJobContext& context) {
    auto* clipboard = std::get_if<ClipboardImageImportRequest>(&request);
    if (clipboard == nullptr) return run_import_job(request, context);
    // Passing `*clipboard` copies the request, pixels included, so `request` is still complete
    // when the failure result is built from it.
    auto item = import_clipboard_image(context.library, *clipboard, context.render_state);
    if (!item) return failure_result(request, std::move(item.error()));
    return {ImportResult::Loaded{std::move(*item)}};
}

}  // namespace jobs::import::perf_clipboard
