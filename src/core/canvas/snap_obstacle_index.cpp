// Sorted edge keys for the tolerance lookups and a uniform grid for the gap test. Both answer with a superset
// of the exact answer; the snapping rules then decide with their own comparisons.
#include "canvas/snap_obstacle_index.hpp"

#include <algorithm>
#include <cmath>

namespace layout_snap {

namespace {

using canvas::geometry::Rect;

// The snapping tolerance; must match the one the snapping rules compare with.
constexpr float kTolerance = 0.5f;

// An obstacle spanning more grid cells than this is checked for every query instead.
constexpr std::size_t kMaxCellsPerObstacle = 64;
constexpr int kMaxGridSide = 1024;

bool finite_rect(const Rect& r) {
    return std::isfinite(r.min.x) && std::isfinite(r.min.y) && std::isfinite(r.max.x) && std::isfinite(r.max.y);
}

bool has_nan(const Rect& r) {
    return std::isnan(r.min.x) || std::isnan(r.min.y) || std::isnan(r.max.x) || std::isnan(r.max.y);
}

Rect grown_by(const Rect& o, float gap) { return {{o.min.x - gap, o.min.y - gap}, {o.max.x + gap, o.max.y + gap}}; }

// The same strict comparisons as the snapping rules' gap test, with `grown` already holding the sums.
bool strictly_overlaps(const Rect& r, const Rect& grown) {
    return r.min.x < grown.max.x && r.max.x > grown.min.x && r.min.y < grown.max.y && r.max.y > grown.min.y;
}

}  // namespace

SnapObstacleIndex::SnapObstacleIndex(std::span<const Rect> obstacles, std::span<const std::uint32_t> members,
                                     float gap)
    : obstacles_(obstacles) {
    build_keys(members, gap);
    build_grid(members, gap);
}

void SnapObstacleIndex::build_keys(std::span<const std::uint32_t> members, float gap) {
    for (auto& keys : keys_) keys.reserve(members.size());
    for (const std::uint32_t i : members) {
        const Rect& o = obstacles_[i];
        const float lows[2] = {o.min.x, o.min.y};
        const float highs[2] = {o.max.x, o.max.y};
        for (int axis : {0, 1}) {
            // Written exactly as the snapping rules compute them, so that the lookups see the same floats.
            const float values[kKeysPerAxis] = {lows[axis], highs[axis], (lows[axis] + highs[axis]) / 2.0f,
                                                highs[axis] + gap, lows[axis] - gap};
            for (int k = 0; k < kKeysPerAxis; ++k) {
                // A non-finite key is within the tolerance of nothing.
                if (std::isfinite(values[k])) keys_[axis * kKeysPerAxis + k].push_back({values[k], i});
            }
        }
    }
    for (auto& keys : keys_) {
        std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.value < b.value; });
    }
}

