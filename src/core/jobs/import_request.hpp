// The requests that go into the import worker (one variant per job) with their timing trace, and the interface
// that producers put them through. Plain values, built on the producing thread and moved to an import thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "canvas/geometry.hpp"
#include "canvas/gestures.hpp"
#include "canvas/render_svg.hpp"
#include "data/board_item.hpp"
#include "import_items/import_trace.hpp"
#include "util/result.hpp"

namespace jobs::import {

// Where and how an interactive import lands: shared by the file, clipboard image and URL requests.
struct ImportPlacementContext {
    std::int64_t board_id = 0;
    std::uint64_t request_id = 0;             // the import intake's id; its canvas placeholder carries it too
    canvas::geometry::Point preferred_center;  // used when there is no anchor or the anchor's spot is taken
    canvas::geometry::Rect viewport;           // the world rectangle the window shows
    // The centre reserved for the import's placeholder at the drop or paste; the job keeps it when the stored
    // board leaves that spot free. None when nothing was reserved (a file whose size could not be read).
    std::optional<canvas::geometry::Point> anchor;
    std::size_t max_texture_side = 0;          // bounds the preview
    std::uint32_t canvas_image_max_side = 2000;  // side of the "working" cache tier
    float target_canvas_area = 90000.0f;
    float gap = 24.0f;
    bool auto_image_scaling = true;
    // Leave the "working" cache tier file to a backfill after the batch has landed (the window's imports): its
    // encoding is the largest step of a job, and a batch of photos lands faster without it.
    bool working_tier_later = false;
    ImportTrace trace;
};

// A file dropped or pasted by path.
struct FileImportRequest {
    std::filesystem::path path;
    ImportPlacementContext placement;
};

// An image read from the clipboard: RGBA8, rows top to bottom.
struct ClipboardImageImportRequest {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ImportPlacementContext placement;
};

// An image URL dragged or pasted in.
struct UrlImportRequest {
    std::string url;
    ImportPlacementContext placement;
};

// Cut a rectangle out of a stored original; served by the interactive lane.
struct CropImportRequest {
    canvas::CropRequest crop;
    std::uint64_t max_texture_side = 0;
    std::uint32_t canvas_image_max_side = 2000;
};

// A placement already on a board, loaded at one cache tier. Visible loads and background loads wait in
// different deques.
struct LoadExistingRequest {
    std::optional<std::uint64_t> request_id;
    data::board_item::BoardItemWithAsset record;
    std::int64_t board_id = 0;
    std::size_t max_texture_side = 0;
    std::uint32_t canvas_image_max_side = 2000;
    std::uint8_t tier = 1;  // 0 overview, 1 working, 2 detail
    bool background = false;
    ImportTrace trace;
};

// Write a missing cache tier of an asset.
struct BackfillCacheTierRequest {
    data::board_item::BoardItemWithAsset record;
    std::uint32_t canvas_image_max_side = 2000;
    std::uint8_t tier = 0;
};

// Rasterise an SVG image at the size the canvas draws it; served by the interactive lane, so that the drawing
// never holds up the window's thread.
struct SvgRasterRequest {
    canvas::render::SvgRasterJob job;
};

using ImportRequest = std::variant<FileImportRequest, ClipboardImageImportRequest, UrlImportRequest, CropImportRequest,
                                   LoadExistingRequest, BackfillCacheTierRequest, SvgRasterRequest>;

class ImportRequestSink {
public:
    virtual ~ImportRequestSink() = default;

    // Takes the request over; fails with "import worker is shutting down" once the worker is stopping,
    // and the request is dropped.
    virtual util::Status enqueue(ImportRequest request) = 0;
};

}  // namespace jobs::import
