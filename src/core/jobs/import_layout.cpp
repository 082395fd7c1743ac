// The choice of a free spot beside a board's layout for an incoming rectangle.
#include "jobs/import_layout.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <vector>

#include "canvas/snap_obstacle_index.hpp"

namespace jobs::import {

namespace {

using canvas::geometry::Point;
using canvas::geometry::Rect;
namespace geometry = canvas::geometry;

// Keys closer than this count as equal, so that float noise never decides between two spots.
constexpr float kTieTolerance = 0.001f;

struct LayoutRect {
    Rect rect;
    std::int64_t id = 0;
};

// Half sizes floored at 0; a NaN size counts as 0 (fmax drops the NaN).
Rect centered_rect(Point center, float width, float height) {
    const Point half{geometry::maximum(width, 0.0f) * 0.5f, geometry::maximum(height, 0.0f) * 0.5f};
    return {center - half, center + half};
}

LayoutRect layout_rect(const data::board_item::BoardLayoutItem& item) {
    return {centered_rect({item.x, item.y}, item.width, item.height), item.id};
}

float squared_distance(Point a, Point b) {
    const Point d = a - b;
    return geometry::dot(d, d);
}

struct CandidateKeys {
    float area_distance = 0.0f;
    float preferred_distance = 0.0f;
    float aspect = 1.0f;
};

// Larger never wins; smaller by the tolerance or more wins; anything closer is a tie left to the next key, and a
// tie on every key keeps the earlier candidate.
bool beats(const CandidateKeys& challenger, const CandidateKeys& best) {
    const float challenger_keys[] = {challenger.area_distance, challenger.preferred_distance, challenger.aspect};
    const float best_keys[] = {best.area_distance, best.preferred_distance, best.aspect};
    for (int i = 0; i < 3; ++i) {
        if (challenger_keys[i] > best_keys[i]) return false;
        if (best_keys[i] - challenger_keys[i] >= kTieTolerance) return true;
    }
    return false;
}

}  // namespace

bool touches(const Rect& candidate, const Rect& existing, float gap) {
    return candidate.min.y < existing.max.y + gap && candidate.min.x < existing.max.x + gap &&
           candidate.max.x > existing.min.x - gap && candidate.max.y > existing.min.y - gap;
}

Point arrange_rect_with_existing_layout(std::span<const data::board_item::BoardLayoutItem> items,
                                        const Rect& placement_area, Point preferred_center, float width, float height,
                                        float gap) {
    if (items.empty()) return preferred_center;

    std::vector<LayoutRect> layout;
    layout.reserve(items.size());
    for (const auto& item : items) layout.push_back(layout_rect(item));
    std::stable_sort(layout.begin(), layout.end(), [](const LayoutRect& a, const LayoutRect& b) {
        if (const auto y = geometry::total_order(a.rect.min.y, b.rect.min.y); y != 0) return y < 0;
        if (const auto x = geometry::total_order(a.rect.min.x, b.rect.min.x); x != 0) return x < 0;
        return a.id < b.id;
    });
    // Every candidate is tested against the whole layout; the grid makes each test meet only its neighbours.
    std::vector<Rect> rects;
    rects.reserve(layout.size());
    for (const LayoutRect& r : layout) rects.push_back(r.rect);
    std::vector<std::uint32_t> everyone(rects.size());
    std::iota(everyone.begin(), everyone.end(), 0u);
    const layout_snap::SnapObstacleIndex blocking(rects, everyone, gap);
    Rect layout_bounds = layout.front().rect;
    for (const LayoutRect& r : layout) layout_bounds = geometry::union_of(layout_bounds, r.rect);

    const Point size{geometry::maximum(width, 0.0f), geometry::maximum(height, 0.0f)};
    std::optional<Point> best_center;
    CandidateKeys best_keys;
    for (const LayoutRect& r : layout) {
        const Point right{r.rect.max.x + gap, r.rect.min.y};
        const Point below{r.rect.min.x, r.rect.max.y + gap};
        for (const Point min : {right, below}) {
            const Rect candidate{min, min + size};
            if (blocking.blocks(candidate)) continue;

            const Point center = candidate.center();
            const Point clamped{geometry::clamp(center.x, placement_area.min.x, placement_area.max.x),
                                geometry::clamp(center.y, placement_area.min.y, placement_area.max.y)};
            const Rect bounds = geometry::union_of(layout_bounds, candidate);
            const float bounds_width = geometry::maximum(bounds.width(), 1.0f);
            const float bounds_height = geometry::maximum(bounds.height(), 1.0f);
            const CandidateKeys keys{squared_distance(center, clamped), squared_distance(center, preferred_center),
                                     geometry::maximum(bounds_width, bounds_height) /
                                         geometry::minimum(bounds_width, bounds_height)};
            if (!best_center || beats(keys, best_keys)) {
                best_center = center;
                best_keys = keys;
            }
        }
    }
    // With finite numbers the right spot of the rectangle reaching furthest right is always free; the preferred
    // centre is the answer for layouts that no candidate can clear.
    return best_center.value_or(preferred_center);
}

Point settle_import_center(std::span<const data::board_item::BoardLayoutItem> items, std::optional<Point> wanted,
                           const Rect& placement_area, Point preferred_center, float width, float height, float gap) {
    if (wanted) {
        const Rect rect = centered_rect(*wanted, width, height);
        const bool taken = std::any_of(items.begin(), items.end(), [&](const auto& item) {
            return touches(rect, layout_rect(item).rect, gap);
        });
        if (!taken) return *wanted;
    }
    return arrange_rect_with_existing_layout(items, placement_area, preferred_center, width, height, gap);
}

util::Result<Point> resolve_import_world(const storage::db::Library& library, std::int64_t board_id,
                                         std::optional<Point> anchor, const Rect& viewport, Point preferred_center,
                                         float width, float height, float gap) {
    auto items = library.load_board_layout_items_for_board(board_id);
    if (!items) return util::fail(items.error());
    return settle_import_center(*items, anchor, viewport, preferred_center, width, height, gap);
}

}  // namespace jobs::import
