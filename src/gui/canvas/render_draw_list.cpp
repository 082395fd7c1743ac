// Painter primitives as ImDrawList paths, meshes, image quads and the image pass callback.
#include "canvas/render_draw_list.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>

#include "canvas/image_pass_gl.hpp"

namespace canvas::render {

namespace {

// Translates painter calls straight into the draw list in call order, so what is painted later
// lies on top. Fills go through ImGui's filled shapes; strokes first collect points in the list's
// single shared path, which PathStroke then draws and empties, so a stroke has to finish before
// another begins. Meshes and text narrow the clip rectangle and restore it afterwards.
ImU32 to_imgui(Color c) { return IM_COL32(c.r, c.g, c.b, c.a); }
ImVec2 to_imgui(geometry::Point p) { return {p.x, p.y}; }

}  // namespace

void DrawListPainter::fill_rect(const geometry::Rect& rect, Color color) {
    draw_list_.AddRectFilled(to_imgui(rect.min), to_imgui(rect.max), to_imgui(color));
}

void DrawListPainter::fill_rounded_rect(const geometry::Rect& rect, float radius, Color color) {
    draw_list_.AddRectFilled(to_imgui(rect.min), to_imgui(rect.max), to_imgui(color), radius);
}

void DrawListPainter::stroke_rounded_rect_path(const geometry::Rect& path, float radius, float width, Color color) {
    // The stroke is centred on this path: an edge at x = 10 with width 2 covers 9 to 11. ImGui
    // limits the radius to just under half the shorter side, 9 for a side of 20.
    draw_list_.PathRect(to_imgui(path.min), to_imgui(path.max), radius);
    draw_list_.PathStroke(to_imgui(color), ImDrawFlags_Closed, width);
}

void DrawListPainter::stroke_rect_path(const geometry::Rect& path, float width, Color color) {
    draw_list_.PathRect(to_imgui(path.min), to_imgui(path.max));
    draw_list_.PathStroke(to_imgui(color), ImDrawFlags_Closed, width);
}

// The closing flag joins the last point to the first, so callers need not repeat the first point.
void DrawListPainter::stroke_closed_path(std::span<const geometry::Point> points, float width, Color color) {
    for (const geometry::Point& p : points) draw_list_.PathLineTo(to_imgui(p));
    draw_list_.PathStroke(to_imgui(color), ImDrawFlags_Closed, width);
}

void DrawListPainter::stroke_segment(geometry::Point a, geometry::Point b, float width, Color color) {
    draw_list_.PathLineTo(to_imgui(a));
    draw_list_.PathLineTo(to_imgui(b));
    draw_list_.PathStroke(to_imgui(color), ImDrawFlags_None, width);
}

void DrawListPainter::fill_circle(geometry::Point center, float radius, Color color) {
    // With no segment count given, ImGui picks one from the radius.
    draw_list_.AddCircleFilled(to_imgui(center), radius, to_imgui(color));
}

void DrawListPainter::colored_mesh(std::span<const MeshVertex> vertices, std::span<const std::uint16_t> indices,
                                   const geometry::Rect& clip) {
    draw_list_.PushClipRect(to_imgui(clip.min), to_imgui(clip.max), true);
    // Reserves exactly what the loops below write, since the PrimWrite calls do no growing of
    // their own.
    draw_list_.PrimReserve(static_cast<int>(indices.size()), static_cast<int>(vertices.size()));
    // Read after PrimReserve, which may restart vertex numbering at 0, and before PrimWriteVtx
    // advances it. Mesh indices count from 0, so with base 40 index 2 becomes 42.
    const auto base = static_cast<ImDrawIdx>(draw_list_._VtxCurrentIdx);
    for (const std::uint16_t index : indices) draw_list_.PrimWriteIdx(static_cast<ImDrawIdx>(base + index));
    // The mesh shares the font atlas texture; its white pixel leaves the vertex colours unchanged.
    const ImVec2 white_uv = draw_list_._Data->TexUvWhitePixel;
    for (const MeshVertex& vertex : vertices) {
        draw_list_.PrimWriteVtx(to_imgui(vertex.position), white_uv, to_imgui(vertex.color));
    }
    draw_list_.PopClipRect();
}

void DrawListPainter::image_quad(std::uint64_t texture_id, const std::array<geometry::Point, 4>& corners) {
    // Corners go round the quad, starting at the image's top left in texture space; the white tint
    // keeps the texture's own colours.
    draw_list_.AddImageQuad(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture_id)),
                            to_imgui(corners[0]), to_imgui(corners[1]), to_imgui(corners[2]), to_imgui(corners[3]),
                            ImVec2(0, 0), ImVec2(1, 0), ImVec2(1, 1), ImVec2(0, 1), IM_COL32_WHITE);
}

void DrawListPainter::text_runs(std::span<const TextRun> runs, float font_size, Color color,
                                const geometry::Rect& clip) {
    // AddText takes a non-const font; it only reads glyphs from it.
    ImFont* font = const_cast<ImFont*>(font_ ? font_ : draw_list_._Data->Font);
    draw_list_.PushClipRect(to_imgui(clip.min), to_imgui(clip.max), true);
    for (const TextRun& run : runs) {
        // An empty view may hold a null pointer, and AddText given a null end would look for a
        // terminator.
        if (run.text.empty()) continue;
        draw_list_.AddText(font, font_size, to_imgui(run.origin), to_imgui(color), run.text.data(),
                           run.text.data() + run.text.size());
    }
    draw_list_.PopClipRect();
}

void DrawListPainter::image_pass(ImagePassCallback pass, const geometry::Rect& canvas_rect) {
    if (image_pass_) image_pass_->add_to_draw_list(draw_list_, std::move(pass), canvas_rect);
}

}  // namespace canvas::render
