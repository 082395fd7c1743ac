// The drawing surface of the canvas painting as the core sees it: straight-alpha colours, the few primitives the
// layers use (the GUI library draws them on an ImGui draw list, tests record them), the stroke placements, and
// what a frame's painting may use of the toolkit. Screen points, y downwards. Main (UI) thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "canvas/geometry.hpp"
#include "canvas/image_pass.hpp"

namespace canvas::interaction {
class InputEffects;
}

namespace canvas::render {

class SvgRasterCache;
class TextLayouter;
class TextureFactory;

// 8-bit RGBA with straight (unmultiplied) alpha, as the canvas's colours are given.
struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    bool operator==(const Color&) const = default;
};

inline constexpr Color kWhite{255, 255, 255, 255};
// The light grey of outlines, marquees and selection bounds.
inline constexpr Color kOutline{0xF0, 0xF0, 0xF0, 255};

// One row of text: its bytes (no line feed) and where its top-left corner goes.
struct TextRun {
    geometry::Point origin;
    std::string_view text;
    bool operator==(const TextRun&) const = default;
};

struct MeshVertex {
    geometry::Point position;
    Color color;
    bool operator==(const MeshVertex&) const = default;
};

// Every path is drawn exactly where it is given: the implementation adds no half-pixel offsets.
class Painter {
public:
    virtual ~Painter() = default;

    virtual void fill_rect(const geometry::Rect& rect, Color color) = 0;
    virtual void fill_rounded_rect(const geometry::Rect& rect, float radius, Color color) = 0;
    // A closed stroke of `width` centred on the rectangle's outline.
    virtual void stroke_rect_path(const geometry::Rect& path, float width, Color color) = 0;
    // A closed stroke of `width` centred on the outline of the rectangle with rounded corners.
    virtual void stroke_rounded_rect_path(const geometry::Rect& path, float radius, float width, Color color) = 0;
    // A closed stroke centred on the polygon through the points, in order.
    virtual void stroke_closed_path(std::span<const geometry::Point> points, float width, Color color) = 0;
    // An open stroke centred on the segment.
    virtual void stroke_segment(geometry::Point a, geometry::Point b, float width, Color color) = 0;
    virtual void fill_circle(geometry::Point center, float radius, Color color) = 0;
    // Untextured triangles (three indices each), clipped to `clip` within the painter's own clip rectangle.
    virtual void colored_mesh(std::span<const MeshVertex> vertices, std::span<const std::uint16_t> indices,
                              const geometry::Rect& clip) = 0;
    // A white-tinted textured quad through the corners, which take the texture's corners (0,0), (1,0), (1,1)
    // and (0,1) in that order. `texture_id` is non-zero.
    virtual void image_quad(std::uint64_t texture_id, const std::array<geometry::Point, 4>& corners) = 0;
    // Rows of text in the canvas's proportional font at `font_size` points, clipped to `clip` within the
    // painter's own clip rectangle.
    virtual void text_runs(std::span<const TextRun> runs, float font_size, Color color,
                           const geometry::Rect& clip) = 0;
    // The GPU image pass, at this place among the shapes, over the canvas rectangle.
    virtual void image_pass(ImagePassCallback pass, const geometry::Rect& canvas_rect) = 0;
};

// A stroke of `width` lying wholly outside `rect`, and one lying wholly inside it.
inline void stroke_rect_outside(Painter& painter, const geometry::Rect& rect, float width, Color color) {
    const geometry::Point half{width * 0.5f, width * 0.5f};
    painter.stroke_rect_path({rect.min - half, rect.max + half}, width, color);
}
inline void stroke_rect_inside(Painter& painter, const geometry::Rect& rect, float width, Color color) {
    const geometry::Point half{width * 0.5f, width * 0.5f};
    painter.stroke_rect_path({rect.min + half, rect.max - half}, width, color);
}

inline geometry::Rect grown(const geometry::Rect& rect, float by) {
    return {rect.min - geometry::Point{by, by}, rect.max + geometry::Point{by, by}};
}

// What the canvas's painting takes from the toolkit for one frame.
struct PaintContext {
    TextLayouter& layouter;
    TextureFactory& textures;
    SvgRasterCache& svg_rasters;
    interaction::InputEffects& effects;  // repaint requests
    double time = 0.0;                   // the toolkit's input time, seconds
    float pixels_per_point = 1.0f;
    std::uint32_t max_texture_side = 1;
};

}  // namespace canvas::render
