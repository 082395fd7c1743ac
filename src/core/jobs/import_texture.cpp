// The preview texture that an import job builds.
#include "jobs/import_texture.hpp"

#include "platform/texture_queue.hpp"

namespace jobs::import {

namespace {

using platform::texture_queue::UploadOrder;

// Checks a preview's pixels against its size and queues them for upload, with the order telling
// the queue when their turn comes. The public builders below differ just in the order they pass:
// `First` for tier 0, `Later` for other tiers and plain previews, `Held` for previews that wait. A
// held one needs a later `start_held_preview_upload` to be let go.
util::Result<ImportedPreviewTexture> queue_preview_texture(
    const std::shared_ptr<platform::texture_queue::TextureQueue>& render_state, SharedPixels pixels,
    std::uint32_t width, std::uint32_t height, UploadOrder order) {
    // This comes before the size check, so without a render state a mismatched buffer is not
    // reported.
    if (!render_state) return ImportedPreviewTexture{ImportedPreviewTexture::NoGpuTexture{}};
    // width × height × 4 can pass 2^64 for 32-bit sides, so compare in pixels rather than bytes.
    const std::size_t length = pixels ? pixels->size() : 0;
    // A 3 × 2 preview needs 24 bytes: 24 / 4 = 6 = 3 × 2. With 26 bytes the division also gives 6,
    // which is why the remainder is tested too. A null buffer counts as 0 bytes and so matches
    // only a size with a zero side.
    if (length % 4 != 0 || length / 4 != std::uint64_t{width} * height) {
        return util::fail("preview pixel buffer did not match preview dimensions");
    }
    return ImportedPreviewTexture{
        ImportedPreviewTexture::Native{render_state->queue_upload(std::move(pixels), width, height, order)}};
}

}  // namespace

util::Result<ImportedPreviewTexture> build_preview_texture(
    const std::shared_ptr<platform::texture_queue::TextureQueue>& render_state, SharedPixels pixels,
    std::uint32_t width, std::uint32_t height) {
    // Tier 1 stands for any tier but 0 here: it selects the `Later` order.
    return build_tier_preview_texture(render_state, std::move(pixels), width, height, 1);
}

util::Result<ImportedPreviewTexture> build_tier_preview_texture(
    const std::shared_ptr<platform::texture_queue::TextureQueue>& render_state, SharedPixels pixels,
    std::uint32_t width, std::uint32_t height, std::uint8_t tier) {
    return queue_preview_texture(render_state, std::move(pixels), width, height,
                                 tier == 0 ? UploadOrder::First : UploadOrder::Later);
}

util::Result<ImportedPreviewTexture> build_held_preview_texture(
    const std::shared_ptr<platform::texture_queue::TextureQueue>& render_state, SharedPixels pixels,
    std::uint32_t width, std::uint32_t height) {
    return queue_preview_texture(render_state, std::move(pixels), width, height, UploadOrder::Held);
}

void start_held_preview_upload(const ImportedPreviewTexture& preview) {
    // `get_if` gives null for the form without a texture, and the handle is tested because the
    // next line dereferences it.
    if (const auto* native = std::get_if<ImportedPreviewTexture::Native>(&preview.value); native && native->handle) {
        platform::texture_queue::TextureQueue::start_held_upload(*native->handle);
    }
}

}  // namespace jobs::import
