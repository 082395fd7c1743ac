// The canvas painter on an ImGui draw list. Paths are built point by point so that strokes lie exactly where the
// painting puts them (ImGui's AddRect and AddLine add their own half-pixel offsets); colours go in as straight
// alpha, as ImGui's OpenGL3 renderer blends. Part of the GUI library; main (UI) thread only.
#pragma once

#include "canvas/render_painter.hpp"

struct ImDrawList;
struct ImFont;

namespace canvas {
class ImagePassResources;
}

namespace canvas::render {

class DrawListPainter final : public Painter {
public:
    // Without resources the image pass is dropped (the window has no GL renderer). `font` is the text layouter's,
    // so drawn rows match their layout; without one the draw list's current font stands in.
    DrawListPainter(ImDrawList& draw_list, ImagePassResources* image_pass, const ImFont* font = nullptr)
        : draw_list_(draw_list), image_pass_(image_pass), font_(font) {}

    void fill_rect(const geometry::Rect& rect, Color color) override;
    void fill_rounded_rect(const geometry::Rect& rect, float radius, Color color) override;
    void stroke_rect_path(const geometry::Rect& path, float width, Color color) override;
    void stroke_rounded_rect_path(const geometry::Rect& path, float radius, float width, Color color) override;
    void stroke_closed_path(std::span<const geometry::Point> points, float width, Color color) override;
    void stroke_segment(geometry::Point a, geometry::Point b, float width, Color color) override;
    void fill_circle(geometry::Point center, float radius, Color color) override;
    void colored_mesh(std::span<const MeshVertex> vertices, std::span<const std::uint16_t> indices,
                      const geometry::Rect& clip) override;
    void image_quad(std::uint64_t texture_id, const std::array<geometry::Point, 4>& corners) override;
    void text_runs(std::span<const TextRun> runs, float font_size, Color color, const geometry::Rect& clip) override;
    void image_pass(ImagePassCallback pass, const geometry::Rect& canvas_rect) override;

private:
    ImDrawList& draw_list_;
    ImagePassResources* image_pass_;
    const ImFont* font_;
};

}  // namespace canvas::render
