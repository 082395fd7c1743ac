// Move snapping: where a rectangle being moved or placed should settle so that it sits one gap beside its
// neighbours or lines up with them. Pure computations on world rectangles; no state is kept between calls,
// the callers keep last frame's snap themselves. Any thread, though today only the UI thread calls it.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "canvas/geometry.hpp"

namespace layout_snap {

using canvas::geometry::Point;
using canvas::geometry::Rect;

struct MoveSnapQuery {
    Rect rect;              // the rectangle being placed, at its unsnapped position
    Point offset;           // how far the caller moved it; only the direction matters
    float gap = 0.0f;       // world units to keep from a neighbour
    float max_distance = 0.0f;  // how far the snapped centre may lie from `rect`'s centre, world units
};

enum class AxisSnapKind : std::uint8_t { Align = 0, Gap = 1, None = 2 };

struct AxisSnap {
    float value = 0.0f;  // a candidate centre coordinate on one axis
    AxisSnapKind kind = AxisSnapKind::Align;

    bool operator==(const AxisSnap&) const = default;
};

// Ordered: among usable candidates a higher class wins. `Rejected` marks an unusable one.
enum class SnapClass : std::uint8_t { AlignOnly = 0, Contact = 1, CornerLock = 2, Rejected = 3 };

struct SnapCandidate {
    Rect rect;
    std::uint64_t index = 0;         // generation order
    std::uint64_t contact_axes = 0;  // 0 to 2
    std::uint64_t related_obstacles = 0;
    bool cross_motion_gap = false;
    float contact_length = 0.0f;
    float alignment_length = 0.0f;
    float distance_sq = 0.0f;
    SnapClass snap_class = SnapClass::Rejected;
};

// The index the callers pass when they re-check last frame's snap: it loses every tie.
inline constexpr std::uint64_t kRecheckIndex = std::numeric_limits<std::uint64_t>::max();

// Walking in order, drops every value within 0.5 (inclusive) of one already kept, so the first kind wins.
void dedupe_axis_snaps(std::vector<AxisSnap>& snaps);

// Scores one candidate position against every obstacle.
SnapCandidate evaluate_candidate_rect(const Rect& candidate, AxisSnapKind x_kind, AxisSnapKind y_kind,
                                      const MoveSnapQuery& query, std::span<const Rect> obstacles,
                                      std::uint64_t index);

// The snapped position of the query's rectangle, or none when nothing within reach is usable.
std::optional<Rect> best_move_snap_candidate(std::span<const Rect> obstacles, const MoveSnapQuery& query);

}  // namespace layout_snap
