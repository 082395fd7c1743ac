// Load order of a board's placements.
#include "jobs/import_load_order.hpp"

#include <algorithm>
#include <cmath>

namespace jobs::import {

namespace geometry = canvas::geometry;

float record_viewport_distance_sq(const data::board_item::BoardItemWithAsset& record,
                                  const geometry::Rect& viewport) {
    const float scale = geometry::maximum(record.item.scale, 0.01f);
    const geometry::Point half{static_cast<float>(record.asset.width) * scale * 0.5f,
                               static_cast<float>(record.asset.height) * scale * 0.5f};
    const geometry::Point center{record.item.x, record.item.y};
    const geometry::Rect rect{center - half, center + half};
    if (rect.max.x >= viewport.min.x && viewport.max.x >= rect.min.x && viewport.max.y >= rect.min.y &&
        rect.max.y >= viewport.min.y) {
        return 0.0f;
    }
    // geometry::clamp never stops on an inverted or NaN viewport, which callers do not pass anyway.
    const geometry::Point middle = rect.center();
    const float dx = middle.x - geometry::clamp(middle.x, viewport.min.x, viewport.max.x);
    const float dy = middle.y - geometry::clamp(middle.y, viewport.min.y, viewport.max.y);
    return dx * dx + dy * dy;
}

std::strong_ordering viewport_distance_order(float a, float b) {
    // x86-64 arithmetic makes NaNs with the sign bit set (∞ − ∞ gives 0xffc00000), which the total order puts
    // before every number; a broken placement belongs last, so its NaN is made positive.
    const auto positive_nan = [](float d) { return std::isnan(d) ? std::fabs(d) : d; };
    return geometry::total_order(positive_nan(a), positive_nan(b));
}

std::strong_ordering record_load_order(const data::board_item::BoardItemWithAsset& a,
                                       const data::board_item::BoardItemWithAsset& b,
                                       const geometry::Rect& viewport) {
    if (const auto by_distance = viewport_distance_order(record_viewport_distance_sq(a, viewport),
                                                         record_viewport_distance_sq(b, viewport));
        by_distance != 0) {
        return by_distance;
    }
    if (const auto by_z = a.item.z_index <=> b.item.z_index; by_z != 0) return by_z;
    return a.item.id <=> b.item.id;
}

void sort_records_by_load_order(std::span<data::board_item::BoardItemWithAsset> records,
                                const geometry::Rect& viewport) {
    std::stable_sort(records.begin(), records.end(),
                     [&](const auto& a, const auto& b) { return record_load_order(a, b, viewport) < 0; });
}

}  // namespace jobs::import
