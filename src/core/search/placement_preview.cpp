// Packing and snapping of the search placement preview.
#include "search/placement_preview.hpp"

#include <algorithm>

#include "canvas/canvas_compact_layout.hpp"
#include "canvas/layout_snap.hpp"
#include "import_intake/import_intake.hpp"
#include "image_formats/image_formats.hpp"

namespace search {

namespace {

using canvas::geometry::Point;
using canvas::geometry::Rect;

// Screen points: how close a snap must lie to be taken, and how far the best candidate may move before it
// replaces last frame's snap (so the preview does not flicker between neighbouring positions).
constexpr float kSnapDistance = 32.0f;
constexpr float kSnapHysteresis = 6.4f;

// Turns a length in screen points into world units, so that limits meant for the eye stay the same
// size at every zoom. At zoom 2, 32 points are 16 world units. The lower limit on zoom keeps the
// division from blowing up near zero.
float world_length(const canvas::CanvasState& canvas, float points) {
    return points / std::max(canvas.zoom, canvas::CanvasState::kMinZoom);
}

Rect centred(Point centre, Point size) { return {centre - size / 2.0f, centre + size / 2.0f}; }

// Needs at least one record, because the first one seeds the box. A record's x and y are its
// centre, not a corner.
Rect bounds_of(const std::vector<data::board_item::BoardLayoutItem>& records) {
    Rect box = centred({records[0].x, records[0].y}, {records[0].width, records[0].height});
    for (const auto& record : records) {
        box = canvas::geometry::union_of(box, centred({record.x, record.y}, {record.width, record.height}));
    }
    return box;
}

// Packs the records with `gap` and centres the packed block on `centre`; with one record, or when packing gives
// nothing, the records stay where they are.
void pack_about(std::vector<data::board_item::BoardLayoutItem>& records, Point centre, float gap) {
    if (records.size() < 2) return;
    auto order = records;
    // Sorting works on a copy, so the caller's records keep their order and the packed places are
    // matched back to them by id.
    canvas::sort_for_compact_layout(order);
    const auto layout = canvas::best_compact_layout(order, gap);
    if (!layout) return;
    // Packed centres count from the block's minimum corner, so that corner is found first. With
    // centre (100, 100) and a block of 60 × 40 the origin is (70, 80), and a packed centre of (15,
    // 20) lands at (85, 100).
    const Point origin = centre - layout->size / 2.0f;
    for (const auto& placement : layout->placements) {
        auto record = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.id == placement.id; });
        record->x = origin.x + placement.center.x;
        record->y = origin.y + placement.center.y;
    }
}

// Last frame's snap is kept while it still holds and the new best lies close to it; a snap farther than
// 32 screen points from the group is dropped.
std::optional<Rect> choose_snap(const canvas::CanvasState& canvas, const Rect& group, Point offset,
                                std::span<const std::int64_t> item_ids) {
    // The dragged items are left out of the obstacles, since otherwise the group could snap
    // against its own old places.
    const auto obstacles = canvas.board_snap_obstacles_excluding(item_ids);
    const float reach = world_length(canvas, kSnapDistance);
    const layout_snap::MoveSnapQuery query{group, offset, canvas.layout_gap, reach};
    const auto candidate = layout_snap::best_move_snap_candidate(obstacles, query);
    std::optional<Rect> stored;
    const auto& preview = canvas.interaction.search_drag_preview;
    if (preview && preview->snap_rect) {
        // The pointer has moved since last frame, so the old snap is tested again with this
        // frame's group, offset and obstacles before it may compete with the new best.
        const auto again = layout_snap::evaluate_candidate_rect(
            *preview->snap_rect, layout_snap::AxisSnapKind::None, layout_snap::AxisSnapKind::None, query, obstacles,
            layout_snap::kRecheckIndex);
        if (again.snap_class != layout_snap::SnapClass::Rejected) stored = preview->snap_rect;
    }
    // The new candidate wins by default and the stored snap fills in when there is none. The
    // stored one takes over only when the two centres lie within 6.4 screen points: at zoom 2 that
    // is 3.2 world units, so a candidate 3 units away keeps the old snap and one 4 units away
    // replaces it.
    std::optional<Rect> choice = candidate ? candidate : stored;
    if (candidate && stored &&
        canvas::geometry::distance(candidate->center(), stored->center()) <= world_length(canvas, kSnapHysteresis)) {
        choice = stored;
    }
    // The world distance is multiplied by zoom to compare in screen points. At zoom 2 a snap
    // centre 16 world units from the group's is exactly 32 points away and is already dropped.
    // This test comes last so that it covers a kept snap as well as a new one.
    if (choice && canvas::geometry::distance(choice->center(), group.center()) * canvas.zoom >= kSnapDistance) {
        choice.reset();
    }
    return choice;
}

