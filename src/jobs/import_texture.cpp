// The shared native texture handle: its construction and the free action on the last drop.
#include "jobs/import_texture.hpp"

namespace jobs::import {

// Ties a registered texture's lifetime to a shared handle: the factory wraps the new object in a
// shared_ptr, and the destructor passes the texture id to the free action.
NativeTextureHandle::NativeTextureHandle(std::uint64_t texture_id, std::uint32_t width, std::uint32_t height,
                                         std::optional<std::uint64_t> view, FreeAction free_action)
    : texture_id_(texture_id), width_(width), height_(height), view_(view), free_action_(std::move(free_action)) {}

std::shared_ptr<const NativeTextureHandle> NativeTextureHandle::from_registered_texture(
    std::uint64_t texture_id, std::uint32_t width, std::uint32_t height, std::optional<std::uint64_t> view,
    FreeAction free_action) {
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<const NativeTextureHandle>(
        new NativeTextureHandle(texture_id, width, height, view, std::move(free_action)));
}

NativeTextureHandle::~NativeTextureHandle() {
    // Calling an empty std::function would throw out of a destructor and end the process.
    if (free_action_) free_action_(texture_id_);
}

}  // namespace jobs::import
