// The file import job: one dropped file becomes a stored original, an asset with its placement on a board, the
// "working" cache tier and a preview for the canvas. SVG files are kept as bytes for the canvas's own SVG
// rasteriser; everything else goes through the image decoders. Runs on an import thread (or a report's thread).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "image_formats/image_formats.hpp"
#include "import_items/import_items.hpp"
#include "jobs/import_request.hpp"
#include "jobs/import_result.hpp"
#include "storage/db.hpp"
#include "util/result.hpp"

namespace platform::texture_queue {
class TextureQueue;
}

namespace jobs::import {

// A file above this size is refused before a byte of it is read: no image the decoders accept is larger, and a
// video dropped by mistake would otherwise be read whole on several threads at once.
inline constexpr std::uint64_t kImportFileSizeLimit = image_formats::kDecodeMemoryLimit;

// An SVG file's bytes (shared and immutable once parsed) and its size in whole pixels, each side at least 1.
struct SvgDocument {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
};

// Parses with librsvg from memory, with no base file, so the document can never pull in other files. Size at 96
// DPI: the document's own width and height, else its viewBox's, else 100 × 100; each side rounded half away from
// zero and at least 1. Failure: "failed to parse SVG: {librsvg's message}".
util::Result<SvgDocument> parse_svg_document(std::vector<std::uint8_t> bytes);
// Reads the whole file, then parses it. Failure to read: "failed to open SVG: {the system's text}".
util::Result<SvgDocument> read_svg_document(const std::filesystem::path& path);

// A document side in whole pixels: rounded half away from zero, at least 1, at most the largest 32-bit value.
std::uint32_t svg_side_pixels(double side);

// SipHash-1-3 with keys 0 and 0 over the stored path's bytes: one stored file, one key, so the canvas caches one
// raster per stored SVG.
std::uint64_t stable_svg_uri_key(const std::filesystem::path& stored_path);
// "bytes://asset-svg-{key}.svg" of a stored SVG.
std::string svg_uri(const std::filesystem::path& stored_path);

// True when the MIME type, cut at its first ";" and trimmed, is "image/svg+xml" in any ASCII case.
bool original_mime_type_is_svg(std::string_view mime_type);
// True when the file name's extension is "svg" in any ASCII case (not "svgz").
bool import_path_is_svg(const std::filesystem::path& path);

// The side that bounds a preview both by the GPU's largest texture side and by `side`; a texture side of 0 means
// the GPU's bound is unknown and only `side` counts.
std::size_t texture_side_bound(std::size_t max_texture_side, std::size_t side);

// The image itself when it already fits within `max_side`, moved rather than copied; else a shrunk copy.
util::Result<image_formats::PreviewImage> fit_preview(image_formats::PreviewImage image, std::size_t max_side);

// The size a new image takes on the board: scaled down (never up) so its area comes near the target area.
struct ImportSizing {
    float scale = 1.0f;  // stored with the placement as is
    float width = 0.0f;  // the placement's size, with the scale floored at 0.01 so a huge image still gets room
    float height = 0.0f;
};
ImportSizing import_sizing(std::uint32_t source_width, std::uint32_t source_height, float target_canvas_area,
                           bool auto_image_scaling);

// Imports `request.path` onto `request.placement.board_id`. The result carries `request_id`, the trace filled in
// (only when its start instant is set), tier 1 and the kind File. A failure is a message (an exception becomes one
// too); nothing done before it is undone (the stored original, and the asset once persisted, stay). An SVG that
// cannot be rasterised is refused before it is stored; `stop` gives that raster up (the worker is closing).
util::Result<LoadedCanvasItem> import_path_sync_traced(
    const storage::db::Library& library, FileImportRequest request, std::optional<std::uint64_t> request_id,
    const std::shared_ptr<platform::texture_queue::TextureQueue>& render_state, std::stop_token stop = {});

// The worker's file job: `Loaded`, or `Failed` labelled with the path; an exception becomes `Failed` too.
ImportResult import_path(const storage::db::Library& library, const FileImportRequest& request,
                         const std::shared_ptr<platform::texture_queue::TextureQueue>& render_state,
                         std::stop_token stop = {});

}  // namespace jobs::import
