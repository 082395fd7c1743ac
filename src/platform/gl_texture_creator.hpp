// The GL side of the texture queue: creates the queued RGBA8 textures and deletes released names. GL thread only,
// with the window's GL 3.3 context current; part of the GUI library. Not for the canvas's own GUI uploads.
#pragma once

#include <cstdint>
#include <span>

#include "platform/texture_queue.hpp"

namespace platform::gl_texture_creator {

// The label GL debuggers show for import previews.
inline constexpr const char* kImportPreviewLabel = "moodquilt_import_preview";

class GlTextureCreator final : public texture_queue::TextureCreator {
public:
    // Reads once whether the context offers GL_KHR_debug (Mesa does), for the texture labels.
    GlTextureCreator();

    // RGBA8 (not sRGB), one level, linear filtering, clamped to the edge; the GL name, or 0 when `rgba` does not
    // hold width × height × 4 bytes or GL gave no name. The previous 2D binding and unpack state are restored.
    std::uint64_t create_texture(std::uint32_t width, std::uint32_t height,
                                 std::span<const std::uint8_t> rgba) override;
    void delete_texture(std::uint64_t name) override;

private:
    bool debug_labels_ = false;
};

}  // namespace platform::gl_texture_creator
