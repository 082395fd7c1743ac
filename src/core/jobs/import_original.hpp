// The steps every new-image job shares once its source is read: sizing, the place on the board, the stored
// original, the persisted asset and placement, the "working" tier and the preview. The file, URL and clipboard
// jobs differ only in how the original is stored and which size is recorded, given as an `OriginalSource`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>

#include "image_formats/image_formats.hpp"
#include "import_items/import_items.hpp"
#include "jobs/import_file.hpp"
#include "jobs/import_job_clock.hpp"
#include "jobs/import_request.hpp"
#include "storage/db.hpp"
#include "util/result.hpp"

namespace jobs::import {

struct OriginalSource {
    // Writes the original into the library; its message is the job's message unchanged.
    std::function<util::Result<std::filesystem::path>()> store;
    // The size recorded with the asset; none: the stored file's own size, read back after storing.
    std::optional<std::uint64_t> file_size;
    ImportKind kind = ImportKind::File;
    // Names the stored file when reading its size back fails ("failed to read {} metadata: {}").
    std::string_view stored_name = "stored SVG";
};

// The SVG branch: the document is kept as bytes for the canvas's rasteriser, once it has been rasterised at its
// placed size in the helper process; a drawing that cannot be is refused with "cannot rasterize SVG: {}" before
// anything is stored. `stop` gives that raster up.
util::Result<LoadedCanvasItem> import_svg_document(const storage::db::Library& library,
                                                   ImportPlacementContext& placement,
                                                   std::optional<std::uint64_t> request_id, SvgDocument document,
                                                   const OriginalSource& source, ImportJobClock& clock,
                                                   std::stop_token stop);

// The raster branch, from one decode.
util::Result<LoadedCanvasItem> import_decoded_image(
    const storage::db::Library& library, ImportPlacementContext& placement, std::optional<std::uint64_t> request_id,
    image_formats::DecodedImage decoded, const OriginalSource& source,
    const std::shared_ptr<platform::texture_queue::TextureQueue>& render_state, ImportJobClock& clock);

}  // namespace jobs::import
