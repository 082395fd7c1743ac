// A canvas painter that records every primitive in order, so that core tests read the draw plan without ImGui.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "canvas/render_painter.hpp"

namespace support {

struct Painted {
    enum class Kind { FillRect, StrokeRect, StrokePath, Segment, Circle, Mesh, ImageQuad, ImagePass };
    Kind kind = Kind::FillRect;
    canvas::geometry::Rect rect;  // fill, stroke path rectangle, mesh clip, image pass canvas rectangle
    std::vector<canvas::geometry::Point> points;  // path, segment ends, circle centre, quad corners
    float width = 0.0f;                           // stroke width or circle radius
    canvas::render::Color color;
    std::vector<canvas::render::MeshVertex> vertices;
    std::vector<std::uint16_t> indices;
    std::uint64_t texture = 0;
    canvas::ImagePassCallback pass;

    void set(const canvas::geometry::Rect& r, std::vector<canvas::geometry::Point> p, float w,
             canvas::render::Color c) {
        rect = r;
        points = std::move(p);
        width = w;
        color = c;
    }
};

class RecordingPainter final : public canvas::render::Painter {
public:
    using Point = canvas::geometry::Point;
    using Rect = canvas::geometry::Rect;
    using Color = canvas::render::Color;
    using Kind = Painted::Kind;

    std::vector<Painted> shapes;

    void fill_rect(const Rect& rect, Color color) override { add(Kind::FillRect).set(rect, {}, 0, color); }
    void stroke_rect_path(const Rect& path, float width, Color color) override {
        add(Kind::StrokeRect).set(path, {}, width, color);
    }
    void stroke_closed_path(std::span<const Point> points, float width, Color color) override {
        add(Kind::StrokePath).set({}, {points.begin(), points.end()}, width, color);
    }
    void stroke_segment(Point a, Point b, float width, Color color) override {
        add(Kind::Segment).set({}, {a, b}, width, color);
    }
    void fill_circle(Point center, float radius, Color color) override {
        add(Kind::Circle).set({}, {center}, radius, color);
    }
    void colored_mesh(std::span<const canvas::render::MeshVertex> vertices, std::span<const std::uint16_t> indices,
                      const Rect& clip) override {
        Painted& p = add(Kind::Mesh);
        p.rect = clip;
        p.vertices.assign(vertices.begin(), vertices.end());
        p.indices.assign(indices.begin(), indices.end());
    }
    void image_quad(std::uint64_t texture_id, const std::array<Point, 4>& corners) override {
        Painted& p = add(Kind::ImageQuad);
        p.points.assign(corners.begin(), corners.end());
        p.texture = texture_id;
    }
    void image_pass(canvas::ImagePassCallback pass, const Rect& canvas_rect) override {
        Painted& p = add(Kind::ImagePass);
        p.rect = canvas_rect;
        p.pass = std::move(pass);
    }

    std::vector<const Painted*> of(Kind kind) const {
        std::vector<const Painted*> out;
        for (const auto& shape : shapes) {
            if (shape.kind == kind) out.push_back(&shape);
        }
        return out;
    }
    std::size_t count(Kind kind) const { return of(kind).size(); }
    // The kinds in drawing order, one letter each (F fill, R stroke rect, P path, S segment, C circle, M mesh,
    // I image quad, G image pass), for order checks.
    std::string sequence() const {
        std::string out;
        for (const auto& shape : shapes) out += "FRPSCMIG"[static_cast<int>(shape.kind)];
        return out;
    }

private:
    Painted& add(Kind kind) {
        shapes.emplace_back();
        shapes.back().kind = kind;
        return shapes.back();
    }
};

}  // namespace support
