// The texture queue with the real GL creator in an OpenGL 3.3 core context under its own Xvfb: an import preview
// uploaded through the queue reads back with the same pixels and the agreed texture state, and its name is gone
// once the last handle is dropped and the queue drained.
#include "platform/gl_texture_creator.hpp"

#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gui_support/processes.hpp"
#include "image_formats/image_formats.hpp"
#include "jobs/import_texture.hpp"
#include "platform/texture_queue.hpp"

namespace {

using jobs::import::ImportedPreviewTexture;
using platform::gl_texture_creator::GlTextureCreator;
using platform::texture_queue::TextureQueue;

// The display is a member, so it is up before SetUp runs and goes down only after TearDown. SDL
// therefore closes its connection while the X server still answers. The window stays hidden, since
// the test reads texture memory and not the screen.
class GlContextOnX : public ::testing::Test {
protected:
    gui_support::VirtualDisplay display;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;

    void SetUp() override {
        ::setenv("DISPLAY", display.name().c_str(), 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        // The version and profile have to be set before the window and context are created, as SDL
        // reads them at that point; set later they would not affect this context.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window = SDL_CreateWindow("texture queue", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        context = SDL_GL_CreateContext(window);
        ASSERT_NE(context, nullptr) << SDL_GetError();
        ASSERT_EQ(SDL_GL_MakeCurrent(window, context), 0) << SDL_GetError();
    }

    void TearDown() override {
        // TearDown also runs when an assertion stopped SetUp halfway, so the context or the window
        // may still be null. The context goes before its window, and both before SDL_Quit.
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
        ::unsetenv("DISPLAY");
    }
};

// Reads from whatever texture is bound to GL_TEXTURE_2D, so the caller binds first. A query that
// fails leaves -1, which equals none of the values expected below.
GLint texture_parameter(GLenum parameter) {
    GLint value = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
    return value;
}

TEST_F(GlContextOnX, APreviewUploadedThroughTheQueueReadsBackAndIsDeletedAfterTheLastDrop) {
    // 3 × 2 so that a row (12 bytes) is no multiple of 8: a wrong unpack alignment would shear the rows.
    auto pixels = std::make_shared<jobs::image_formats::PixelBytes>(3 * 2 * 4);
    // Cut to a byte, the values run 3, 20, 37 and so on, wrapping at i = 15 (258 becomes 2). As 17
    // is odd, the 24 bytes all differ, and a swapped channel or shifted row cannot go unnoticed.
    for (std::size_t i = 0; i < pixels->size(); ++i) (*pixels)[i] = static_cast<std::uint8_t>(17 * i + 3);
    // A copy of its own, so the comparison does not depend on what becomes of the shared buffer
    // once the queue has it.
    const std::vector<std::uint8_t> expected(pixels->begin(), pixels->end());

    auto queue = TextureQueue::create();
    GlTextureCreator creator;
    auto preview = jobs::import::build_preview_texture(queue, pixels, 3, 2);
    ASSERT_TRUE(preview) << preview.error();
    auto handle = std::get<ImportedPreviewTexture::Native>(std::move(preview->value)).handle;

    // The drain makes the GL calls, so it runs on this thread, where the context is current. The
    // texture's name and view are read only after it.
    const auto outcome = queue->drain(creator);
    EXPECT_EQ(outcome.created, 1u);
    ASSERT_TRUE(handle->view());
    const auto name = static_cast<GLuint>(handle->texture_id());
    EXPECT_EQ(*handle->view(), name) << "for GL the view is the texture's own name";
    ASSERT_TRUE(glIsTexture(name));

    // Starts at -1 so that a failed query is not taken for the expected binding 0.
    GLint bound_before = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound_before);
    EXPECT_EQ(bound_before, 0) << "the creator restores the previous binding";
    glBindTexture(GL_TEXTURE_2D, name);
    // The 24 expected bytes are followed by 16 guard bytes of 0xee; read[24] still holding 0xee
    // shows that the read stopped at the end of the image.
    std::vector<std::uint8_t> read(expected.size() + 16, 0xee);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, read.data());
    EXPECT_EQ(std::vector<std::uint8_t>(read.begin(), read.begin() + expected.size()), expected);
    EXPECT_EQ(read[expected.size()], 0xee) << "no more than 3 × 2 × 4 bytes";

    GLint internal_format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal_format);
    EXPECT_EQ(internal_format, GL_RGBA8);
    // With level 0 as the last level, the texture is complete without mipmaps.
    EXPECT_EQ(texture_parameter(GL_TEXTURE_MAX_LEVEL), 0);
    EXPECT_EQ(texture_parameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(texture_parameter(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(texture_parameter(GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(texture_parameter(GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    // glGetObjectLabel is not part of core 3.3, so it is called only where the extension provides
    // it. The returned length leaves out the terminating zero.
    if (epoxy_has_gl_extension("GL_KHR_debug")) {
        char label[64] = {};
        GLsizei length = 0;
        glGetObjectLabel(GL_TEXTURE, name, sizeof label, &length, label);
        EXPECT_EQ(std::string(label, static_cast<std::size_t>(length)), "moodquilt_import_preview");
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Two handles share the texture, so the first reset leaves it in use and the second is the
    // last drop.
    auto copy = handle;
    handle.reset();
    copy.reset();
    EXPECT_TRUE(glIsTexture(name)) << "deleted on the GL thread's next drain, not in the drop";
    EXPECT_EQ(queue->drain(creator).deleted, 1u);
    EXPECT_FALSE(glIsTexture(name));
    queue->close();
}

}  // namespace
