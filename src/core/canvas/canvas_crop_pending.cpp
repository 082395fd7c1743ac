// The end of a placement's pending crop: the original image back in place of the cropped preview.
#include <algorithm>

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

}  // namespace canvas
