// The preview texture of an import job: `build_preview_texture`, which import jobs call to have a preview made
// into a texture.
#pragma once

#include <cstdint>
#include <memory>

#include "import_items/preview_texture.hpp"
#include "util/result.hpp"

namespace jobs::import {

// The preview texture of an import job. Without a render state (no GPU) the none form; pixels that are not
// width × height × 4 bytes fail with "preview pixel buffer did not match preview dimensions"; otherwise the
// upload is queued for the GL thread and the native form returned at once. It never waits for the GL thread:
// a job waiting for a frame could hold up the worker's shutdown join.
util::Result<ImportedPreviewTexture> build_preview_texture(
    const std::shared_ptr<platform::texture_queue::TextureQueue>& render_state, SharedPixels pixels,
    std::uint32_t width, std::uint32_t height);

// `build_preview_texture` for the pixels of a cache tier: an overview (tier 0) is made before the others.
util::Result<ImportedPreviewTexture> build_tier_preview_texture(
    const std::shared_ptr<platform::texture_queue::TextureQueue>& render_state, SharedPixels pixels,
    std::uint32_t width, std::uint32_t height, std::uint8_t tier);

// `build_preview_texture` whose upload is held until the frame that takes the item keeps the texture
// (`TextureQueue::start_held_upload`); dropping the handle before that cancels it.
util::Result<ImportedPreviewTexture> build_held_preview_texture(
    const std::shared_ptr<platform::texture_queue::TextureQueue>& render_state, SharedPixels pixels,
    std::uint32_t width, std::uint32_t height);

// Lets the held upload of a native preview go (nothing for any other preview).
void start_held_preview_upload(const ImportedPreviewTexture& preview);

}  // namespace jobs::import
