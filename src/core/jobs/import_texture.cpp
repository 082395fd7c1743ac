// The shared native texture handle (its construction and release on the last drop) and the preview texture
// that an import job builds.
#include "jobs/import_texture.hpp"

#include "platform/texture_queue.hpp"

namespace jobs::import {

NativeTextureHandle::NativeTextureHandle(std::uint64_t texture_id, std::uint32_t width, std::uint32_t height,
                                         std::optional<std::uint64_t> view, FreeAction free_action,
                                         std::shared_ptr<platform::texture_queue::TextureQueue> queue)
    : texture_id_(texture_id),
      width_(width),
      height_(height),
      view_(view.value_or(kNoView)),
      free_action_(std::move(free_action)),
      queue_(std::move(queue)) {}

std::shared_ptr<const NativeTextureHandle> NativeTextureHandle::from_registered_texture(
    std::uint64_t texture_id, std::uint32_t width, std::uint32_t height, std::optional<std::uint64_t> view,
    FreeAction free_action) {
    return std::shared_ptr<const NativeTextureHandle>(
        new NativeTextureHandle(texture_id, width, height, view, std::move(free_action), nullptr));
}

NativeTextureHandle::~NativeTextureHandle() {
    if (queue_) {
        queue_->release(*this);
    } else if (free_action_) {
        free_action_(texture_id());
    }
}

util::Result<ImportedPreviewTexture> build_preview_texture(
    const std::shared_ptr<platform::texture_queue::TextureQueue>& render_state, SharedPixels pixels,
    std::uint32_t width, std::uint32_t height) {
    if (!render_state) return ImportedPreviewTexture{ImportedPreviewTexture::NoGpuTexture{}};
    // width × height × 4 can pass 2^64 for 32-bit sides, so compare in pixels rather than bytes.
    const std::size_t length = pixels ? pixels->size() : 0;
    if (length % 4 != 0 || length / 4 != std::uint64_t{width} * height) {
        return util::fail("preview pixel buffer did not match preview dimensions");
    }
    return ImportedPreviewTexture{
        ImportedPreviewTexture::Native{render_state->queue_upload(std::move(pixels), width, height)}};
}

}  // namespace jobs::import
