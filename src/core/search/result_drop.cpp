// The steps of a search-result drop, in order; each returns its failure text so that the drop stops there.
#include "search/result_drop.hpp"

#include <cmath>

#include "import_intake/import_intake_drop.hpp"
#include "residency/residency.hpp"
#include "util/format.hpp"

namespace search {

namespace {

using canvas::geometry::Point;
using canvas::geometry::Rect;

constexpr std::uint8_t kWorkingTier = 1;

// The previewed group's centre when the canvas shows one, else the pointer in the world.
Point drop_target(const ResultDropContext& context, Point pointer) {
    const auto& preview = context.canvas.interaction.search_drag_preview;
    // The preview's target already includes any snap, so using it makes the drop land where the
    // preview showed the group.
    if (preview) return preview->target;
    const auto& canvas = context.canvas;
    // Undoes the view transform: window centre and pan come off in screen points, then zoom is
    // divided out. With the window centre at (500, 400), pan (20, 0) and zoom 2, a pointer at
    // (720, 500) gives the world point (100, 50).
    return (pointer - context.window_rect.center() - canvas.pan) / canvas.zoom;
}

// The centre of the union of the placements' bounds that the canvas still shows; `fallback` when none is.
Point source_centre(const canvas::CanvasState& canvas, std::span<const std::int64_t> ids, Point fallback) {
    std::optional<Rect> bounds;
    for (const std::int64_t id : ids) {
        const auto record = canvas.record_for_item_id(id);
        if (!record) continue;
        // The same lower limit on scale as in the preview, so both measure a placement alike.
        const float scale = std::fmax(record->item.scale, 0.01f);
        const Point half = Point{static_cast<float>(record->asset.width), static_cast<float>(record->asset.height)} *
                           (scale / 2.0f);
        const Point centre{record->item.x, record->item.y};
        const Rect rect{centre - half, centre + half};
        bounds = bounds ? canvas::geometry::union_of(*bounds, rect) : rect;
    }
    return bounds ? bounds->center() : fallback;
}

// Source and target together describe how far the group moves. When none of the ids has a record
// on the canvas, the source falls back to the target and the two coincide.
util::Status duplicate_placed(const ResultDropContext& context, std::span<const std::int64_t> ids, Point target,
                              std::vector<std::int64_t>& new_ids) {
    const Point source = source_centre(context.canvas, ids, target);
    auto copies = context.library->duplicate_board_items(ids, target.x, target.y, source.x, source.y);
    if (!copies) return util::fail(copies.error());
    for (auto& copy : *copies) {
        // The id is read first because the copy is moved into the canvas on the next line. It
        // joins the new ids only once the canvas has accepted the item.
        const std::int64_t id = copy.item.id;
        if (auto added = context.canvas.add_reference_item(std::move(copy)); !added) return added;
        new_ids.push_back(id);
    }
    return {};
}

// Area grows with the square of the scale, hence the square root. A 1200 × 1200 image with a
// target area of 90000 gets sqrt(0.0625) = 0.25 and covers 300 × 300, while a 400 × 100 image
// would get 1.5 and is held at 1.
float placement_scale(const data::asset::ImageAsset& asset, float target_area) {
    // A zero side would make the area zero and the division below meaningless.
    if (asset.width == 0 || asset.height == 0) return 1.0f;
    const float area = static_cast<float>(asset.width) * static_cast<float>(asset.height);
    return std::fmin(std::sqrt(std::fmax(target_area, 1.0f) / area), 1.0f);
}

// The order matters: the place is reserved and its placeholder shown before the board item is
// created, and the load is queued last because it carries the created record. Each failure after
// the reservation must take the reservation back before returning.
util::Status place_asset(const ResultDropContext& context, std::vector<data::board_item::BoardLayoutItem>& layout,
                         std::int64_t asset_id, Point target, std::vector<std::int64_t>& new_ids) {
    auto asset = context.library->load_asset(asset_id);
    if (!asset) return util::fail(asset.error());
    const auto reservation = context.intake.reserve_import(
        layout, context.active_board_id, asset->filename, jobs::image_formats::ImageDimensions{asset->width, asset->height},
        import_intake::import_placement_settings(context.settings, context.canvas.zoom), target);
    if (const auto& placeholder = reservation.placeholder) {
        context.canvas.add_import_placeholder(placeholder->request_id, placeholder->label, placeholder->center.x,
                                              placeholder->center.y, placeholder->size.x, placeholder->size.y);
    }
    const auto take_back = [&] {
        import_intake::remove_import_reservation(context.intake, context.canvas, context.active_board_id,
                                                 reservation);
    };
    // The reservation may name a place of its own for the item; without one the item goes to the
    // drop target.
    const Point centre = reservation.anchor.value_or(target);
    auto created = context.library->create_board_item_from_asset(
        asset_id, 0, centre.x, centre.y, placement_scale(*asset, context.settings.import_target_canvas_area), 0.0f);
    if (!created) {
        take_back();
        return util::fail(created.error());
    }
    // Taken before the record is moved into the load request below.
    new_ids.push_back(created->item.id);

    jobs::import::LoadExistingRequest load;
    // The load carries the reservation's request id, which ties it to the place held for it.
    load.request_id = reservation.request_id;
    load.record = std::move(*created);
    load.board_id = context.active_board_id;
    load.max_texture_side = context.max_texture_side;
    load.canvas_image_max_side = context.settings.canvas_image_max_side;
    load.tier = kWorkingTier;
    load.background = true;
    if (auto queued = context.worker->enqueue(std::move(load)); !queued) {
        take_back();
        return queued;
    }
    return {};
}

util::Status place_all(const ResultDropContext& context, const SearchDropRequest& request,
                       std::vector<std::int64_t>& new_ids) {
    // Computed once, so duplicates and new placements share one target even though the canvas
    // changes in between.
    const Point target = drop_target(context, request.pointer);
    if (auto duplicated = duplicate_placed(context, request.item_ids, target, new_ids); !duplicated) {
        return duplicated;
    }
    // Taken after the duplicates have joined the canvas, so that the snapshot reflects them when
    // places are reserved for the new placements.
    auto layout = import_intake::import_layout_snapshot(context.library, context.canvas);
    if (!layout) return util::fail(layout.error());
    for (const std::int64_t asset_id : request.asset_ids) {
        if (auto placed = place_asset(context, *layout, asset_id, target, new_ids); !placed) return placed;
    }
    return {};
}

}  // namespace

std::optional<ResultDropOutcome> place_search_results(const ResultDropContext& context,
                                                      const SearchDropRequest& request) {
    if (request.empty()) return std::nullopt;
    ResultDropOutcome outcome;
    if (!context.library || !context.worker) {
        outcome.status = "Storage unavailable";
        return outcome;
    }
    if (auto placed = place_all(context, request, outcome.new_ids); !placed) {
        outcome.status = placed.error();
        return outcome;
    }
    // Selecting comes before arranging because the arrangement acts on the selection. It waits
    // until every step has succeeded, and a single new item is not rearranged.
    context.canvas.select_items(outcome.new_ids);
    if (outcome.new_ids.size() > 1) context.canvas.arrange_selected_compact(context.settings.import_gap);
    const std::size_t count = outcome.new_ids.size();
    outcome.status = util::format("Added {} search {}", count, count == 1 ? "image" : "images");
    // The preview has to last until here, because the drop target was read from it.
    context.canvas.clear_search_drag_preview();
    context.canvas.clear_move_preview_placeholders();
    outcome.placed = true;
    return outcome;
}

}  // namespace search
