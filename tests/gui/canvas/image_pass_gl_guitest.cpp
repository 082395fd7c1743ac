// The GPU image pass on Mesa's offscreen OpenGL, read back with glReadPixels: instances on their pixels with their
// own textures (also inside a larger framebuffer), batches re-pointed per draw, a batch without a view skipped
// alone, scissors cut to the framebuffer, straight-alpha blending, and the pass inside ImGui's own renderer.
#include "canvas/image_pass_gl.hpp"

#include <backends/imgui_impl_opengl3.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>

#include "canvas/canvas.hpp"
#include "canvas/canvas_show.hpp"
#include "canvas/render_items.hpp"
#include "canvas/render_svg.hpp"
#include "gui_support/offscreen_gl.hpp"
#include "platform/gl_texture_factory.hpp"
#include "portlatch/src/frame_input.hpp"
#include "support/canvas_fixtures.hpp"
#include "support/fake_text_layouter.hpp"
#include "support/recording_input_effects.hpp"

namespace {

using canvas::ImagePassBatch;
using canvas::ImagePassCallback;
using canvas::ImagePassTarget;
using canvas::geometry::Rect;
using canvas::render::NativeTextureHandle;
using Rgba = std::array<std::uint8_t, 4>;

// Direct tests build instance batches by hand, draw them through ImagePassResources into an
// offscreen framebuffer and compare single pixels. The fixture makes a GL context current before
// each test body and owns two solid textures; its static helpers turn texture names into handles,
// boxes into instances, and canvas plus clip into a target. Framebuffers and pass resources are
// locals of the test, so they are gone before TearDown releases the context. The last test instead
// lets canvas::show queue the pass and ImGui's renderer run it.
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
// The byte form of the {0, 0, 1, 1} clear colour, so a pixel still equal to it was not drawn on.
constexpr Rgba kBackground{0, 0, 255, 255};

class ImagePassGl : public ::testing::Test {
protected:
    // GTEST_FAIL returns from here, so no texture is made without a context, and GoogleTest then
    // skips the test body.
    void SetUp() override {
        std::string why;
        if (!gui_support::make_offscreen_gl_current(why)) GTEST_FAIL() << why;
        red = gui_support::solid_texture(4, 4, kRed);
        green = gui_support::solid_texture(4, 4, kGreen);
    }
    // The textures are deleted while the context is still current, so its release comes last.
    void TearDown() override {
        glDeleteTextures(1, &red);
        glDeleteTextures(1, &green);
        gui_support::release_offscreen_gl();
    }

    // The name also goes in as the fourth argument; passing nullopt there gives a handle without a
    // view, as the skipping test does.
    static std::shared_ptr<const NativeTextureHandle> handle(GLuint name) {
        return NativeTextureHandle::from_registered_texture(name, 4, 4, name, {});
    }
    // A pass with one instance per box, batched as given: (texture handle, start, end).
    static ImagePassCallback pass(const Rect& canvas, const std::vector<Rect>& boxes,
                                  std::vector<ImagePassBatch> batches) {
        // Instances keep the order of the boxes, so a batch's start and end index into them, end
        // excluded: {1, 2} draws the second box alone.
        ImagePassCallback out;
        for (const Rect& box : boxes) out.instances.push_back(canvas::render::image_pass_instance(canvas, box));
        out.batches = std::move(batches);
        return out;
    }
    // With {0, 0} and {1, 1} a point equals a framebuffer pixel, so box corners can be read as
    // pixel coordinates below.
    static ImagePassTarget target(const Rect& canvas, const Rect& clip, int width, int height) {
        return {canvas, clip, {0, 0}, {1, 1}, width, height};
    }

