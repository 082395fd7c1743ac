// Cropping an image in place, around the import worker's crop job: queueing the marquee's request with an
// immediate preview cut from pixels in memory, integrating the finished crop (new asset, relinked placement,
// new texture) and the crop-only undo. Owned by the application state beside the canvas; main (UI) thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "canvas/image.hpp"
#include "data/board_item.hpp"
#include "util/result.hpp"

namespace canvas {
class CanvasState;
}
namespace canvas::render {
class TextureFactory;
}
namespace jobs::import {
class ImportRequestSink;
struct CroppedCanvasItem;
}  // namespace jobs::import
namespace storage::db {
struct Library;
}

namespace crop_flow {

// What one undo puts back: the placement and asset before the crop, with the preview it showed.
struct CropUndoEntry {
    data::board_item::BoardItemWithAsset previous_item;
    canvas::SharedPixels previous_preview_pixels;  // RGBA, previous_preview_width × previous_preview_height × 4
    std::int64_t cropped_asset_id = 0;
    std::uint32_t previous_preview_width = 0;
    std::uint32_t previous_preview_height = 0;
};

// The new asset for the semantic index.
struct IndexRequest {
    std::int64_t asset_id = 0;
    std::filesystem::path original_path;

    bool operator==(const IndexRequest&) const = default;
};

struct CropIntegration {
    data::board_item::BoardItemWithAsset record;  // the placement at its new position with the new asset
    std::optional<IndexRequest> index_request;   // only with semantic search on, for raster images
};

// Where the crop flow finds the pixels of an image shown through a native texture, which keeps no copy in memory
// after its upload: the image's tier file in the library, fitted to the texture bound as the load did.
struct TierPixelSource {
    const storage::db::Library* library = nullptr;  // none: only pixels kept in memory are used
    std::uint64_t max_texture_side = 0;
    std::uint32_t canvas_image_max_side = 2000;
};

class CropFlow {
public:
    static constexpr std::size_t kMaxUndoEntries = 32;

    // Oldest first, never longer than kMaxUndoEntries. Not stored; emptied when another board becomes active.
    std::vector<CropUndoEntry> undo_stack;

    // Hands the canvas's pending crop request to the worker and shows the cropped part at once. False when no
    // worker is given (the request waits) or nothing is pending; true once a job was queued. A failure puts the
    // original image back.
    util::Result<bool> enqueue_pending_requests(canvas::render::TextureFactory& textures, canvas::CanvasState& canvas,
                                                jobs::import::ImportRequestSink* worker,
                                                std::uint64_t max_texture_side,
                                                std::uint32_t canvas_image_max_side,
                                                const storage::db::Library* library = nullptr);

    // Stores a finished crop as a new asset, relinks the placement and swaps the texture; pushes an undo entry.
    // Failures before the library write delete the new file (inside the originals folder only) and end the
    // pending state.
    util::Result<CropIntegration> integrate_cropped_result(canvas::render::TextureFactory& textures,
                                                           canvas::CanvasState& canvas,
                                                           const storage::db::Library* library,
                                                           jobs::import::CroppedCanvasItem&& cropped,
                                                           bool semantic_search_enabled,
                                                           const TierPixelSource& tiers = {});

    // Puts the newest crop's previous asset and position back. False when there is nothing to undo; a library
    // failure keeps the entry on the stack.
    util::Result<bool> undo_last_crop(canvas::render::TextureFactory& textures, canvas::CanvasState& canvas,
                                      const storage::db::Library* library, std::int64_t active_board_id);

    void clear_undo_stack() { undo_stack.clear(); }
};

}  // namespace crop_flow
