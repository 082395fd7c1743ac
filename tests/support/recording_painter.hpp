// A canvas painter that records every primitive in order, so that core tests read the draw plan without ImGui.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "canvas/render_painter.hpp"

namespace support {

struct Painted {
    enum class Kind { FillRect, StrokeRect, StrokePath, Segment, Circle, Mesh, ImageQuad, ImagePass, Text };
    Kind kind = Kind::FillRect;
    canvas::geometry::Rect rect;  // fill, stroke path rectangle, mesh or text clip, image pass canvas rectangle
    std::vector<canvas::geometry::Point> points;  // path, segment ends, circle centre, quad corners
    float width = 0.0f;                           // stroke width, circle radius or font size
    float radius = 0.0f;                          // corner radius of a rounded fill or stroke
    canvas::render::Color color;
    std::vector<canvas::render::MeshVertex> vertices;
    std::vector<std::uint16_t> indices;
    std::uint64_t texture = 0;
    canvas::ImagePassCallback pass;
    std::vector<std::pair<canvas::geometry::Point, std::string>> text_rows;  // origin and bytes of each row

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
    void fill_rounded_rect(const Rect& rect, float radius, Color color) override {
        Painted& p = add(Kind::FillRect);
        p.set(rect, {}, 0, color);
        p.radius = radius;
    }
    void stroke_rect_path(const Rect& path, float width, Color color) override {
        add(Kind::StrokeRect).set(path, {}, width, color);
    }
    void stroke_rounded_rect_path(const Rect& path, float radius, float width, Color color) override {
        Painted& p = add(Kind::StrokeRect);
        p.set(path, {}, width, color);
        p.radius = radius;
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
    void text_runs(std::span<const canvas::render::TextRun> runs, float font_size, Color color,
                   const Rect& clip) override {
        Painted& p = add(Kind::Text);
        p.set(clip, {}, font_size, color);
        for (const auto& run : runs) p.text_rows.emplace_back(run.origin, std::string(run.text));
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
    // I image quad, G image pass, T text), for order checks.
    std::string sequence() const {
        std::string out;
        for (const auto& shape : shapes) out += "FRPSCMIGT"[static_cast<int>(shape.kind)];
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