// Builds the group from the board's current placements, packs it about its own centre, and then
// works out a single shift that carries the whole block to the pointer or to the snap. The
// document's images are only read; the moved ones are copies.
void preview_placed_results(canvas::CanvasState& canvas, const palette::SearchResultDragState& drag,
                            Point pointer_world) {
    std::vector<data::board_item::BoardLayoutItem> records;
    for (const auto& image : canvas.document.images) {
        // Ids without an image in the document get no record, so they neither widen the group nor
        // appear in the preview.
        if (std::find(drag.item_ids.begin(), drag.item_ids.end(), image.id()) == drag.item_ids.end()) continue;
        const float scale = std::max(image.record.item.scale, 0.01f);
        records.push_back({image.id(), image.record.item.x, image.record.item.y,
                           static_cast<float>(image.record.asset.width) * scale,
                           static_cast<float>(image.record.asset.height) * scale});
    }
    // The helpers below need a record to start from, and without this reset the previous frame's
    // preview would stay on the canvas.
    if (records.empty()) {
        canvas.interaction.search_drag_preview.reset();
        return;
    }
    pack_about(records, bounds_of(records).center(), canvas.layout_gap);
    // Packing changes the extent of the group, so the bounds are taken again. A single record is
    // not packed and keeps its own bounds.
    const Rect arranged = bounds_of(records);
    const Point offset = pointer_world - arranged.center();
    const Rect group = centred(pointer_world, arranged.size());
    const auto snap = choose_snap(canvas, group, offset, drag.item_ids);
    // The group is centred on the pointer, so adding the difference of centres puts the target on
    // the snap's centre. With the pointer at (100, 100) and a snap centred at (108, 96), the
    // target is (108, 96).
    const Point target = snap ? pointer_world + (snap->center() - group.center()) : pointer_world;

    canvas::SearchDragPreview preview{.images = {}, .target = target, .snap_rect = snap};
    // Walking the drag's ids gives the copies the drag's order instead of the document's. Each
    // copy moves by the same vector, from the arranged centre to the target, which keeps the
    // packed spacing intact.
    for (const std::int64_t id : drag.item_ids) {
        const auto record = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.id == id; });
        const auto* image = canvas.find_image(id);
        if (record == records.end() || !image) continue;
        canvas::CanvasImage copy = *image;
        copy.record.item.x = record->x + (target.x - arranged.center().x);
        copy.record.item.y = record->y + (target.y - arranged.center().y);
        preview.images.push_back(std::move(copy));
    }
    canvas.interaction.search_drag_preview = std::move(preview);
}

void preview_placeholders(canvas::CanvasState& canvas, const palette::SearchResultDragState& drag,
                          Point pointer_world, float gap) {
    std::vector<data::board_item::BoardLayoutItem> records;
    // These results have no item id yet, so the index serves as one for matching packed places.
    // Each record starts at the pointer, which is where a single one stays.
    for (std::size_t i = 0; i < drag.placeholder_sizes.size(); ++i) {
        const Point size = drag.placeholder_sizes[i];
        records.push_back({static_cast<std::int64_t>(i), pointer_world.x, pointer_world.y, size.x, size.y});
    }
    pack_about(records, pointer_world, gap);
    auto& placeholders = canvas.interaction.hover_preview_placeholders;
    // Cleared even when the drag has no placeholder sizes, so outlines from an earlier frame do
    // not linger.
    placeholders.clear();
    for (const auto& record : records) {
        placeholders.push_back({{}, 0, {record.x, record.y}, {record.width, record.height}});
    }
}

}  // namespace

Point asset_placeholder_size(const std::optional<std::filesystem::path>& original_path, float target_area) {
    std::optional<jobs::image_formats::ImageDimensions> pixels;
    if (original_path) pixels = jobs::image_formats::image_dimensions(*original_path);
    return import_intake::import_world_size(pixels.value_or(import_intake::kNominalImportSize), target_area);
}

// The two kinds are packed separately about the same pointer: placed results with the canvas's own
// layout gap, placeholders with `gap`. Only the placed results snap.
void update_search_placement_preview(canvas::CanvasState& canvas, const palette::SearchResultDragState& drag,
                                     Point pointer_world, float gap) {
    if (drag.item_ids.empty()) {
        canvas.interaction.search_drag_preview.reset();
    } else {
        preview_placed_results(canvas, drag, pointer_world);
    }
    preview_placeholders(canvas, drag, pointer_world, gap);
}

void clear_search_placement_preview(canvas::CanvasState& canvas) {
    canvas.clear_search_drag_preview();
    canvas.interaction.hover_preview_placeholders.clear();
}

}  // namespace search
