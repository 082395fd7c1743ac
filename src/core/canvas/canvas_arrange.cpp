// The board's snapping obstacles and the arrangements of the selected images: compact block, column, row,
// and a common area. They move or rescale images and mark them dirty; annotations, the stacking order and
// the camera are left alone.
#include <algorithm>
#include <cmath>

#include "canvas/canvas.hpp"
#include "canvas/textbox_geometry.hpp"

namespace canvas {

using data::annotation::CanvasAnnotationKind;
using data::board_item::BoardLayoutItem;
using geometry::maximum;
using geometry::minimum;
using geometry::Point;
using geometry::Rect;

namespace {

Rect centred(Point centre, Point size) { return {centre - size / 2.0f, centre + size / 2.0f}; }

// Midpoint between the smallest and the largest centre coordinate per axis.
Point centres_middle(std::span<const BoardLayoutItem> items) {
    Point lo{items.front().x, items.front().y};
    Point hi = lo;
    for (const BoardLayoutItem& item : items) {
        lo = geometry::min_each(lo, {item.x, item.y});
        hi = geometry::max_each(hi, {item.x, item.y});
    }
    return (lo + hi) / 2.0f;
}

void stable_sort_by(std::vector<BoardLayoutItem>& items, float BoardLayoutItem::*axis) {
    std::stable_sort(items.begin(), items.end(), [axis](const BoardLayoutItem& a, const BoardLayoutItem& b) {
        return geometry::total_order(a.*axis, b.*axis) < 0;
    });
}

// The stored gap may be any float; negative or NaN would line images up overlapping or at NaN.
float usable_gap(float gap) { return maximum(gap, 0.0f); }

// The selected images one after another along an axis, in the order of their centres on it, the line centred
// on the old middle: a column (`column`) is left-aligned, a row bottom-aligned; neither is centred across.
std::size_t arrange_in_line(CanvasState& state, float gap, bool column) {
    auto items = state.selected_image_layout_items();
    if (items.size() < 2) return items.size();
    const float g = usable_gap(gap);
    stable_sort_by(items, column ? &BoardLayoutItem::y : &BoardLayoutItem::x);
    const Point middle = centres_middle(items);
    auto along = [column](const BoardLayoutItem& item) { return column ? item.height : item.width; };
    auto across = [column](const BoardLayoutItem& item) { return column ? item.width : item.height; };
    float thickness = 0.0f;
    for (const auto& item : items) thickness = maximum(thickness, across(item));
    std::vector<LayoutPlacement> placements;
    float cursor = 0.0f;
    for (const auto& item : items) {
        const float a = cursor + along(item) / 2.0f;
        const float c = column ? across(item) / 2.0f : thickness - across(item) / 2.0f;
        placements.push_back({item.id, column ? Point{c, a} : Point{a, c}});
        cursor += along(item) + g;
    }
    const float length = maximum(cursor - g, 0.0f);
    const Point size = column ? Point{thickness, length} : Point{length, thickness};
    return state.apply_arrangement(placements, middle - size / 2.0f);
}

}  // namespace

void CanvasState::mark_item_dirty(std::int64_t id) {
    if (id <= 0) return;
    auto& dirty = document.dirty_item_ids;
    if (std::find(dirty.begin(), dirty.end(), id) == dirty.end()) dirty.push_back(id);
}

std::vector<Rect> CanvasState::board_snap_obstacles_excluding(std::span<const std::int64_t> excluded_ids) const {
    std::vector<Rect> obstacles;
    for (const auto& image : document.images) {
        if (std::find(excluded_ids.begin(), excluded_ids.end(), image.id()) != excluded_ids.end()) continue;
        const float scale = maximum(image.record.item.scale, 0.01f);
        const Point size{static_cast<float>(image.record.asset.width) * scale,
                         static_cast<float>(image.record.asset.height) * scale};
        obstacles.push_back(centred({image.record.item.x, image.record.item.y}, size));
    }
    for (const auto& annotation : document.annotations) {
        if (annotation.kind == CanvasAnnotationKind::Textbox) obstacles.push_back(textbox_world_rect(annotation));
    }
    for (const auto& placeholder : interaction.import_placeholders) {
        obstacles.push_back(centred(placeholder.center, placeholder.size));
    }
    return obstacles;
}

std::vector<BoardLayoutItem> CanvasState::selected_image_layout_items() const {
    std::vector<BoardLayoutItem> items;
    for (const auto& image : document.images) {
        if (!is_selected(image.id())) continue;
        const auto& item = image.record.item;
        items.push_back({item.id, item.x, item.y, static_cast<float>(image.record.asset.width) * item.scale,
                         static_cast<float>(image.record.asset.height) * item.scale});
    }
    return items;
}

std::size_t CanvasState::apply_arrangement(std::span<const LayoutPlacement> placements, Point origin) {
    std::vector<std::int64_t> moved;
    for (const LayoutPlacement& placement : placements) {
        auto* image = find_image(placement.id);
        if (!image) continue;
        const Point centre = origin + placement.center;
        image->record.item.x = centre.x;
        image->record.item.y = centre.y;
        moved.push_back(placement.id);
    }
    for (std::int64_t id : moved) mark_item_dirty(id);
    return moved.size();
}

std::size_t CanvasState::arrange_selected_compact(float gap) {
    auto items = selected_image_layout_items();
    if (items.size() < 2) return items.size();
    sort_for_compact_layout(items);
    const Point middle = centres_middle(items);
    const auto layout = best_compact_layout(items, usable_gap(gap));
    if (!layout) return 0;
    return apply_arrangement(layout->placements, middle - layout->size / 2.0f);
}

std::size_t CanvasState::arrange_selected_vertical(float gap) { return arrange_in_line(*this, gap, true); }

std::size_t CanvasState::arrange_selected_horizontal(float gap) { return arrange_in_line(*this, gap, false); }

std::size_t CanvasState::apply_target_area_to_selected_images(float area) {
    if (!(area > 0.0f)) return 0;
    std::size_t count = 0;
    const std::vector<std::int64_t> ids = document.selected_item_ids;
    for (std::int64_t id : ids) {
        auto* image = find_image(id);
        if (!image) continue;
        const float w = static_cast<float>(image->record.asset.width);
        const float h = static_cast<float>(image->record.asset.height);
        if (!(w * h > geometry::kEpsilon)) continue;
        // The area is met unless a side would end up shorter than 24 world units.
        const float scale = maximum(std::sqrt(area / (w * h)),
                                    maximum(24.0f / maximum(w, 1.0f), 24.0f / maximum(h, 1.0f)));
        if (std::fabs(image->record.item.scale - scale) > geometry::kEpsilon) {
            image->record.item.scale = scale;
            mark_item_dirty(id);
            ++count;
        }
    }
    return count;
}

}  // namespace canvas
