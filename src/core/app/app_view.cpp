// The nominal view and the preferred paste point.
#include "app/app_view.hpp"

#include "sidebar/sidebar_model.hpp"

namespace app::view {

using canvas::geometry::Point;
using canvas::geometry::Rect;

Rect nominal_view_world_rect(Point pan, float zoom, bool leave_out_sidebar) {
    const float left = -kNominalViewWidth / 2 + (leave_out_sidebar ? sidebar::kPanelWidth : 0.0f);
    const Point first = (Point{left, -kNominalViewHeight / 2} - pan) / zoom;
    const Point second = (Point{kNominalViewWidth / 2, kNominalViewHeight / 2} - pan) / zoom;
    return {canvas::geometry::min_each(first, second), canvas::geometry::max_each(first, second)};
}

Point preferred_screen_point(std::optional<Point> pointer, const Rect& visible) {
    // A NaN coordinate fails every comparison of `contains` and counts as outside.
    if (pointer && visible.contains(*pointer)) return *pointer;
    return {(visible.min.x + visible.max.x) / 2, (visible.min.y + visible.max.y) / 2};
}

}  // namespace app::view