    GLuint red = 0;
    GLuint green = 0;
};

TEST_F(ImagePassGl, InstancesLandOnTheirPixelsWithTheirOwnTexturesInAnOffsetCanvas) {
    gui_support::OffscreenFramebuffer fb(64, 48);
    fb.clear({0, 0, 1, 1});
    // The canvas leaves margins of 16 pixels at the sides and 8 above and below, so placement
    // relative to the framebuffer instead of the canvas would show.
    const Rect canvas{{16, 8}, {48, 40}};
    canvas::ImagePassResources resources;
    // The two boxes meet at (32, 24): pixel (31, 23) is the last red one and (32, 24) the first
    // green one.
    resources.draw(pass(canvas, {{{16, 8}, {32, 24}}, {{32, 24}, {48, 40}}},
                        {{handle(red), 0, 1}, {handle(green), 1, 2}}),
                   target(canvas, canvas, 64, 48));
    // GL keeps an error until it is read, so one query after the draw also catches errors of
    // earlier calls.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Rows count from the top here, unlike GL's own. A vertically flipped pass would put red on
    // rows 24 to 39 and leave this pixel blue.
    EXPECT_EQ(fb.pixel(16, 8), kRed) << "the canvas's top-left pixel";
    EXPECT_EQ(fb.pixel(31, 23), kRed);
    EXPECT_EQ(fb.pixel(32, 24), kGreen);
    EXPECT_EQ(fb.pixel(47, 39), kGreen);
    EXPECT_EQ(fb.pixel(40, 12), kBackground) << "inside the canvas, no image";
    EXPECT_EQ(fb.pixel(15, 8), kBackground) << "left of the canvas";
    EXPECT_EQ(fb.pixel(48, 39), kBackground) << "right of the canvas";
}

TEST_F(ImagePassGl, ThreeBatchesOverTwoTexturesEachDrawAtTheirOwnPlace) {
    gui_support::OffscreenFramebuffer fb(48, 16);
    fb.clear({0, 0, 1, 1});
    const Rect canvas{{0, 0}, {48, 16}};
    canvas::ImagePassResources resources;
    // Red returns in the third batch, so both the texture and the first instance must change
    // between draws. If the start index were ignored, x 32 to 47 would stay blue.
    resources.draw(pass(canvas, {{{0, 0}, {16, 16}}, {{16, 0}, {32, 16}}, {{32, 0}, {48, 16}}},
                        {{handle(red), 0, 1}, {handle(green), 1, 2}, {handle(red), 2, 3}}),
                   target(canvas, canvas, 48, 16));
    EXPECT_EQ(fb.pixel(8, 8), kRed);
    EXPECT_EQ(fb.pixel(24, 8), kGreen);
    EXPECT_EQ(fb.pixel(40, 8), kRed) << "the third batch draws its own instance, not the first one again";
}

TEST_F(ImagePassGl, ABatchWithoutAViewIsSkippedWhileTheOthersDraw) {
    gui_support::OffscreenFramebuffer fb(48, 16);
    fb.clear({0, 0, 1, 1});
    const Rect canvas{{0, 0}, {48, 16}};
    // The handle itself exists, but it has no texture name that could be bound.
    auto not_made = NativeTextureHandle::from_registered_texture(0, 4, 4, std::nullopt, {});
    canvas::ImagePassResources resources;
    // The green batch behind the skipped one must still draw instance 2 at x 32, so skipping may
    // neither end the loop nor shift the ranges.
    resources.draw(pass(canvas, {{{0, 0}, {16, 16}}, {{16, 0}, {32, 16}}, {{32, 0}, {48, 16}}},
                        {{handle(red), 0, 1}, {not_made, 1, 2}, {handle(green), 2, 3}}),
                   target(canvas, canvas, 48, 16));
    EXPECT_EQ(fb.pixel(8, 8), kRed);
    EXPECT_EQ(fb.pixel(24, 8), kBackground);
    EXPECT_EQ(fb.pixel(40, 8), kGreen);
}

TEST_F(ImagePassGl, AClipRectPartlyOutsideTheFramebufferDrawsOnlyItsVisiblePart) {
    // The clip reaches 20 points left of and 10 above the framebuffer; clamping only x and y at 0 would widen
    // the scissor to 52 × 34 pixels.
    const Rect clip{{-20, -10}, {32, 24}};
    // x runs from -20 to 32 and is cut to 0 to 32, giving width 32; y is cut to 0 to 24, giving
    // height 24. GL counts from the bottom edge, so the box's y is 48 − 24 = 24.
    EXPECT_EQ(canvas::image_pass_scissor(target(clip, clip, 64, 48)), (canvas::GlBox{0, 24, 32, 24}));
    // The width stops at 0 because glScissor rejects a negative one; y is 48 − 10 = 38.
    EXPECT_EQ(canvas::image_pass_scissor(target(clip, {{70, 0}, {90, 10}}, 64, 48)), (canvas::GlBox{70, 38, 0, 10}))
        << "wholly right of the framebuffer: no width";

    gui_support::OffscreenFramebuffer fb(64, 48);
    fb.clear({0, 0, 1, 1});
    // The canvas and its image reach past the clip to (60, 46), so only the scissor can keep the
    // pixels beyond (31, 23) blue.
    const Rect canvas{{-20, -10}, {60, 46}};
    canvas::ImagePassResources resources;
    resources.draw(pass(canvas, {canvas}, {{handle(red), 0, 1}}), target(canvas, clip, 64, 48));
    EXPECT_EQ(fb.pixel(0, 0), kRed);
    EXPECT_EQ(fb.pixel(31, 23), kRed);
    EXPECT_EQ(fb.pixel(32, 5), kBackground);
    // Column 45 is inside the 52 columns of a widened scissor, just as row 30 below is inside its
    // 34 rows.
    EXPECT_EQ(fb.pixel(45, 5), kBackground);
    EXPECT_EQ(fb.pixel(5, 24), kBackground);
    EXPECT_EQ(fb.pixel(5, 30), kBackground);
}

TEST_F(ImagePassGl, AHalfTransparentTexelBlendsAsStraightAlpha) {
    // All texels are equal, so texture filtering cannot change the sampled colour.
    const GLuint half_red = gui_support::solid_texture(2, 2, {255, 0, 0, 128});
    gui_support::OffscreenFramebuffer fb(8, 8);
    fb.clear({0, 0, 1, 1});
    const Rect canvas{{0, 0}, {8, 8}};
    canvas::ImagePassResources resources;
    resources.draw(pass(canvas, {canvas}, {{handle(half_red), 0, 1}}), target(canvas, canvas, 8, 8));
    const Rgba blended = fb.pixel(4, 4);
    // A source factor of one, as for premultiplied colours, would leave 255 here.
    EXPECT_NEAR(blended[0], 128, 1) << "255 × 128/255";
    EXPECT_EQ(blended[1], 0);
    EXPECT_NEAR(blended[2], 127, 1) << "255 × (1 − 128/255)";
    // Alpha needs a source factor of its own: 128 + 127 gives 255, while scaling it by itself like
    // the colours would give about 191.
    EXPECT_EQ(blended[3], 255);
    glDeleteTextures(1, &half_red);
}

// The pass as ImGui's OpenGL3 renderer runs it: canvas::show queues it at its place among the shapes, the
// renderer calls it without a viewport of its own, and the reset after it lets the later mesh draw on top.
TEST_F(ImagePassGl, InsideImGuisRendererBetweenTheCanvasShapes) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Without a file name ImGui neither reads nor writes saved window settings.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(96, 64);
    ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 330 core"));
    {
        // The inner scope destroys the textures, pass resources and framebuffer while the GL
        // context and the ImGui backend still exist.
        auto queue = platform::texture_queue::TextureQueue::create();
        platform::gl_texture_factory::GlTextureFactory textures(queue, 4096);
        canvas::render::SvgRasterCache svg_rasters;
        support::FakeTextLayouter layouter;
        support::RecordingInputEffects effects;
        canvas::ImagePassResources pass_resources;
        portlatch::FrameInput input;

        canvas::CanvasState state;
        // The pan is minus half the 96 × 64 window, which makes world coordinates equal to pixels
        // at zoom 1.
        state.pan = {-48, -32};  // world origin at the top-left corner of the window
        // x and y are the centre, so this image covers 10 to 50 on both axes.
        auto& native = support::push_image(state, {.id = 1, .width = 40, .height = 40, .x = 30, .y = 30});
        native.texture = {canvas::CanvasTexture::Native{handle(red)}};
        // Unrotated it would cover x 40 to 60, so it overlaps the first image around (48, 30). It
        // is the one counted as fallback below.
        auto& mesh = support::push_image(state, {.id = 2, .width = 20, .height = 20, .x = 50, .y = 30,
                                                 .rotation = 0.3f});
        mesh.texture = {canvas::CanvasTexture::Gui{
            *textures.upload("green", 1, 1, std::vector<std::uint8_t>{0, 255, 0, 255})}};

        gui_support::OffscreenFramebuffer fb(96, 64);
        canvas::render::CanvasPaintStats stats;
        for (int frame = 0; frame < 2; ++frame) {  // the second frame frees the first one's pass data
            // The backend's NewFrame creates its shaders and font texture on first use, so it runs
            // before ImGui's.
            ImGui_ImplOpenGL3_NewFrame();
            ImGui::NewFrame();
            // The window fills the display from (0, 0), so nothing clips the canvas.
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize(io.DisplaySize);
            ImGui::Begin("canvas", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
            canvas::Ui ui{ImGui::GetCurrentContext(), ImGui::GetWindowDrawList(), input, layouter, textures,
                          svg_rasters, effects, 1.0f, 4096};
            const Rect rect{{0, 0}, {96, 64}};
            // This only queues the pass, so pass_resources must outlive the RenderDrawData call.
            // Each frame overwrites stats, so the counts checked below are the second frame's.
            stats = canvas::show(ui, rect, rect, state, &pass_resources, false);
            ImGui::End();
            ImGui::Render();
            // ImGui's renderer does not clear, so this comes first; white differs from the canvas
            // fill, which proves that the fill was drawn.
            fb.clear({1, 1, 1, 1});
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        }
        EXPECT_EQ(stats.groups, 1u);
        EXPECT_EQ(stats.fallback, 1u);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // x 15 lies in the first image only, while x 48 lies in both.
        EXPECT_EQ(fb.pixel(15, 30), kRed) << "drawn by the pass";
        EXPECT_EQ(fb.pixel(48, 30), kGreen) << "the later mesh lies over the pass";
        EXPECT_EQ(fb.pixel(90, 5), (Rgba{10, 10, 10, 255})) << "the canvas fill around them";
        GLint viewport[4] = {};
        // The query returns x, y, width and height, so index 2 is the width.
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], 96) << "the renderer's own state is back after the frame";
        queue->close();
    }
    // The backend keeps its data in the ImGui context, so it shuts down before the context is
    // destroyed.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(context);
}

}  // namespace
