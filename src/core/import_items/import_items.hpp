// What an import job hands the frame loop for the canvas: a loaded image ready to join the board, and the
// outcome of a crop. Built on an import thread, moved through the result channel, taken over on the main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "data/board_item.hpp"
#include "image_formats/image_formats.hpp"
#include "import_items/import_trace.hpp"
#include "import_items/preview_texture.hpp"

namespace jobs::import {

// Which road an item came by; selects its timing line in the performance log.
enum class ImportKind : std::uint8_t { LoadExisting = 0, File = 1, ClipboardImage = 2, Url = 3 };

enum class ExistingLoadSourceKind : std::uint8_t { Original = 0, Cache = 1 };

// "Original" or "Cache".
std::string_view as_str(ExistingLoadSourceKind kind);

// How a load of a raster placement found its pixels.
struct ExistingLoadDiagnostics {
    std::filesystem::path path;  // the file that was read
    std::uint64_t file_size = 0;
    std::uint32_t width = 0;  // as read from the file
    std::uint32_t height = 0;
    ExistingLoadSourceKind source_kind = ExistingLoadSourceKind::Original;
    bool tier_written = false;  // the tier file was written during this load
};

// The overview tier of a new import, made beside its working tier from the same pixels, with its texture.
struct OverviewPreview {
    SharedPixels pixels;  // width × height × 4
    ImportedPreviewTexture content;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct LoadedCanvasItem {
    std::optional<std::uint64_t> request_id;  // the import intake's id; absent for most loads
    data::board_item::BoardItemWithAsset record;
    SharedPixels pixels;  // width × height × 4, unpremultiplied, shared with the texture upload; empty for an SVG
    std::optional<image_formats::AnimatedPreview> animation;
    std::optional<ExistingLoadDiagnostics> load_diagnostics;  // loads of raster placements only
    ImportedPreviewTexture content;
    ImportTrace trace;
    std::int64_t board_id = 0;  // the item joins the canvas only while this board is active
    std::uint32_t width = 0;    // of the pixels; for an SVG the parsed document size
    std::uint32_t height = 0;
    std::uint8_t tier = 1;  // cache tier the pixels stand for: 0 overview, 1 working, 2 detail
    ImportKind import_kind = ImportKind::LoadExisting;
    // New still raster imports only: what the canvas shows instead of the working tier when the image lands
    // drawn no larger than its overview. Its upload is cancelled with it when the working tier is kept.
    std::optional<OverviewPreview> overview;
    // The import left its working tier file for the window to have written once its batch has landed.
    bool working_tier_pending = false;
};

struct CroppedCanvasItem {
    std::filesystem::path stored_path;  // the cropped PNG in the originals folder
    SharedPixels preview_pixels;        // shared with the texture upload
    ImportedPreviewTexture content;
    std::int64_t item_id = 0;  // the placement that was cropped
    std::uint64_t file_size = 0;
    float center_offset_x = 0.0f;  // carried unchanged from the crop request
    float center_offset_y = 0.0f;
    std::uint32_t cropped_width = 0;
    std::uint32_t cropped_height = 0;
    std::uint32_t preview_width = 0;
    std::uint32_t preview_height = 0;
    std::uint8_t tier = 0;  // crops report 0, overview
};

}  // namespace jobs::import
