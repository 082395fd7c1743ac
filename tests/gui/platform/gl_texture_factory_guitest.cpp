// GUI textures on Mesa's offscreen OpenGL: uploads refused above the largest texture side, animation frames
// written into the same texture (a frame of another size dropped), and GL names deleted only by the drain on the
// GL thread, whichever thread let go of the texture.
#include "platform/gl_texture_factory.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <thread>

#include "canvas/canvas.hpp"
#include "canvas/render_items.hpp"
#include "gui_support/offscreen_gl.hpp"
#include "image_formats/image_formats.hpp"
#include "platform/gl_texture_creator.hpp"
#include "support/canvas_fixtures.hpp"
#include "support/paint_fixture.hpp"

namespace {

using platform::gl_texture_factory::GlTextureFactory;
using platform::texture_queue::TextureQueue;

// The context is made current before a test body runs. If that fails, the body is skipped, but
// TearDown still runs. The queue and creator are members, built before there is a context and
// destroyed after it is released.
class GlTextures : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!gui_support::make_offscreen_gl_current(why)) GTEST_FAIL() << why;
    }
    void TearDown() override {
        // The queue is closed while the context is still current, so this has to come before the
        // release.
        queue->close();
        gui_support::release_offscreen_gl();
    }

    std::shared_ptr<TextureQueue> queue = TextureQueue::create();
    platform::gl_texture_creator::GlTextureCreator creator;
};

// `count` is in bytes and must cover the whole of level 0, four bytes a pixel: a 2 x 1 texture
// needs 8. glGetTexImage is not told the buffer's size and would write past a shorter one. The
// binding is left at 0.
std::vector<std::uint8_t> texture_pixels(GLuint name, std::size_t count) {
    std::vector<std::uint8_t> out(count);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

TEST_F(GlTextures, UploadsAboveTheLargestSideAreRefusedAndReleasesWaitForTheDrain) {
    GlTextureFactory textures(queue, 8);
    // 9 x 1 pixels take 36 bytes, so the data fits the size and only the width of 9 is over the
    // limit of 8.
    const auto too_wide = textures.upload("asset-1-item-2", 9, 1, std::vector<std::uint8_t>(36, 0));
    ASSERT_FALSE(too_wide);
    EXPECT_EQ(too_wide.error(), "cannot upload texture asset-1-item-2: 9x1 pixels exceed the largest texture side 8");

    // Kept outside the block so that the name can still be queried after the handle is gone.
    GLuint name = 0;
    {
        // A side equal to the limit is accepted: 8 x 2 pixels, 64 bytes.
        auto texture = textures.upload("asset-1-item-2", 8, 2, std::vector<std::uint8_t>(64, 7));
        ASSERT_TRUE(texture) << texture.error();
        name = static_cast<GLuint>(texture->id());
        EXPECT_TRUE(glIsTexture(name));
        GLint max_level = -1;
        glBindTexture(GL_TEXTURE_2D, name);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &max_level);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(max_level, 0);
    }
    EXPECT_TRUE(glIsTexture(name)) << "dropping the handle only queues the deletion";
    EXPECT_EQ(queue->drain(creator).deleted, 1u);
    EXPECT_FALSE(glIsTexture(name));
}

TEST_F(GlTextures, AnimationFramesAreWrittenIntoTheSameTextureAndOtherSizesDropped) {
    GlTextureFactory textures(queue, 4096);
    support::PaintFixture f;
    auto& image = support::push_image(f.state, {.id = 1, .width = 2, .height = 1, .x = 100, .y = 100});
    auto texture = textures.upload("asset-1-item-1", 2, 1, std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_TRUE(texture);
    // The image shares the uploaded handle, so painting writes into the very texture that the test
    // reads back.
    image.texture = {canvas::CanvasTexture::Gui{*texture}};
    const std::vector<std::uint8_t> second{10, 20, 30, 40, 50, 60, 70, 80};
    image.animation = canvas::AnimatedCanvasImage{
        {{canvas::PixelBytes(8, 1), 0.1f},
         {canvas::PixelBytes(std::span<const std::uint8_t>(second)), 0.1f},
         {canvas::PixelBytes(16, 9), 0.1f}},  // 2 × 2: not the texture's size
        0, 2, 1};
    // At 0.1 s a frame, time 0.15 falls in the second frame (0.1 to 0.2), whose bytes differ from
    // those uploaded; a paint that skipped the write would leave 1 to 8 in the texture.
    canvas::render::PaintContext context{f.layouter, textures, f.svg_rasters, f.effects, 0.15, 1.0f, 4096};

    canvas::render::paint_canvas_items(f.painter, context, f.canvas_rect, f.state, true);
    const auto name = static_cast<GLuint>(texture->id());
    EXPECT_EQ(texture_pixels(name, 8), second);

    // 0.25 lies between 0.2 and 0.3. That frame has 16 bytes where the 2 x 1 texture takes 8.
    context.time = 0.25;  // the third frame, of the wrong size
    canvas::render::paint_canvas_items(f.painter, context, f.canvas_rect, f.state, true);
    EXPECT_EQ(texture_pixels(name, 8), second) << "dropped, the texture keeps the frame before";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    f.state.document.images.clear();
}

TEST_F(GlTextures, ATextureDroppedOnAnotherThreadIsDeletedAtTheNextDrain) {
    // A preview made through the queue and a texture made elsewhere whose free action queues its deletion.
    auto pixels = std::make_shared<jobs::image_formats::PixelBytes>(16, 200);
    auto preview = queue->queue_upload(pixels, 2, 2);
    // Creates the GL texture for the queued upload; its name is read only afterwards.
    queue->drain(creator);
    const auto preview_name = static_cast<GLuint>(preview->texture_id());
    const GLuint own = gui_support::solid_texture(2, 2, {1, 2, 3, 4});
    // The free action runs on whichever thread drops the last handle, so it makes no GL call and
    // just queues the name. Its captured shared_ptr keeps the queue alive for as long as the
    // action may still run.
    auto registered = canvas::render::NativeTextureHandle::from_registered_texture(
        own, 2, 2, own, [queue = queue](std::uint64_t name) { queue->queue_deletion(name); });
    ASSERT_TRUE(glIsTexture(preview_name));
    ASSERT_TRUE(glIsTexture(own));

    // Both handles are moved, not copied, into the thread, so its resets are the last drops. The
    // join ensures that both have happened before the checks below.
    std::thread([held = std::move(preview), also = std::move(registered)]() mutable {
        held.reset();
        also.reset();
    }).join();
    EXPECT_TRUE(glIsTexture(preview_name)) << "no GL call off the GL thread";
    EXPECT_TRUE(glIsTexture(own));
    // One deletion from each route: the queue's own upload and the registered texture's free
    // action.
    EXPECT_EQ(queue->drain(creator).deleted, 2u);
    EXPECT_FALSE(glIsTexture(preview_name));
    EXPECT_FALSE(glIsTexture(own));
}

}  // namespace
