// Restacking the selection, its bounds in world and screen units, the camera focus on it, and emptying the
// canvas for a board switch.
#include <algorithm>

#include "canvas/canvas.hpp"
#include "canvas/interaction.hpp"
#include "canvas/textbox_geometry.hpp"

namespace canvas {

using data::annotation::CanvasAnnotationKind;
using data::board_item::CanvasStackItem;
using geometry::Point;
using geometry::Rect;

namespace {

void extend(std::optional<Rect>& bounds, const Rect& rect) {
    bounds = bounds ? geometry::union_of(*bounds, rect) : rect;
}

Point image_half_extents(const CanvasImage& image, float zoom) {
    const float scale = geometry::maximum(image.record.item.scale, 0.01f);
    return Point{static_cast<float>(image.record.asset.width), static_cast<float>(image.record.asset.height)} *
           (scale * zoom * 0.5f);
}

}  // namespace

bool CanvasState::move_selected_canvas_items(bool to_back) {
    std::vector<CanvasStackItem> selected;
    for (std::int64_t id : document.selected_item_ids) {
        if (find_image(id)) selected.push_back(CanvasStackItem::placement(id));
    }
    for (std::int64_t id : document.selected_annotation_ids) {
        if (find_annotation(id)) selected.push_back(CanvasStackItem::annotation(id));
    }
    if (selected.empty()) return false;

    std::vector<CanvasStackItem> chosen;
    std::vector<CanvasStackItem> rest;
    for (const auto& entry : ordered_canvas_items_back_to_front()) {
        const bool is_chosen = std::find(selected.begin(), selected.end(), entry) != selected.end();
        (is_chosen ? chosen : rest).push_back(entry);
    }
    std::vector<CanvasStackItem> order = to_back ? chosen : rest;
    const auto& after = to_back ? rest : chosen;
    order.insert(order.end(), after.begin(), after.end());

    if (order == document.stack_order) return false;
    document.stack_order = std::move(order);
    document.stack_order_dirty = true;
    return true;
}

std::optional<Rect> CanvasState::selected_world_bounds() const {
    std::optional<Rect> bounds;
    for (const auto& image : document.images) {
        if (!is_selected(image.id())) continue;
        const Point centre{image.record.item.x, image.record.item.y};
        const Point half = image_half_extents(image, 1.0f);
        extend(bounds, {centre - half, centre + half});
    }
    for (const auto& annotation : document.annotations) {
        if (!is_annotation_selected(annotation.id)) continue;
        extend(bounds, annotation.kind == CanvasAnnotationKind::Textbox
                           ? textbox_world_rect(annotation)
                           : geometry::normalized({annotation.start_x, annotation.start_y},
                                                  {annotation.end_x, annotation.end_y}));
    }
    return bounds;
}

std::optional<Rect> CanvasState::selection_screen_rect(const Rect& viewport) const {
    std::optional<Rect> bounds;
    for (const auto& image : document.images) {
        if (!is_selected(image.id())) continue;
        const auto corners = interaction::image_screen_corners(viewport, *this, image);
        extend(bounds, geometry::bounding_box(corners));
    }
    for (const auto& annotation : document.annotations) {
        if (is_annotation_selected(annotation.id)) {
            extend(bounds, interaction::annotation_screen_rect(viewport, *this, annotation));
        }
    }
    return bounds;
}

bool CanvasState::focus_selection_in_view(const Rect& viewport, const Rect& fit) {
    const auto bounds = selected_world_bounds();
    if (!bounds) return false;
    // A 48-point margin on each side of the fit rectangle.
    const float available_width = geometry::maximum(fit.width() - 96.0f, 1.0f);
    const float available_height = geometry::maximum(fit.height() - 96.0f, 1.0f);
    zoom = geometry::clamp(geometry::minimum(available_width / geometry::maximum(bounds->width(), 1.0f),
                                             available_height / geometry::maximum(bounds->height(), 1.0f)),
                           kMinZoom, kMaxZoom);
    pan = fit.center() - viewport.center() - bounds->center() * zoom;
    return true;
}

void CanvasState::clear_for_board_switch() {
    finish_textbox_edit();
    document = {};
    interaction = {};
    render.textbox_layout_cache.clear();
    render.pending_tier_loads.clear();
    // No image is left to show these; a reload refills them. The pending crop previews keep their own copies.
    render.cached_preview_pixels.clear();
}

}  // namespace canvas
