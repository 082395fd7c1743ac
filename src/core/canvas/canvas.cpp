// The canvas state's camera, lookups, complete stacking order and the hand-over of pending changes.
#include "canvas/canvas.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace canvas {

using data::board_item::CanvasStackItem;
using data::board_item::CanvasStackItemKind;

namespace {

template <class T>
bool contains(const std::vector<T>& list, const T& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

std::vector<std::int64_t> merge_ids(std::span<const std::int64_t> first, std::span<const std::int64_t> second) {
    std::vector<std::int64_t> merged(first.begin(), first.end());
    for (std::int64_t id : second) {
        if (!contains(merged, id)) merged.push_back(id);
    }
    return merged;
}

geometry::Point CanvasState::screen_to_world(const geometry::Rect& viewport, geometry::Point screen) const {
    return (screen - viewport.center() - pan) / zoom;
}

geometry::Point CanvasState::world_to_screen(const geometry::Rect& viewport, geometry::Point world) const {
    return viewport.center() + pan + world * zoom;
}

CanvasImage* CanvasState::find_image(std::int64_t id) {
    for (auto& image : document.images) {
        if (image.id() == id) return &image;
    }
    return nullptr;
}

const CanvasImage* CanvasState::find_image(std::int64_t id) const {
    return const_cast<CanvasState*>(this)->find_image(id);
}

data::annotation::CanvasAnnotation* CanvasState::find_annotation(std::int64_t id) {
    for (auto& annotation : document.annotations) {
        if (annotation.id == id) return &annotation;
    }
    return nullptr;
}

const data::annotation::CanvasAnnotation* CanvasState::find_annotation(std::int64_t id) const {
    return const_cast<CanvasState*>(this)->find_annotation(id);
}

std::vector<CanvasStackItem> CanvasState::ordered_canvas_items_back_to_front() const {
    // Id sets keep this linear: the drawing asks for it every frame, on boards of thousands of items.
    std::unordered_set<std::int64_t> images_present;
    std::unordered_set<std::int64_t> annotations_present;
    for (const auto& image : document.images) images_present.insert(image.id());
    for (const auto& annotation : document.annotations) annotations_present.insert(annotation.id);
    std::unordered_set<std::int64_t> images_placed;
    std::unordered_set<std::int64_t> annotations_placed;
    std::vector<CanvasStackItem> ordered;
    ordered.reserve(document.images.size() + document.annotations.size());
    auto take = [&](const CanvasStackItem& entry) {
        const bool image = entry.kind == CanvasStackItemKind::Placement;
        if ((image ? images_present : annotations_present).contains(entry.id) &&
            (image ? images_placed : annotations_placed).insert(entry.id).second) {
            ordered.push_back(entry);
        }
    };
    for (const auto& entry : document.stack_order) take(entry);
    for (const auto& entry : natural_canvas_items_order()) take(entry);
    return ordered;
}

std::vector<CanvasStackItem> CanvasState::natural_canvas_items_order() const {
    std::vector<CanvasStackItem> order;
    order.reserve(document.images.size() + document.annotations.size());
    for (const auto& image : document.images) order.push_back(CanvasStackItem::placement(image.id()));
    for (const auto& annotation : document.annotations) order.push_back(CanvasStackItem::annotation(annotation.id));
    return order;
}

CanvasDocumentChanges CanvasState::take_document_changes() {
    CanvasDocumentChanges changes;
    for (std::int64_t id : std::exchange(document.dirty_item_ids, {})) {
        if (const auto* image = find_image(id)) changes.dirty_items.push_back(image->record.item);
    }
    for (std::int64_t id : std::exchange(document.dirty_annotation_ids, {})) {
        if (const auto* annotation = find_annotation(id)) changes.dirty_annotations.push_back(*annotation);
    }
    if (document.stack_order_dirty) changes.stack_order = ordered_canvas_items_back_to_front();
    document.stack_order_dirty = false;
    changes.removed_annotation_ids = std::exchange(document.removed_annotation_ids, {});
    return changes;
}

void CanvasState::end_pointer_transforms() {
    interaction.image_transform.reset();
    interaction.textbox_transform.reset();
    interaction.annotation_drag.reset();
}

void CanvasState::append_stack_entry_if_missing(CanvasStackItem entry) {
    if (!contains(document.stack_order, entry)) document.stack_order.push_back(entry);
}

void CanvasState::sort_images_by_z_index() {
    std::stable_sort(document.images.begin(), document.images.end(),
                     [](const CanvasImage& a, const CanvasImage& b) { return a.record.item.z_index < b.record.item.z_index; });
}

void CanvasState::insert_image_by_z_index(CanvasImage image) {
    // Where the images are already in order (a board loading, say), the place a stable sort would give the new
    // last image is after every image of its z index or lower; otherwise the sort decides.
    const auto by_z = [](const CanvasImage& a, const CanvasImage& b) {
        return a.record.item.z_index < b.record.item.z_index;
    };
    if (!std::is_sorted(document.images.begin(), document.images.end(), by_z)) {
        document.images.push_back(std::move(image));
        sort_images_by_z_index();
        return;
    }
    const auto at = std::upper_bound(document.images.begin(), document.images.end(), image, by_z);
    document.images.insert(at, std::move(image));
}

void CanvasState::drop_unused_preview_pixels() {
    if (render.cached_preview_pixels.empty()) return;
    std::unordered_set<std::int64_t> used;
    used.reserve(document.images.size());
    for (const CanvasImage& image : document.images) used.insert(image.asset_id());
    std::erase_if(render.cached_preview_pixels, [&](const auto& entry) { return !used.contains(entry.first); });
}

}  // namespace canvas
