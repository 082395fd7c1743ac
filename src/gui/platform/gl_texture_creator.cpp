// Creating and deleting the import preview textures with OpenGL.
#include "platform/gl_texture_creator.hpp"

#include <epoxy/gl.h>

namespace platform::gl_texture_creator {

// Creates RGBA8 textures from pixel spans and deletes them by name, leaving the caller's 2D
// binding and unpack state as they were. ScopedTextureUpload saves that state, binds the new
// texture and restores everything when the routine returns. GlTextureCreator passes through the
// shared routine with default sampling and the preview label.
std::uint64_t create_rgba_texture(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba,
                                  const GlSampling& sampling, const char* label) {
    // GL reads width × height × 4 bytes from the pointer whatever the span says.
    if (width == 0 || height == 0 || rgba.size() % 4 != 0 || rgba.size() / 4 != std::uint64_t{width} * height) {
        // Pixel counts are compared because the 64-bit product of two 32-bit sides cannot
        // overflow, while multiplying it by 4 could. A 2 × 2 image needs exactly 16 bytes; 15 or
        // 20 are refused.
        return 0;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0) return 0;
    // Binding also turns the reserved name into a real texture object, which glObjectLabel needs.
    const ScopedTextureUpload upload(name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, sampling.min_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, sampling.mag_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, sampling.wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, sampling.wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // With one level only, a mipmapping minification filter would leave the texture incomplete (black).
    if (!sampling.mipmaps) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, rgba.data());
    if (sampling.mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
    // Asked once, on the first call, with the context current then; later calls reuse the answer.
    static const bool debug_labels = epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_KHR_debug");
    if (label && debug_labels) glObjectLabel(GL_TEXTURE, name, -1, label);
    return name;
}

ScopedTextureUpload::ScopedTextureUpload(unsigned texture) {
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_binding_);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previous_alignment_);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &previous_row_length_);
    glBindTexture(GL_TEXTURE_2D, texture);
    // With an inherited alignment of 8, a row 3 pixels wide (12 bytes) would be read with a stride
    // of 16.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

ScopedTextureUpload::~ScopedTextureUpload() {
    glPixelStorei(GL_UNPACK_ALIGNMENT, previous_alignment_);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, previous_row_length_);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_binding_));
}

std::uint64_t GlTextureCreator::create_texture(std::uint32_t width, std::uint32_t height,
                                               std::span<const std::uint8_t> rgba) {
    return create_rgba_texture(width, height, rgba, GlSampling{}, kImportPreviewLabel);
}

void GlTextureCreator::delete_texture(std::uint64_t name) {
    const auto gl_name = static_cast<GLuint>(name);
    glDeleteTextures(1, &gl_name);
}

}  // namespace platform::gl_texture_creator
