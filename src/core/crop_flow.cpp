// The crop flow on the UI thread: the pending preview cut from cached pixels, the integration of the worker's
// result and the crop undo. The crop itself (decoding, cutting, storing the PNG) is the import worker's job.
#include "crop_flow.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "canvas/canvas.hpp"
#include "canvas/render_preview.hpp"
#include "image_formats/raster_mime.hpp"
#include "import_items/import_items.hpp"
#include "jobs/import_existing.hpp"
#include "jobs/import_file.hpp"
#include "jobs/import_request.hpp"
#include "storage/db.hpp"
#include "storage/db_cache_tier.hpp"
#include "util/format.hpp"

namespace crop_flow {

namespace {

using canvas::CanvasImage;
using canvas::CanvasTexture;
using canvas::PixelBytes;
namespace geometry = canvas::geometry;

constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

struct PixelSize {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// The size of what the image shows: the GUI texture's, or the stored size of a native or SVG texture.
PixelSize texture_pixel_size(const CanvasTexture& texture) {
    if (const auto* gui = std::get_if<CanvasTexture::Gui>(&texture.value)) {
        return {gui->texture.width(), gui->texture.height()};
    }
    if (const auto* native = std::get_if<CanvasTexture::Native>(&texture.value)) {
        if (!native->handle) return {};
        return {native->handle->width(), native->handle->height()};
    }
    const auto& svg = std::get<CanvasTexture::Svg>(texture.value);
    return {svg.width, svg.height};
}

// The pixels behind an image's texture: those kept in memory (GUI textures, crop results), else its tier's pixels
// fitted to the texture bound, which gives back what was uploaded.
util::Result<canvas::SharedPixels> shown_preview_pixels(const canvas::CanvasState& canvas, const CanvasImage& image,
                                                        const TierPixelSource& tiers) {
    const std::int64_t asset_id = image.asset_id();
    if (canvas::SharedPixels cached = canvas.cached_preview_pixels(asset_id)) return cached;
    if (!tiers.library) return util::fail(util::format("missing cached pixels for asset {}", asset_id));
    // A new import's working tier file is written after its batch lands; one missing yet is written now.
    auto decoded = jobs::import::load_cache_tier(
        *tiers.library, image.record.asset, storage::db::cache_tier_max_side(tiers.canvas_image_max_side, image.tier),
        image.tier, storage::db::cache_tier_max_side(tiers.canvas_image_max_side, 1));
    if (!decoded) return util::fail(util::format("missing cached pixels for asset {}", asset_id));
    auto fitted = jobs::import::fit_preview({std::move(decoded->rgba), decoded->width, decoded->height},
                                            static_cast<std::size_t>(tiers.max_texture_side));
    if (!fitted) return util::fail(std::move(fitted.error()));
    return std::make_shared<const PixelBytes>(std::move(fitted->rgba));
}

struct PixelSpan {
    std::uint64_t first = 0;
    std::uint64_t end = 0;  // exclusive, always above first
};

// One axis of the crop (start, length in original pixels) mapped onto a preview of `preview` pixels, in
// integers: products fit 64 bits since both factors are below 2^32, and the end saturates at 2^32 − 1.
PixelSpan map_onto_preview(std::uint32_t start, std::uint32_t length, std::uint64_t preview, std::uint32_t original) {
    const std::uint64_t end_in_original = std::min<std::uint64_t>(std::uint64_t{start} + length, kMaxU32);
    const std::uint64_t first = std::min(preview - 1, std::uint64_t{start} * preview / original);
    const std::uint64_t product = end_in_original * preview;
    std::uint64_t end = std::min(preview, product / original + (product % original != 0 ? 1 : 0));
    if (end <= first) end = first + 1;
    return {first, end};
}

// Steps of queueing after the placement went on the crop-pending list; any failure is the caller's to undo.
util::Status show_pending_crop(canvas::render::TextureFactory& textures, canvas::CanvasState& canvas,
                               const canvas::CropRequest& request, const TierPixelSource& tiers) {
    const std::int64_t id = request.item_id;
    CanvasImage* image = canvas.find_image(id);
    if (!image) return util::fail(util::format("missing canvas item {}", id));
    auto shown = shown_preview_pixels(canvas, *image, tiers);
    if (!shown) return util::fail(std::move(shown.error()));
    const PixelBytes& pixels = **shown;
    canvas.keep_pending_crop_preview(id, *image, *shown);

    const PixelSize preview = texture_pixel_size(image->texture);
    const std::uint32_t original_width = request.asset.width;
    const std::uint32_t original_height = request.asset.height;
    if (preview.width == 0 || preview.height == 0 || original_width == 0 || original_height == 0) {
        return util::fail("cannot crop zero-sized preview");
    }
    if (preview.width > kMaxU32 || preview.height > kMaxU32 ||
        pixels.size() != preview.width * preview.height * 4) {
        return util::fail("cached preview pixels did not match preview dimensions");
    }

    const PixelSpan columns = map_onto_preview(request.x, request.width, preview.width, original_width);
    const PixelSpan rows = map_onto_preview(request.y, request.height, preview.height, original_height);
    const std::uint64_t cut_width = columns.end - columns.first;
    const std::uint64_t cut_height = rows.end - rows.first;
    PixelBytes cut(cut_width * cut_height * 4);
    for (std::uint64_t row = 0; row < cut_height; ++row) {
        const auto from = pixels.begin() + static_cast<std::ptrdiff_t>(((rows.first + row) * preview.width +
                                                                        columns.first) * 4);
        std::copy(from, from + static_cast<std::ptrdiff_t>(cut_width * 4),
                  cut.begin() + static_cast<std::ptrdiff_t>(row * cut_width * 4));
    }
    auto texture = canvas::render::canvas_texture_from_preview(
        textures, util::format("asset-{}-item-{}-pending-crop", request.asset.id, id), cut,
        static_cast<std::uint32_t>(cut_width), static_cast<std::uint32_t>(cut_height),
        jobs::import::ImportedPreviewTexture{jobs::import::ImportedPreviewTexture::NoGpuTexture{}});
    if (!texture) return util::fail(std::move(texture.error()));

    // Scale and rotation stay, so the cropped part keeps its size and, unrotated, its place on the screen.
    const float scale = geometry::maximum(image->record.item.scale, 0.01f);
    image->record.asset = request.asset;
    image->record.asset.width = request.width;
    image->record.asset.height = request.height;
    image->record.item.x += request.center_offset_x * scale;
    image->record.item.y += request.center_offset_y * scale;
    image->texture = std::move(*texture);
    image->tier = 1;
    image->animation.reset();
    return {};
}

}  // namespace

util::Result<bool> CropFlow::enqueue_pending_requests(canvas::render::TextureFactory& textures,
                                                      canvas::CanvasState& canvas,
                                                      jobs::import::ImportRequestSink* worker,
                                                      std::uint64_t max_texture_side,
                                                      std::uint32_t canvas_image_max_side,
                                                      const storage::db::Library* library) {
    if (!worker) return false;  // the request waits in its slot
    auto taken = std::exchange(canvas.interaction.pending_crop_request, std::nullopt);
    if (!taken) return false;
    const std::int64_t id = taken->item_id;
    auto& pending = canvas.interaction.crop_pending_ids;
    if (std::find(pending.begin(), pending.end(), id) == pending.end()) pending.push_back(id);

    util::Status queued =
        show_pending_crop(textures, canvas, *taken, TierPixelSource{library, max_texture_side, canvas_image_max_side});
    if (queued) queued = worker->enqueue(jobs::import::CropImportRequest{std::move(*taken), max_texture_side,
                                                                         canvas_image_max_side});
    if (!queued) {
        canvas.clear_crop_pending(id);
        return util::fail(std::move(queued.error()));
    }
    return true;
}

util::Result<CropIntegration> CropFlow::integrate_cropped_result(canvas::render::TextureFactory& textures,
                                                                 canvas::CanvasState& canvas,
                                                                 const storage::db::Library* library,
                                                                 jobs::import::CroppedCanvasItem&& cropped,
                                                                 bool semantic_search_enabled,
                                                                 const TierPixelSource& tiers) {
    const std::int64_t id = cropped.item_id;
    // Before the library write the new file belongs to nobody. The guarded removal deletes it only inside the
    // originals folder (without a library there is no folder to trust, and no worker could have written it).
    const auto fail_unlinked = [&](std::string message) -> util::Result<CropIntegration> {
        if (library) (void)library->remove_stored_original(cropped.stored_path);
        canvas.clear_crop_pending(id);
        return util::fail(std::move(message));
    };

    // The source is the image from before the crop: the one kept aside while the crop was pending, else the
    // one on the canvas.
    const CanvasImage* source = nullptr;
    canvas::SharedPixels source_pixels;
    if (const canvas::PendingCropPreview* kept = canvas.pending_crop_preview(id)) {
        source = &kept->original_image;
        source_pixels = kept->original_preview_pixels;
    } else {
        source = canvas.find_image(id);
        if (!source) return fail_unlinked(util::format("missing canvas item {}", id));
        auto shown = shown_preview_pixels(canvas, *source, TierPixelSource{library, tiers.max_texture_side,
                                                                           tiers.canvas_image_max_side});
        if (!shown) return fail_unlinked(std::move(shown.error()));
        source_pixels = std::move(*shown);
    }
    const PixelSize previous_size = texture_pixel_size(source->texture);
    CropUndoEntry undo{source->record, std::move(source_pixels), 0,
                       static_cast<std::uint32_t>(std::min(previous_size.width, kMaxU32)),
                       static_cast<std::uint32_t>(std::min(previous_size.height, kMaxU32))};
    if (!library) return fail_unlinked("Storage unavailable");

    // Where the pending preview was drawn.
    const float scale = geometry::maximum(undo.previous_item.item.scale, 0.01f);
    const float x = undo.previous_item.item.x + cropped.center_offset_x * scale;
    const float y = undo.previous_item.item.y + cropped.center_offset_y * scale;
    auto asset = library->create_asset_and_relink_board_item(id, cropped.stored_path, "image/png",
                                                              cropped.cropped_width, cropped.cropped_height, x, y,
                                                              cropped.file_size);
    if (!asset) return fail_unlinked(std::move(asset.error()));

    if (!canvas.find_image(id)) {
        // The image left the canvas (removed, or its board left) while the crop ran. The library keeps the relink;
        // the image kept aside goes too, so that a later crop of this placement starts from what is shown then.
        canvas.clear_crop_pending(id);
        return util::fail(util::format("missing canvas item {}", id));
    }
    // A refused upload still shows the relinked placement (with an empty texture): canvas and library agree.
    const util::Status shown = canvas.replace_image_asset(textures, id, *asset, {x, y}, std::move(cropped));
    const data::board_item::BoardItemWithAsset relinked = *canvas.record_for_item_id(id);

    undo.cropped_asset_id = asset->id;
    if (undo_stack.size() >= kMaxUndoEntries) {
        undo_stack.erase(undo_stack.begin(), undo_stack.end() - (kMaxUndoEntries - 1));
    }
    undo_stack.push_back(std::move(undo));
    canvas.clear_crop_pending(id);  // only the crop-pending list is left to clear
    if (!shown) return util::fail(std::move(shown.error()));

    CropIntegration integration{relinked, std::nullopt};
    if (semantic_search_enabled && residency::asset_mime_type_supports_raster_derivatives(asset->mime_type)) {
        integration.index_request = IndexRequest{asset->id, asset->original_path};
    }
    return integration;
}

util::Result<bool> CropFlow::undo_last_crop(canvas::render::TextureFactory& textures, canvas::CanvasState& canvas,
                                            const storage::db::Library* library, std::int64_t active_board_id) {
    if (!library) return util::fail("Storage unavailable");
    if (undo_stack.empty()) return false;

    CropUndoEntry entry = std::move(undo_stack.back());
    undo_stack.pop_back();
    auto removed_path =
        library->restore_board_item_and_maybe_remove_asset(entry.previous_item.item, entry.cropped_asset_id);
    if (!removed_path) {
        undo_stack.push_back(std::move(entry));
        return util::fail(std::move(removed_path.error()));
    }
    if (*removed_path) {
        // The path comes from the database; the guarded removal leaves anything outside the originals folder
        // alone. Each clean-up step's failure is ignored: the asset row is already gone.
        (void)library->remove_stored_original(**removed_path);
        (void)library->remove_asset_canvas_caches(entry.cropped_asset_id);
        canvas.drop_preview_pixels(entry.cropped_asset_id);
    }

    jobs::import::LoadedCanvasItem restored;
    restored.record = std::move(entry.previous_item);
    restored.pixels = std::move(entry.previous_preview_pixels);
    restored.content = jobs::import::ImportedPreviewTexture{jobs::import::ImportedPreviewTexture::NoGpuTexture{}};
    restored.width = entry.previous_preview_width;
    restored.height = entry.previous_preview_height;
    restored.tier = 1;
    restored.board_id = active_board_id;
    if (auto added = canvas.add_loaded_item(textures, std::move(restored)); !added) {
        return util::fail(std::move(added.error()));
    }
    return true;
}

}  // namespace crop_flow
