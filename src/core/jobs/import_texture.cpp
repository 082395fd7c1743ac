// The preview texture that an import job builds.
#include "jobs/import_texture.hpp"

#include "platform/texture_queue.hpp"

namespace jobs::import {

util::Result<ImportedPreviewTexture> build_preview_texture(
    const std::shared_ptr<platform::texture_queue::TextureQueue>& render_state, SharedPixels pixels,
    std::uint32_t width, std::uint32_t height) {
    return build_tier_preview_texture(render_state, std::move(pixels), width, height, 1);
}

util::Result<ImportedPreviewTexture> build_tier_preview_texture(
    const std::shared_ptr<platform::texture_queue::TextureQueue>& render_state, SharedPixels pixels,
    std::uint32_t width, std::uint32_t height, std::uint8_t tier) {
    if (!render_state) return ImportedPreviewTexture{ImportedPreviewTexture::NoGpuTexture{}};
    // width × height × 4 can pass 2^64 for 32-bit sides, so compare in pixels rather than bytes.
    const std::size_t length = pixels ? pixels->size() : 0;
    if (length % 4 != 0 || length / 4 != std::uint64_t{width} * height) {
        return util::fail("preview pixel buffer did not match preview dimensions");
    }
    return ImportedPreviewTexture{
        ImportedPreviewTexture::Native{render_state->queue_upload(
            std::move(pixels), width, height,
            tier == 0 ? platform::texture_queue::UploadOrder::First : platform::texture_queue::UploadOrder::Later)}};
}

}  // namespace jobs::import
