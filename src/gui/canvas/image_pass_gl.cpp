// The image pass's GL program, buffers, sampler and draws, and its place in ImGui's draw list.
#include "canvas/image_pass_gl.hpp"

#include <epoxy/gl.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace canvas {

namespace {

// `unit_pos` runs from 0 to 1 and picks a point between an instance's two corners: with x from
// -0.5 to 0.5, 0 gives the left edge and 1 the right. The locations must match the attribute
// setup: 0 is the quad's vertex, and 1 to 4 are the instance's four float pairs in this order.
constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 unit_pos;
layout(location = 1) in vec2 min_ndc;
layout(location = 2) in vec2 max_ndc;
layout(location = 3) in vec2 min_uv;
layout(location = 4) in vec2 max_uv;
out vec2 v_uv;
void main() {
    gl_Position = vec4(mix(min_ndc, max_ndc, unit_pos), 0.0, 1.0);
    v_uv = mix(min_uv, max_uv, unit_pos);
}
)";

// The texel goes out unchanged, its alpha not multiplied in; the blend factors set in `draw` do
// that.
constexpr const char* kFragmentShader = R"(#version 330 core
uniform sampler2D image_tex;
in vec2 v_uv;
out vec4 out_color;
void main() {
    out_color = texture(image_tex, v_uv);
}
)";

// Two triangles over the unit square; each instance stretches them over its own rectangle.
constexpr float kUnitQuad[12] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
// The step is the whole struct, while the attributes read four float pairs from its start. A
// change to the layout of `ImagePassInstance` must be matched in the shader and in
// `point_instance_attributes`.
constexpr GLsizei kInstanceStride = sizeof(ImagePassInstance);

// Labels need GL 4.3 or the debug extension. The answer is looked up once and kept, so the first
// call needs a current context. GL accepts a label only for an object that exists, which for a
// buffer means after its first bind.
void label(GLenum kind, GLuint name, const char* text) {
    static const bool debug_labels = epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_KHR_debug");
    if (debug_labels) glObjectLabel(kind, name, -1, text);
}

// Returns 0 on failure, with the shader already deleted, so the caller has nothing to free for
// that stage.
GLuint compile(GLenum stage, const char* source) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Instance attributes 1 to 4 from `first` on.
void point_instance_attributes(std::uint32_t first) {
    for (GLuint location = 1; location <= 4; ++location) {
        // Instance 3 at location 2 starts three strides plus 8 bytes into the buffer. GL ties the
        // pointer to the array buffer bound at the call, so the instance buffer and the vertex
        // array must both be bound here.
        const std::uintptr_t offset = std::uintptr_t{first} * kInstanceStride + (location - 1) * 2 * sizeof(float);
        glVertexAttribPointer(location, 2, GL_FLOAT, GL_FALSE, kInstanceStride, reinterpret_cast<const void*>(offset));
    }
}

// Rounds to the nearest pixel, halves away from zero: 10.5 becomes 11.
int to_pixels(float value) { return static_cast<int>(std::lround(value)); }

}  // namespace

// The draw list keeps a bare pointer to this, so each one has its own heap allocation and stays
// put when `queued_` grows. `resources` is not owned and must outlive the rendering of the frame.
struct ImagePassResources::Queued {
    ImagePassResources* resources = nullptr;
    ImagePassCallback pass;
    geometry::Rect canvas_rect;
};

// With scale 2, a framebuffer 1440 high and a canvas at (100, 50) of 800 by 600 points, the box is
// x 200, y 1440 - 1300 = 140, 1600 by 1200. It is not cut to the framebuffer, because that would
// squeeze the images; the scissor does the cutting.
GlBox image_pass_viewport(const ImagePassTarget& target) {
    const geometry::Point s = target.framebuffer_scale;
    const float x = target.canvas_rect.min.x - target.display_pos.x;
    const float y = target.canvas_rect.min.y - target.display_pos.y;
    const float w = geometry::maximum(target.canvas_rect.width(), 1.0f);
    const float h = geometry::maximum(target.canvas_rect.height(), 1.0f);
    // GL's viewport is y-up from the framebuffer's bottom edge.
    return {to_pixels(x * s.x), target.framebuffer_height - to_pixels((y + h) * s.y), to_pixels(w * s.x),
            to_pixels(h * s.y)};
}

