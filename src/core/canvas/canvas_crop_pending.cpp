// A placement's pending crop on the canvas: the original image kept aside, and put back in place of the cropped
// preview when the crop ends.
#include <algorithm>
#include <utility>

#include "canvas/canvas.hpp"

namespace canvas {

void CanvasState::clear_crop_pending(std::int64_t id) {
    const auto entry = render.pending_crop_previews.find(id);
    if (entry != render.pending_crop_previews.end()) {
        if (CanvasImage* image = find_image(id)) *image = std::move(entry->second.original_image);
        render.pending_crop_previews.erase(entry);
    }
    std::erase(interaction.crop_pending_ids, id);
}

void CanvasState::keep_pending_crop_preview(std::int64_t id, const CanvasImage& image, SharedPixels pixels) {
    if (render.pending_crop_previews.contains(id)) return;
    render.pending_crop_previews.emplace(id, PendingCropPreview{image, std::move(pixels)});
}

const PendingCropPreview* CanvasState::pending_crop_preview(std::int64_t id) const {
    const auto entry = render.pending_crop_previews.find(id);
    return entry != render.pending_crop_previews.end() ? &entry->second : nullptr;
}

}  // namespace canvas
