// The crop job: a rectangle cut out of a stored original becomes a new PNG original with a preview; the crop flow
// on the main thread then creates the asset and relinks the placement. Runs on an interactive import thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "jobs/import_request.hpp"
#include "jobs/import_result.hpp"
#include "jobs/import_texture.hpp"
#include "storage/db.hpp"

namespace platform::texture_queue {
class TextureQueue;
}

namespace jobs::import {

// Longest side of a crop's preview, whatever the settings allow.
inline constexpr std::uint32_t kCropPreviewSideLimit = 1024;

// `Cropped`, or `Failed` with only the placement id and the original's path as label. SVG originals are refused;
// the rectangle is clipped to the decoded image; an empty clipped rectangle fails before anything is stored, and
// any failure after the PNG is written deletes it.
ImportResult crop_item(const storage::db::Library& library, const CropImportRequest& request,
                       const std::shared_ptr<platform::texture_queue::TextureQueue>& render_state);

// The preview's texture step, replaceable so that its failure (and the clean-up after it) can be shown.
using PreviewTextureBuilder = std::function<util::Result<ImportedPreviewTexture>(
    const std::shared_ptr<platform::texture_queue::TextureQueue>&, SharedPixels, std::uint32_t, std::uint32_t)>;
ImportResult crop_item(const storage::db::Library& library, const CropImportRequest& request,
                       const std::shared_ptr<platform::texture_queue::TextureQueue>& render_state,
                       const PreviewTextureBuilder& build_texture);

}  // namespace jobs::import
