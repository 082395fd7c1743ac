// The clipboard image job: RGBA pixels read from the system clipboard become a stored PNG original placed on the
// board like a dropped file. Runs on an import thread (or a report's thread).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "canvas/geometry.hpp"
#include "import_items/import_items.hpp"
#include "jobs/import_request.hpp"
#include "jobs/import_result.hpp"
#include "storage/db.hpp"
#include "util/result.hpp"

namespace platform::texture_queue {
class TextureQueue;
}

namespace jobs::import {

// The size of the reports' clipboard image.
inline constexpr std::uint32_t kReportClipboardWidth = 1200;
inline constexpr std::uint32_t kReportClipboardHeight = 900;

// Imports the request's pixels onto its board. Result: kind ClipboardImage, tier 1, the request id present. A
// failure is the step's message; nothing stored before it is undone.
util::Result<LoadedCanvasItem> import_clipboard_sync_traced(
    const storage::db::Library& library, ClipboardImageImportRequest request,
    const std::shared_ptr<platform::texture_queue::TextureQueue>& render_state);

// A kReportClipboardWidth × kReportClipboardHeight image onto the session's active board with the default
// settings and no timings (the reports).
util::Result<LoadedCanvasItem> import_clipboard_sync(const storage::db::Library& library,
                                                     std::span<const std::uint8_t> rgba,
                                                     canvas::geometry::Rect viewport);

// The worker's clipboard job: `Loaded`, or `Failed` labelled "clipboard".
ImportResult import_clipboard_image(const storage::db::Library& library, const ClipboardImageImportRequest& request,
                                    const std::shared_ptr<platform::texture_queue::TextureQueue>& render_state);

}  // namespace jobs::import
