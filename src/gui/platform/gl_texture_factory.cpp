// GUI textures made with the shared RGBA8 routine, rewritten with glTexSubImage2D, deleted through the queue.
#include "platform/gl_texture_factory.hpp"

#include <epoxy/gl.h>

#include "platform/gl_texture_creator.hpp"
#include "util/format.hpp"

namespace platform::gl_texture_factory {

using canvas::render::TextureFilter;
using canvas::render::TextureOptions;
using canvas::render::TextureWrap;

namespace {

// Turns GUI texture options into GL sampling, creates and rewrites textures, and hands deletions
// to a shared queue. Creation checks the side limit and then uses the shared RGBA8 routine;
// rewriting binds the texture in a scope that restores GL state, and compares sizes before
// uploading. Both report failure through their return value, while release makes no GL call of its
// own.
gl_texture_creator::GlSampling sampling_for(const TextureOptions& options) {
    auto filter = [](TextureFilter f, bool mipmapped) -> int {
        if (f == TextureFilter::Nearest) return mipmapped ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST;
        return mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
    };
    // Magnification passes false even when mipmaps are on, because GL accepts only plain nearest
    // or linear there. Linear minification with mipmaps becomes GL_LINEAR_MIPMAP_LINEAR, its
    // magnification GL_LINEAR.
    return {filter(options.minification, options.mipmaps), filter(options.magnification, false),
            options.wrap == TextureWrap::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE, options.mipmaps};
}

}  // namespace

GlTextureFactory::GlTextureFactory(std::shared_ptr<texture_queue::TextureQueue> deletions,
                                   std::uint32_t max_texture_side)
    : deletions_(std::move(deletions)), max_texture_side_(max_texture_side) {}

util::Result<std::uint64_t> GlTextureFactory::create_texture(const std::string& name, std::uint32_t width,
                                                             std::uint32_t height, std::span<const std::uint8_t> rgba,
                                                             const TextureOptions& options) {
    // A side equal to the limit passes: with a limit of 4096, 4096 is accepted and 4097 fails
    // before any GL call.
    if (width > max_texture_side_ || height > max_texture_side_) {
        return util::fail(util::format("cannot upload texture {}: {}x{} pixels exceed the largest texture side {}",
                                       name, width, height, max_texture_side_));
    }
    const std::uint64_t texture =
        gl_texture_creator::create_rgba_texture(width, height, rgba, sampling_for(options), name.c_str());
    if (texture == 0) return util::fail(util::format("failed to create texture {}: GL gave no name", name));
    return texture;
}

util::Status GlTextureFactory::write_texture(std::uint64_t id, std::uint32_t width, std::uint32_t height,
                                             std::span<const std::uint8_t> rgba) {
    // The size queries and the upload act on the bound texture, so this comes first. The early
    // return below restores the previous state too.
    const gl_texture_creator::ScopedTextureUpload upload(static_cast<GLuint>(id));
    GLint current_width = 0;
    GLint current_height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &current_width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &current_height);
    // Only a full rewrite at the existing size is accepted, since glTexSubImage2D cannot resize:
    // 64 × 32 pixels for a 64 × 64 texture fail and leave its contents untouched.
    if (static_cast<std::uint32_t>(current_width) != width || static_cast<std::uint32_t>(current_height) != height) {
        return util::fail(util::format("cannot update texture {}: {}x{} pixels for a {}x{} texture", id, width, height,
                                       current_width, current_height));
    }
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
                    GL_UNSIGNED_BYTE, rgba.data());
    return {};
}

void GlTextureFactory::release_texture(std::uint64_t id) {
    // Main-thread drops included: a name is only ever deleted by the drain at the start of a frame, after the
    // frame that may still draw it has been rendered.
    try {
        // Without a queue the release does nothing and the texture stays allocated.
        if (deletions_) deletions_->queue_deletion(id);
    } catch (...) {
        // Called from a handle's destructor: leaking one texture beats ending the program.
    }
}

}  // namespace platform::gl_texture_factory
