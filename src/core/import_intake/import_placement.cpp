// Reserving the place of a pending import among the board's rectangles and the reservations made before it.
#include "import_intake/import_placement.hpp"

#include <cmath>
#include <cstdint>

#include "canvas/layout_snap.hpp"
#include "jobs/import_layout.hpp"

namespace import_placement {

namespace {

using canvas::geometry::Point;
using canvas::geometry::Rect;
using data::board_item::BoardLayoutItem;

Rect rect_around(Point center, float width, float height) {
    const Point half{width / 2.0f, height / 2.0f};
    return {center - half, center + half};
}

Rect rect_of(const BoardLayoutItem& item) { return rect_around({item.x, item.y}, item.width, item.height); }

// The larger of the two shifts that clear `other`: just right of it, or just above it, each one gap away.
float clearing_shift(const Rect& other, Point center, float width, float height, float gap) {
    const float right = std::fabs(other.max.x + gap + width / 2.0f - center.x);
    const float above = std::fabs(other.min.y - gap - height / 2.0f - center.y);
    return std::fmax(right, above);
}

}  // namespace

Point reserve_import_world(std::vector<BoardLayoutItem>& layout, Point preferred_center, float width, float height,
                           float gap, float snap_radius) {
    Point chosen = preferred_center;
    if (!layout.empty()) {
        const Rect candidate = rect_around(preferred_center, width, height);
        std::vector<Rect> obstacles;
        obstacles.reserve(layout.size());
        bool overlapped = false;
        float snap_distance = snap_radius;
        for (const BoardLayoutItem& item : layout) {
            const Rect rect = rect_of(item);
            obstacles.push_back(rect);
            if (jobs::import::touches(candidate, rect, gap)) {
                overlapped = true;
                snap_distance = std::fmax(snap_distance, clearing_shift(rect, preferred_center, width, height, gap));
            }
        }
        const layout_snap::MoveSnapQuery query{candidate, {0.0f, 0.0f}, gap, snap_distance};
        if (const auto snapped = layout_snap::best_move_snap_candidate(obstacles, query)) {
            const Point center = snapped->center();
            // Without an overlap the spot was free: only a short snap is worth leaving it for.
            if (overlapped || canvas::geometry::distance(center, preferred_center) <= snap_radius) chosen = center;
        }
    }
    const auto id = static_cast<std::int64_t>(~static_cast<std::uint64_t>(layout.size()));
    layout.push_back({id, chosen.x, chosen.y, width, height});
    return chosen;
}

}  // namespace import_placement
