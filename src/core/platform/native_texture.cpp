// The shared native texture handle: its construction and its release on the last drop.
#include "platform/native_texture.hpp"

#include "platform/texture_queue.hpp"

namespace canvas::render {

// Builds texture handles and gives their textures back when the last holder lets go. A handle has
// either a queue with an upload number, or no queue and a free action.
NativeTextureHandle::NativeTextureHandle(std::uint64_t texture_id, std::uint32_t width, std::uint32_t height,
                                         std::optional<std::uint64_t> view, FreeAction free_action,
                                         std::shared_ptr<platform::texture_queue::TextureQueue> queue,
                                         std::uint64_t upload_serial)
    : texture_id_(texture_id),
      width_(width),
      height_(height),
      view_(view.value_or(kNoView)),
      free_action_(std::move(free_action)),
      queue_(std::move(queue)),
      upload_serial_(upload_serial) {}

std::shared_ptr<const NativeTextureHandle> NativeTextureHandle::from_registered_texture(
    std::uint64_t texture_id, std::uint32_t width, std::uint32_t height, std::optional<std::uint64_t> view,
    FreeAction free_action) {
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<const NativeTextureHandle>(
        new NativeTextureHandle(texture_id, width, height, view, std::move(free_action), nullptr, 0));
}

NativeTextureHandle::~NativeTextureHandle() {
    if (queue_) {
        // Members are destroyed only after this body, so the queue can still read the handle
        // during the call but must not keep a reference to it.
        queue_->release(*this);
    } else if (free_action_) {
        // Calling an empty std::function would throw, hence the test above.
        free_action_(texture_id());
    }
}

}  // namespace canvas::render
