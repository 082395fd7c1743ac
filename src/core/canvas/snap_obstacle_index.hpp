// The obstacles of one snap search, indexed so that a candidate position meets only the obstacles that can block
// it or line up with it. Built per search from the obstacles that search can reach; immutable afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "canvas/geometry.hpp"

namespace layout_snap {

class SnapObstacleIndex {
public:
    // `members` are indices into `obstacles`; the index keeps the span, which must outlive it.
    SnapObstacleIndex(std::span<const canvas::geometry::Rect> obstacles, std::span<const std::uint32_t> members,
                      float gap);

    // Whether some member comes strictly closer than the gap to `candidate`, by the same comparisons the
    // snapping rules make.
    bool blocks(const canvas::geometry::Rect& candidate) const;

    // Every member with an edge or centre within the snapping tolerance of the matching edge or centre of
    // `candidate`, ascending and without repeats: a superset of the obstacles the candidate touches or aligns with.
    void related(const canvas::geometry::Rect& candidate, std::vector<std::uint32_t>& out) const;

private:
    struct Key {
        float value = 0.0f;
        std::uint32_t obstacle = 0;
    };
    // Per axis: the obstacle's low edge, high edge, centre, high edge plus the gap, low edge minus the gap.
    static constexpr int kKeysPerAxis = 5;

    void build_keys(std::span<const std::uint32_t> members, float gap);
    void build_grid(std::span<const std::uint32_t> members, float gap);
    void append_near(const std::vector<Key>& keys, float value, std::vector<std::uint32_t>& out) const;
    int column_of(double x) const;
    int row_of(double y) const;

    std::span<const canvas::geometry::Rect> obstacles_;
    std::array<std::vector<Key>, 2 * kKeysPerAxis> keys_;

    // A uniform grid over the members' rectangles grown by the gap, cells in compressed rows.
    std::vector<canvas::geometry::Rect> grown_;  // in member order; the grid and `everywhere_` hold these positions
    double origin_x_ = 0.0;
    double origin_y_ = 0.0;
    double cell_width_ = 1.0;
    double cell_height_ = 1.0;
    int columns_ = 0;
    int rows_ = 0;
    std::vector<std::uint32_t> cell_start_;
    std::vector<std::uint32_t> cell_items_;
    std::vector<std::uint32_t> everywhere_;  // grown rectangles too large or unbounded for the grid
};

}  // namespace layout_snap