void SnapObstacleIndex::build_grid(std::span<const std::uint32_t> members, float gap) {
    grown_.reserve(members.size());
    std::vector<std::uint32_t> gridded;
    gridded.reserve(members.size());
    Rect bounds{};
    for (const std::uint32_t member : members) {
        const auto i = static_cast<std::uint32_t>(grown_.size());
        const Rect g = grown_by(obstacles_[member], gap);
        grown_.push_back(g);
        // A NaN makes one of the four comparisons false, so such an obstacle never blocks.
        if (has_nan(g)) continue;
        if (!finite_rect(g)) {
            everywhere_.push_back(i);
            continue;
        }
        const Rect hull = canvas::geometry::normalized(g.min, g.max);
        bounds = gridded.empty() ? hull : canvas::geometry::union_of(bounds, hull);
        gridded.push_back(i);
    }
    if (gridded.empty()) return;

    const int side = std::clamp(static_cast<int>(std::ceil(std::sqrt(static_cast<double>(gridded.size())))), 1,
                                kMaxGridSide);
    columns_ = side;
    rows_ = side;
    origin_x_ = bounds.min.x;
    origin_y_ = bounds.min.y;
    const double width = static_cast<double>(bounds.max.x) - origin_x_;
    const double height = static_cast<double>(bounds.max.y) - origin_y_;
    cell_width_ = width > 0.0 ? width / columns_ : 1.0;
    cell_height_ = height > 0.0 ? height / rows_ : 1.0;

    struct Span {
        int c0, c1, r0, r1;
    };
    std::vector<Span> spans(gridded.size());
    std::vector<std::uint32_t> counts(static_cast<std::size_t>(columns_) * rows_ + 1, 0);
    std::vector<std::uint32_t> in_grid;
    in_grid.reserve(gridded.size());
    for (std::size_t k = 0; k < gridded.size(); ++k) {
        const Rect hull = canvas::geometry::normalized(grown_[gridded[k]].min, grown_[gridded[k]].max);
        const Span s{column_of(hull.min.x), column_of(hull.max.x), row_of(hull.min.y), row_of(hull.max.y)};
        const auto cells = static_cast<std::size_t>(s.c1 - s.c0 + 1) * static_cast<std::size_t>(s.r1 - s.r0 + 1);
        if (cells > kMaxCellsPerObstacle) {
            everywhere_.push_back(gridded[k]);
            continue;
        }
        spans[in_grid.size()] = s;
        in_grid.push_back(gridded[k]);
        for (int r = s.r0; r <= s.r1; ++r) {
            for (int c = s.c0; c <= s.c1; ++c) ++counts[static_cast<std::size_t>(r) * columns_ + c + 1];
        }
    }
    for (std::size_t c = 1; c < counts.size(); ++c) counts[c] += counts[c - 1];
    cell_start_ = counts;
    cell_items_.resize(counts.back());
    for (std::size_t k = 0; k < in_grid.size(); ++k) {
        const Span& s = spans[k];
        for (int r = s.r0; r <= s.r1; ++r) {
            for (int c = s.c0; c <= s.c1; ++c) cell_items_[counts[static_cast<std::size_t>(r) * columns_ + c]++] = in_grid[k];
        }
    }
}

int SnapObstacleIndex::column_of(double x) const {
    return static_cast<int>(std::clamp(std::floor((x - origin_x_) / cell_width_), 0.0, columns_ - 1.0));
}

int SnapObstacleIndex::row_of(double y) const {
    return static_cast<int>(std::clamp(std::floor((y - origin_y_) / cell_height_), 0.0, rows_ - 1.0));
}

bool SnapObstacleIndex::blocks(const Rect& candidate) const {
    if (has_nan(candidate)) return false;
    for (const std::uint32_t i : everywhere_) {
        if (strictly_overlaps(candidate, grown_[i])) return true;
    }
    if (columns_ == 0) return false;
    // Overlapping intervals share a point, and the cell of that point lies in both cell ranges.
    const Rect hull = canvas::geometry::normalized(candidate.min, candidate.max);
    const int c0 = column_of(hull.min.x);
    const int c1 = column_of(hull.max.x);
    const int r0 = row_of(hull.min.y);
    const int r1 = row_of(hull.max.y);
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            const std::size_t cell = static_cast<std::size_t>(r) * columns_ + c;
            for (std::uint32_t k = cell_start_[cell]; k < cell_start_[cell + 1]; ++k) {
                if (strictly_overlaps(candidate, grown_[cell_items_[k]])) return true;
            }
        }
    }
    return false;
}

void SnapObstacleIndex::append_near(const std::vector<Key>& keys, float value, std::vector<std::uint32_t>& out) const {
    if (!std::isfinite(value)) return;
    // Float subtraction is monotone, so the keys within the tolerance form one run of the sorted keys.
    const auto first = std::partition_point(keys.begin(), keys.end(),
                                            [&](const Key& k) { return value - k.value > kTolerance; });
    for (auto it = first; it != keys.end() && !(it->value - value > kTolerance); ++it) out.push_back(it->obstacle);
}

void SnapObstacleIndex::related(const Rect& candidate, std::vector<std::uint32_t>& out) const {
    out.clear();
    const float lows[2] = {candidate.min.x, candidate.min.y};
    const float highs[2] = {candidate.max.x, candidate.max.y};
    for (int axis : {0, 1}) {
        const float mid = (lows[axis] + highs[axis]) / 2.0f;
        const float probes[kKeysPerAxis] = {lows[axis], highs[axis], mid, lows[axis], highs[axis]};
        for (int k = 0; k < kKeysPerAxis; ++k) append_near(keys_[axis * kKeysPerAxis + k], probes[k], out);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

}  // namespace layout_snap
