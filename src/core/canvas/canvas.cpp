// The canvas state's camera, lookups, complete stacking order and the hand-over of pending changes.
#include "canvas/canvas.hpp"

#include <algorithm>
#include <iterator>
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

// The distinct ids of one list, each placed at most once in a stacking order.
class PlacedIds {
public:
    template <class List, class IdOf>
    PlacedIds(const List& list, IdOf id_of) {
        ids_.reserve(list.size());
        for (const auto& element : list) ids_.push_back(id_of(element));
        std::sort(ids_.begin(), ids_.end());
        ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
        placed_.assign(ids_.size(), false);
    }

    // True the first time for an id of the list; false for a repeat and for an id the list does not hold.
    bool place(std::int64_t id) {
        const auto at = std::lower_bound(ids_.begin(), ids_.end(), id);
        if (at == ids_.end() || *at != id) return false;
        auto placed = placed_[static_cast<std::size_t>(at - ids_.begin())];
        if (placed) return false;
        placed = true;
        return true;
    }

private:
    std::vector<std::int64_t> ids_;
    std::vector<bool> placed_;
};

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
    const std::size_t at = image_index_.find(document.images, id, [](const CanvasImage& image) { return image.id(); });
    return at < document.images.size() ? &document.images[at] : nullptr;
}

const CanvasImage* CanvasState::find_image(std::int64_t id) const {
    return const_cast<CanvasState*>(this)->find_image(id);
}

data::annotation::CanvasAnnotation* CanvasState::find_annotation(std::int64_t id) {
    auto& annotations = document.annotations;
    const std::size_t at = annotation_index_.find(annotations, id, [](const auto& annotation) { return annotation.id; });
    return at < annotations.size() ? &annotations[at] : nullptr;
}

const data::annotation::CanvasAnnotation* CanvasState::find_annotation(std::int64_t id) const {
    return const_cast<CanvasState*>(this)->find_annotation(id);
}

std::vector<CanvasStackItem> CanvasState::ordered_canvas_items_back_to_front() const {
    // Sorted ids keep this O(n log n) without a hash node per item: the drawing asks for it every frame, on boards
    // of thousands of items.
    PlacedIds images(document.images, [](const CanvasImage& image) { return image.id(); });
    PlacedIds annotations(document.annotations, [](const auto& annotation) { return annotation.id; });
    std::vector<CanvasStackItem> ordered;
    ordered.reserve(document.images.size() + document.annotations.size());
    auto take = [&](const CanvasStackItem& entry) {
        if ((entry.kind == CanvasStackItemKind::Placement ? images : annotations).place(entry.id)) {
            ordered.push_back(entry);
        }
    };
    for (const auto& entry : document.stack_order) take(entry);
    for (const auto& image : document.images) take(CanvasStackItem::placement(image.id()));
    for (const auto& annotation : document.annotations) take(CanvasStackItem::annotation(annotation.id));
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

void CanvasState::insert_images_by_z_index(std::vector<CanvasImage> added) {
    // Where the images are already in order (a board loading, say), a stable sort of the old images followed by
    // the new ones keeps the old run and puts each new one after every image of its z index or lower, in the order
    // they came; otherwise the sort decides.
    const auto by_z = [](const CanvasImage& a, const CanvasImage& b) {
        return a.record.item.z_index < b.record.item.z_index;
    };
    auto& images = document.images;
    if (!std::is_sorted(images.begin(), images.end(), by_z)) {
        std::move(added.begin(), added.end(), std::back_inserter(images));
        sort_images_by_z_index();
        return;
    }
    // A few images are inserted one by one, each after the images of its z index or lower, moving only the
    // images behind it; a whole board's worth is merged in one pass instead.
    if (added.size() * 8 < images.size()) {
        for (auto& image : added) {
            const auto at = std::upper_bound(images.begin(), images.end(), image, by_z);
            images.insert(at, std::move(image));
        }
        return;
    }
    const auto old_count = static_cast<std::ptrdiff_t>(images.size());
    // Each pass below takes a buffer the size of the batch; a paste of thousands, already in order and above
    // everything shown, needs neither.
    if (!std::is_sorted(added.begin(), added.end(), by_z)) std::stable_sort(added.begin(), added.end(), by_z);
    const bool above_all = images.empty() || added.empty() || !by_z(added.front(), images.back());
    images.reserve(images.size() + added.size());
    std::move(added.begin(), added.end(), std::back_inserter(images));
    if (!above_all) std::inplace_merge(images.begin(), images.begin() + old_count, images.end(), by_z);
}

void CanvasState::drop_unused_preview_pixels() {
    if (render.cached_preview_pixels.empty()) return;
    std::unordered_set<std::int64_t> used;
    used.reserve(document.images.size());
    for (const CanvasImage& image : document.images) used.insert(image.asset_id());
    std::erase_if(render.cached_preview_pixels, [&](const auto& entry) { return !used.contains(entry.first); });
}

}  // namespace canvas