GlBox image_pass_scissor(const ImagePassTarget& target) {
    const geometry::Point s = target.framebuffer_scale;
    const geometry::Rect& clip = target.clip_rect;
    // Truncated like ImGui's own scissor boxes, then y-flipped and cut to the framebuffer.
    const int x0 = static_cast<int>((clip.min.x - target.display_pos.x) * s.x);
    const int y0 = static_cast<int>((clip.min.y - target.display_pos.y) * s.y);
    const int x1 = static_cast<int>((clip.max.x - target.display_pos.x) * s.x);
    const int y1 = static_cast<int>((clip.max.y - target.display_pos.y) * s.y);
    const int fb_h = target.framebuffer_height;
    const int left = std::max(x0, 0);
    const int right = std::min(x1, target.framebuffer_width);
    const int bottom = std::max(fb_h - y1, 0);
    const int top = std::min(fb_h - y0, fb_h);
    // A clip from y 50 to 800 at scale 2 in a framebuffer 1440 high gives bottom 0 and top 1340. A
    // clip wholly outside would give a negative size, which `glScissor` rejects, so it becomes 0.
    return {left, bottom, std::max(right - left, 0), std::max(top - bottom, 0)};
}

ImagePassResources::ImagePassResources() = default;

// `program_` is set before any other object is made, so when it is 0 there is nothing to delete
// and no GL call is made.
ImagePassResources::~ImagePassResources() {
    queued_.clear();
    if (!program_) return;
    // A deleted object that is still bound lingers, and a later restore of that binding fails: unbind first.
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    if (static_cast<GLuint>(current) == program_) glUseProgram(0);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &current);
    if (static_cast<GLuint>(current) == vertex_array_) glBindVertexArray(0);
    glGetIntegerv(GL_SAMPLER_BINDING, &current);
    if (static_cast<GLuint>(current) == sampler_) glBindSampler(0, 0);
    glDeleteProgram(program_);
    if (vertex_array_) glDeleteVertexArrays(1, &vertex_array_);
    if (unit_quad_) glDeleteBuffers(1, &unit_quad_);
    if (instance_buffer_) glDeleteBuffers(1, &instance_buffer_);
    if (sampler_) glDeleteSamplers(1, &sampler_);
}

// Builds at most once. A set `program_` means ready, and `failed_` makes a failure final, so a
// broken shader is not compiled again every frame.
bool ImagePassResources::ensure_created() {
    if (program_ || failed_) return !failed_;
    const GLuint vertex = compile(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, kFragmentShader);
    GLint linked = GL_FALSE;
    GLuint program = 0;
    // If either stage failed, `linked` stays false and the failure path below handles it.
    if (vertex && fragment) {
        program = glCreateProgram();
        glAttachShader(program, vertex);
        glAttachShader(program, fragment);
        glLinkProgram(program);
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
    }
    // The linked program no longer needs its shader objects; GL frees them once nothing has them
    // attached.
    if (vertex) glDeleteShader(vertex);
    if (fragment) glDeleteShader(fragment);
    if (linked != GL_TRUE) {
        if (program) glDeleteProgram(program);
        failed_ = true;
        return false;
    }
    program_ = program;
    label(GL_PROGRAM, program_, "moodquilt_canvas_image_pipeline");
    // Only `draw` makes the objects, and it binds its own program and vertex array next: nothing to restore.
    glUseProgram(program_);
    // The uniform belongs to the program in use. Unit 0 is where `draw` binds the texture and the
    // sampler.
    glUniform1i(glGetUniformLocation(program_, "image_tex"), 0);

    glGenVertexArrays(1, &vertex_array_);
    // The vertex array records the attribute setup below, so `draw` only has to bind it and move
    // the instance pointers.
    glBindVertexArray(vertex_array_);
    glGenBuffers(1, &unit_quad_);
    glBindBuffer(GL_ARRAY_BUFFER, unit_quad_);
    glBufferData(GL_ARRAY_BUFFER, sizeof kUnitQuad, kUnitQuad, GL_STATIC_DRAW);
    label(GL_BUFFER, unit_quad_, "moodquilt_canvas_image_vertices");
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
    glGenBuffers(1, &instance_buffer_);
    glBindBuffer(GL_ARRAY_BUFFER, instance_buffer_);
    label(GL_BUFFER, instance_buffer_, "moodquilt_canvas_image_instances");
    for (GLuint location = 1; location <= 4; ++location) {
        glEnableVertexAttribArray(location);
        // A divisor of 1 advances the attribute once per instance; location 0 keeps the default
        // and advances per vertex.
        glVertexAttribDivisor(location, 1);
    }
    point_instance_attributes(0);

    // One level per texture, so no mipmap filter: with one, a texture without mipmaps samples black.
    glGenSamplers(1, &sampler_);
    glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Clamping keeps linear filtering from mixing in texels of the opposite edge at an image's
    // border.
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    label(GL_SAMPLER, sampler_, "moodquilt_canvas_image_sampler");
    return true;
}

