// The clipboard job: the pixels are already decoded, so it goes straight to the shared import steps with a PNG
// written from them as the original.
#include "jobs/import_clipboard.hpp"

#include <limits>
#include <utility>

#include "image_formats/import_guard.hpp"
#include "jobs/import_job_clock.hpp"
#include "jobs/import_original.hpp"

namespace jobs::import {

// Takes the request by value, so the closures below can refer to it for the whole call without
// depending on the caller's object.
util::Result<LoadedCanvasItem> import_clipboard_sync_traced(
    const storage::db::Library& library, ClipboardImageImportRequest request,
    const std::shared_ptr<platform::texture_queue::TextureQueue>& render_state) {
    return guard_job(
        [&]() -> util::Result<LoadedCanvasItem> {
            ImportJobClock clock(request.placement.trace);
            image_formats::DecodedImage image;
            // request.rgba is read here and not moved from, because the store callback below needs
            // the same bytes again.
            image.rgba = image_formats::PixelBytes(std::span<const std::uint8_t>(request.rgba));
            image.format_label = "PNG";
            image.mime_type = "image/png";
            image.extension = "png";
            // Clipboard pixels were not scaled on the way in, so the source size and the image
            // size are the same.
            image.width = image.source_width = request.width;
            image.height = image.source_height = request.height;
            // The store step is passed as a callback that refers to library and request, so source
            // must not be used after this call ends.
            const OriginalSource source{
                [&] { return library.store_clipboard_image(request.rgba, request.width, request.height); },
                std::nullopt, ImportKind::ClipboardImage, "clipboard image"};
            return import_decoded_image(library, request.placement, request.placement.request_id, std::move(image),
                                        source, render_state, clock);
        },
        [](std::string message) -> util::Result<LoadedCanvasItem> { return util::fail(std::move(message)); });
}

// The size comes from the constants and not from the span, so rgba has to hold 1200 × 900 pixels
// of four bytes, 4,320,000 bytes in all.
util::Result<LoadedCanvasItem> import_clipboard_sync(const storage::db::Library& library,
                                                     std::span<const std::uint8_t> rgba,
                                                     canvas::geometry::Rect viewport) {
    auto session = library.load_user_session();
    if (!session) return util::fail(session.error());
    ClipboardImageImportRequest request;
    request.rgba.assign(rgba.begin(), rgba.end());
    request.width = kReportClipboardWidth;
    request.height = kReportClipboardHeight;
    request.placement.board_id = session->active_board_id;
    request.placement.viewport = viewport;
    // The largest size_t means the request itself puts no limit on the texture side.
    request.placement.max_texture_side = std::numeric_limits<std::size_t>::max();
    return import_clipboard_sync_traced(library, std::move(request), nullptr);
}

// The const request is copied into the traced import, which leaves this one whole for
// failure_result to build the failure from.
ImportResult import_clipboard_image(const storage::db::Library& library, const ClipboardImageImportRequest& request,
                                    const std::shared_ptr<platform::texture_queue::TextureQueue>& render_state) {
    auto item = import_clipboard_sync_traced(library, request, render_state);
    if (!item) return failure_result(ImportRequest{request}, std::move(item.error()));
    return {ImportResult::Loaded{std::move(*item)}};
}

}  // namespace jobs::import
