// The GL side of the texture queue: creates the queued RGBA8 textures and deletes released names, with the one
// texture-making routine that the canvas's GUI textures (platform::gl_texture_factory) use too. GL thread only,
// with the window's GL 3.3 context current; part of the GUI library.
#pragma once

#include <cstdint>
#include <span>

#include "platform/texture_queue.hpp"

namespace platform::gl_texture_creator {

// The label GL debuggers show for import previews.
inline constexpr const char* kImportPreviewLabel = "moodquilt_import_preview";

// How a new texture samples: GL filter enums and the wrap mode of both axes.
struct GlSampling {
    int min_filter = 0x2601;  // GL_LINEAR
    int mag_filter = 0x2601;  // GL_LINEAR
    int wrap = 0x812F;        // GL_CLAMP_TO_EDGE
    bool mipmaps = false;
};

// An RGBA8 texture (not sRGB) of width × height from `rgba`, labelled for GL debuggers when `label` is given and
// the context has GL_KHR_debug; one level unless mipmaps are asked for. Its name, or 0 when `rgba` does not hold
// width × height × 4 bytes or GL gave no name. The previous 2D binding and unpack state are restored.
std::uint64_t create_rgba_texture(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba,
                                  const GlSampling& sampling, const char* label);

// Binds `texture` for an upload with tightly packed rows (alignment 1, no row length) and puts the previous 2D
// binding and unpack state back when it goes.
class ScopedTextureUpload {
public:
    explicit ScopedTextureUpload(unsigned texture);
    ~ScopedTextureUpload();
    ScopedTextureUpload(const ScopedTextureUpload&) = delete;
    ScopedTextureUpload& operator=(const ScopedTextureUpload&) = delete;

private:
    int previous_binding_ = 0;
    int previous_alignment_ = 4;
    int previous_row_length_ = 0;
};

class GlTextureCreator final : public texture_queue::TextureCreator {
public:
    // create_rgba_texture with linear filtering, clamped to the edge, one level, labelled as an import preview.
    std::uint64_t create_texture(std::uint32_t width, std::uint32_t height,
                                 std::span<const std::uint8_t> rgba) override;
    void delete_texture(std::uint64_t name) override;
};

}  // namespace platform::gl_texture_creator
