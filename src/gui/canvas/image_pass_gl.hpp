// The GPU image pass on OpenGL 3.3 core: one instanced draw per batch of images sharing a texture, run from an
// ImGui draw-list callback inside the OpenGL3 renderer's frame. The GL objects are made on the first pass and
// live as long as the resources object; everything runs on the GL thread. Part of the GUI library.
#pragma once

#include <memory>
#include <vector>

#include "canvas/geometry.hpp"
#include "canvas/image_pass.hpp"

struct ImDrawCmd;
struct ImDrawList;

namespace canvas {

// Where a pass draws, in the draw data's terms.
struct ImagePassTarget {
    geometry::Rect canvas_rect;  // points; the instances' device coordinates span it
    geometry::Rect clip_rect;    // points; the draw command's clip rectangle
    geometry::Point display_pos;
    geometry::Point framebuffer_scale{1.0f, 1.0f};
    int framebuffer_width = 0;
    int framebuffer_height = 0;
};

// A rectangle in GL's framebuffer pixels, y up from the bottom edge.
struct GlBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const GlBox&) const = default;
};

// The canvas rectangle (at least 1 point a side) as the GL viewport.
GlBox image_pass_viewport(const ImagePassTarget& target);
// The clip rectangle as a scissor box, within the framebuffer: a clip reaching past an edge keeps only the part
// inside it, and one wholly outside gives an empty box.
GlBox image_pass_scissor(const ImagePassTarget& target);

class ImagePassResources {
public:
    ImagePassResources();
    // Deletes the GL objects it made: destroy it on the GL thread, with its context current.
    ~ImagePassResources();
    ImagePassResources(const ImagePassResources&) = delete;
    ImagePassResources& operator=(const ImagePassResources&) = delete;

    // Draws the pass into the current framebuffer now: instances uploaded, viewport and scissor set, then each
    // batch whose texture has a view; a batch without one is skipped alone. Leaves its own GL state bound.
    void draw(const ImagePassCallback& pass, const ImagePassTarget& target);

    // Puts the pass into the draw list at this place, followed by ImGui's render-state reset; the data lives
    // until the next frame's `new_frame`.
    void add_to_draw_list(ImDrawList& draw_list, ImagePassCallback pass, const geometry::Rect& canvas_rect);

    // Frees the passes of an earlier ImGui frame (they have been rendered). Called once per frame by the canvas,
    // and by `add_to_draw_list`.
    void new_frame();

private:
    struct Queued;
    static void run_queued(const ImDrawList* list, const ImDrawCmd* command);
    bool ensure_created();

    unsigned program_ = 0;
    unsigned vertex_array_ = 0;
    unsigned unit_quad_ = 0;
    unsigned instance_buffer_ = 0;
    unsigned sampler_ = 0;
    bool failed_ = false;  // the program did not build: the pass draws nothing
    int frame_ = -1;
    std::vector<std::unique_ptr<Queued>> queued_;
};

}  // namespace canvas