void ImagePassResources::draw(const ImagePassCallback& pass, const ImagePassTarget& target) {
    if (pass.instances.empty() || pass.batches.empty() || !ensure_created()) return;
    const GlBox scissor = image_pass_scissor(target);
    if (scissor.width == 0 || scissor.height == 0) return;
    const GlBox viewport = image_pass_viewport(target);

    glUseProgram(program_);
    glBindVertexArray(vertex_array_);
    // The array buffer binding is not part of the vertex array, so it is set again here. It must
    // stay bound through the loop, where the attribute pointers are moved.
    glBindBuffer(GL_ARRAY_BUFFER, instance_buffer_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(pass.instances.size() * sizeof(ImagePassInstance)),
                 pass.instances.data(), GL_STREAM_DRAW);
    glActiveTexture(GL_TEXTURE0);
    glBindSampler(0, sampler_);
    // Straight alpha, as ImGui blends.
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Alpha has its own source factor of 1. Half-transparent over opaque then stays at 0.5 + 0.5 =
    // 1; with the colour factor it would fall to 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_SCISSOR_TEST);
    glViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    glScissor(scissor.x, scissor.y, scissor.width, scissor.height);

    const auto count = static_cast<std::uint32_t>(pass.instances.size());
    for (const ImagePassBatch& batch : pass.batches) {
        const auto view = batch.texture ? batch.texture->view() : std::nullopt;
        // `end` is exclusive. A batch reaching past the uploaded instances, such as 8 to 12 of 10,
        // is dropped whole, since its draw would read beyond the buffer.
        if (!view || batch.start >= batch.end || batch.end > count) continue;
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(*view));
        // GL 3.3 has no base instance: the instance attributes start at the batch instead.
        point_instance_attributes(batch.start);
        glDrawArraysInstanced(GL_TRIANGLES, 0, 6, static_cast<GLsizei>(batch.end - batch.start));
    }
}

void ImagePassResources::new_frame() {
    const int frame = ImGui::GetCurrentContext() ? ImGui::GetFrameCount() : -1;
    // A second call in the same ImGui frame must free nothing, because the draw list already
    // points at the passes queued so far.
    if (frame == frame_) return;
    frame_ = frame;
    queued_.clear();
}

void ImagePassResources::add_to_draw_list(ImDrawList& draw_list, ImagePassCallback pass,
                                          const geometry::Rect& canvas_rect) {
    // Clears older passes before queuing, so that a later `new_frame` call in this frame cannot
    // free the new one.
    new_frame();
    queued_.push_back(std::make_unique<Queued>(Queued{this, std::move(pass), canvas_rect}));
    draw_list.AddCallback(&ImagePassResources::run_queued, queued_.back().get());
    // Restores ImGui's program, vertex array, blending and viewport, and unbinds the pass's sampler.
    draw_list.AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

// Runs while the renderer walks the draw lists, when the final clip rectangle and the display's
// scale are known. That is why the target is built here and not when the pass is queued.
void ImagePassResources::run_queued(const ImDrawList*, const ImDrawCmd* command) {
    const auto* queued = static_cast<const Queued*>(command->UserCallbackData);
    const ImDrawData* data = ImGui::GetDrawData();
    if (!queued || !data) return;
    ImagePassTarget target;
    target.canvas_rect = queued->canvas_rect;
    // The clip holds its minimum in x and y and its maximum in z and w. The display position is
    // still included; the viewport and scissor functions subtract it.
    target.clip_rect = {{command->ClipRect.x, command->ClipRect.y}, {command->ClipRect.z, command->ClipRect.w}};
    target.display_pos = {data->DisplayPos.x, data->DisplayPos.y};
    target.framebuffer_scale = {data->FramebufferScale.x, data->FramebufferScale.y};
    // As the OpenGL3 renderer computes its framebuffer size.
    target.framebuffer_width = static_cast<int>(data->DisplaySize.x * data->FramebufferScale.x);
    target.framebuffer_height = static_cast<int>(data->DisplaySize.y * data->FramebufferScale.y);
    queued->resources->draw(queued->pass, target);
}

}  // namespace canvas
