// The canvas's GUI textures on OpenGL: made and rewritten on the GL thread, released through the texture queue's
// deletion list so that the name is deleted at the GL thread's next drain, never in a handle's destructor.
// Part of the GUI library; create and update with the window's GL context current.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "canvas/render_texture.hpp"
#include "platform/texture_queue.hpp"

namespace platform::gl_texture_factory {

class GlTextureFactory final : public canvas::render::TextureFactory {
public:
    // `deletions` is the queue the frame loop drains; `max_texture_side` is GL_MAX_TEXTURE_SIZE.
    GlTextureFactory(std::shared_ptr<texture_queue::TextureQueue> deletions, std::uint32_t max_texture_side);

protected:
    // Refuses a side above the largest texture side before any GL call:
    // "cannot upload texture {}: {}x{} pixels exceed the largest texture side {}".
    util::Result<std::uint64_t> create_texture(const std::string& name, std::uint32_t width, std::uint32_t height,
                                               std::span<const std::uint8_t> rgba,
                                               const canvas::render::TextureOptions& options) override;
    // The texture keeps its size: pixels of another size are refused ("cannot update texture {}: ...").
    util::Status write_texture(std::uint64_t id, std::uint32_t width, std::uint32_t height,
                               std::span<const std::uint8_t> rgba) override;
    void release_texture(std::uint64_t id) override;

private:
    std::shared_ptr<texture_queue::TextureQueue> deletions_;
    std::uint32_t max_texture_side_;
};

}  // namespace platform::gl_texture_factory
