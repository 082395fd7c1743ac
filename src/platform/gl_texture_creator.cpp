// Creating and deleting the import preview textures with OpenGL.
#include "platform/gl_texture_creator.hpp"

#include <epoxy/gl.h>

namespace platform::gl_texture_creator {

// Uploads tightly packed RGBA8 pixels into new GL textures and deletes them by name. Labels need
// glObjectLabel, which GL 4.3 has in core and GL_KHR_debug adds to older contexts; the constructor
// settles that once, so a context must be current before the object is built.
GlTextureCreator::GlTextureCreator()
    : debug_labels_(epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_KHR_debug")) {}

std::uint64_t GlTextureCreator::create_texture(std::uint32_t width, std::uint32_t height,
                                               std::span<const std::uint8_t> rgba) {
    // GL reads width × height × 4 bytes from the pointer whatever the span says.
    if (width == 0 || height == 0 || rgba.size() % 4 != 0 || rgba.size() / 4 != std::uint64_t{width} * height) {
        return 0;
    }
    GLint previous_binding = 0;
    GLint previous_alignment = 4;
    GLint previous_row_length = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_binding);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previous_alignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &previous_row_length);

    GLuint name = 0;
    glGenTextures(1, &name);
    // Returns before any binding or unpack state has changed, so nothing needs restoring.
    if (name == 0) return 0;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // With an inherited alignment of 8, a 3-pixel row of 12 bytes would be read as 16; a leftover
    // row length would also shift the rows.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, rgba.data());
    if (debug_labels_) glObjectLabel(GL_TEXTURE, name, -1, kImportPreviewLabel);

    glPixelStorei(GL_UNPACK_ALIGNMENT, previous_alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, previous_row_length);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_binding));
    return name;
}

void GlTextureCreator::delete_texture(std::uint64_t name) {
    // Names from create_texture started as 32-bit values, so narrowing them back loses nothing; GL
    // ignores 0.
    const auto gl_name = static_cast<GLuint>(name);
    glDeleteTextures(1, &gl_name);
}

}  // namespace platform::gl_texture_creator
