// Points, rectangles and the float rules every piece of canvas code shares: NaN-ignoring minimum,
// maximum and clamp, rounding, the total float order and the epsilon. Screen and world units alike.
#pragma once

#include <array>
#include <cmath>
#include <compare>
#include <span>

namespace canvas::geometry {

// Lengths, squared lengths and angle differences at or below this count as zero.
inline constexpr float kEpsilon = 1.1920929e-7f;

// NaN-ignoring: a NaN operand gives the other one (std::fmin / std::fmax). std::min and std::max would
// pass a NaN on or drop it depending on the argument order, so canvas code never uses them on floats.
inline float minimum(float a, float b) { return std::fmin(a, b); }
inline float maximum(float a, float b) { return std::fmax(a, b); }
// fmin(fmax(x, lo), hi): a NaN value clamps to `lo`.
inline float clamp(float x, float lo, float hi) { return std::fmin(std::fmax(x, lo), hi); }

// Halves away from zero (2.5 → 3, −2.5 → −3).
inline float round_half_away(float x) { return std::round(x); }

// The floating remainder moved into [0, divisor) for a positive divisor.
inline double positive_remainder(double x, double divisor) {
    double r = std::fmod(x, divisor);
    if (r < 0.0) r += divisor;
    return r;
}

// IEEE 754 totalOrder: −NaN < −inf < … < −0.0 < +0.0 < … < +inf < +NaN. Sorting by it never
// breaks on NaN and orders the two zeros.
std::strong_ordering total_order(float a, float b);

struct Point {
    float x = 0.0f;
    float y = 0.0f;

    friend Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
    friend Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
    friend Point operator*(Point a, float s) { return {a.x * s, a.y * s}; }
    friend Point operator/(Point a, float s) { return {a.x / s, a.y / s}; }
    bool operator==(const Point&) const = default;
};

inline float dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
inline float length(Point a) { return std::sqrt(dot(a, a)); }
inline float distance(Point a, Point b) { return length(a - b); }
inline Point min_each(Point a, Point b) { return {minimum(a.x, b.x), minimum(a.y, b.y)}; }
inline Point max_each(Point a, Point b) { return {maximum(a.x, b.x), maximum(a.y, b.y)}; }

// Axis-aligned rectangle by its corners. Most producers keep min ≤ max; `normalized` makes it so.
struct Rect {
    Point min;
    Point max;

    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    Point size() const { return {width(), height()}; }
    Point center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
    // Edges count as inside.
    bool contains(Point p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
    bool operator==(const Rect&) const = default;
};

// A rectangle given by its centre and size, as placeholders and layout previews carry it.
struct CenterSize {
    Point center;
    Point size;
    bool operator==(const CenterSize&) const = default;
};

inline Rect normalized(Point a, Point b) { return {min_each(a, b), max_each(a, b)}; }
inline Rect union_of(const Rect& a, const Rect& b) { return {min_each(a.min, b.min), max_each(a.max, b.max)}; }

// The four corners of a rectangle of half extents `half` rotated by `radians` about `center`, in the order
// (−hx, −hy), (hx, −hy), (hx, hy), (−hx, hy) before rotation.
std::array<Point, 4> rotated_corners(Point center, Point half, float radians);

// Smallest axis-aligned rectangle holding the points; an empty span gives the zero rectangle.
Rect bounding_box(std::span<const Point> points);

}  // namespace canvas::geometry
