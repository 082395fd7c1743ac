// The clipboard-image import as the import benchmarks need it, kept apart from the application's job runner: the
// benchmarks run it directly and through a worker of their own. It stores the pixels as a PNG asset placed on a
// board like a dropped file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "canvas/geometry.hpp"
#include "jobs/import_items.hpp"
#include "jobs/import_request.hpp"
#include "jobs/import_result.hpp"
#include "jobs/import_worker.hpp"
#include "storage/db.hpp"
#include "util/result.hpp"

namespace jobs::import::perf_clipboard {

// The size of the benchmarks' interactive image.
inline constexpr std::uint32_t kImageWidth = 1200;
inline constexpr std::uint32_t kImageHeight = 900;

// Stores the request's pixels as a PNG original, places and persists it, writes its "working" tier (a failed
// write is left to a later load) and builds its preview. Store, preview and total times go into the trace when
// it is timed. Nothing done before a failure is undone.
util::Result<LoadedCanvasItem> import_clipboard_image(
    const storage::db::Library& library, ClipboardImageImportRequest request,
    const std::shared_ptr<platform::texture_queue::TextureQueue>& render_state);

// A 1200 × 900 image onto the session's active board: request id 0, no anchor, centre (0, 0), the default import
// settings, unbounded texture side, no timings and no GPU.
util::Result<LoadedCanvasItem> import_clipboard_sync(const storage::db::Library& library,
                                                     std::span<const std::uint8_t> rgba,
                                                     const canvas::geometry::Rect& viewport);

// The application's runner, with clipboard-image requests served by `import_clipboard_image` (a failure labelled
// "clipboard").
ImportResult run_import_job_with_clipboard(ImportRequest& request, const ImportJobContext& context);

}  // namespace jobs::import::perf_clipboard
