// Rotated corners, bounding boxes and the total float order of the canvas geometry module.
#include "canvas/geometry.hpp"

#include <bit>
#include <cstdint>

namespace canvas::geometry {

std::strong_ordering total_order(float a, float b) {
    // Flip the magnitude bits of negatives so that the signed integers sort like the floats.
    auto key = [](float v) {
        auto bits = std::bit_cast<std::int32_t>(v);
        return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
    };
    return key(a) <=> key(b);
}

std::array<Point, 4> rotated_corners(Point center, Point half, float radians) {
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    const std::array<Point, 4> local{{{-half.x, -half.y}, {half.x, -half.y}, {half.x, half.y}, {-half.x, half.y}}};
    std::array<Point, 4> out{};
    for (std::size_t i = 0; i < local.size(); ++i) {
        const Point p = local[i];
        out[i] = center + Point{p.x * c - p.y * s, p.x * s + p.y * c};
    }
    return out;
}

Rect bounding_box(std::span<const Point> points) {
    if (points.empty()) return {};
    Rect box{points.front(), points.front()};
    for (const Point& p : points.subspan(1)) {
        box.min = min_each(box.min, p);
        box.max = max_each(box.max, p);
    }
    return box;
}

}  // namespace canvas::geometry
