// The board commands: copy, paste, duplicate, delete from board, and front and back. Each edits the canvas
// document and the library rows first and commits last; none keeps state between calls or offers an undo.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "active_board_commands.hpp"
#include "canvas/canvas.hpp"
#include "data/annotation.hpp"
#include "data/board_item.hpp"
#include "document_persistence.hpp"
#include "jobs/import_layout.hpp"
#include "storage/db.hpp"
#include "util/format.hpp"

namespace active_board_commands {

namespace {

using canvas::geometry::Point;
using canvas::geometry::Rect;
using data::board_item::CanvasStackItem;
using data::board_item::CanvasStackItemKind;
namespace geometry = canvas::geometry;
namespace annotation = data::annotation;

constexpr std::string_view kPlacementEntry = "placement";
constexpr std::string_view kAnnotationEntry = "annotation";

// Position of the first equal id, when listed.
std::optional<std::uint64_t> position_of(const std::vector<std::int64_t>& ids, std::int64_t id) {
    const auto at = std::find(ids.begin(), ids.end(), id);
    if (at == ids.end()) return std::nullopt;
    return static_cast<std::uint64_t>(at - ids.begin());
}

util::Status commit(BoardCommandContext& context) {
    return context.persistence.commit_canvas_changes(context.library, context.canvas, context.session);
}

// The annotation's style texts turned back into the library's values, checked in this order: kind, text size,
// stroke width, colour. The first unknown text is the error.
struct AnnotationStyle {
    annotation::CanvasAnnotationKind kind;
    annotation::CanvasAnnotationTextSize text_size;
    annotation::CanvasAnnotationStrokeWidth stroke_width;
    annotation::CanvasAnnotationColor color;
};

util::Result<AnnotationStyle> style_of(const ClipboardAnnotation& copied) {
    const auto kind = annotation::canvas_annotation_kind_from_str(copied.kind);
    if (!kind) return util::fail(util::format("unknown copied annotation kind: {}", copied.kind));
    const auto text_size = annotation::canvas_annotation_text_size_from_str(copied.text_size);
    if (!text_size) return util::fail(util::format("unknown copied text size: {}", copied.text_size));
    const auto stroke_width = annotation::canvas_annotation_stroke_width_from_str(copied.stroke_width);
    if (!stroke_width) return util::fail(util::format("unknown copied stroke width: {}", copied.stroke_width));
    const auto color = annotation::canvas_annotation_color_from_str(copied.color);
    if (!color) return util::fail(util::format("unknown copied annotation color: {}", copied.color));
    return AnnotationStyle{*kind, *text_size, *stroke_width, *color};
}

// The pasted things back to front: the payload's stack entries that name a pasted thing, unless they do not
// number exactly the pasted things; then all placements in order, all annotations above them.
std::vector<CanvasStackItem> pasted_stack_order(const std::vector<ClipboardStackEntry>& entries,
                                                const std::vector<std::int64_t>& placement_ids,
                                                const std::vector<std::int64_t>& annotation_ids) {
    std::vector<CanvasStackItem> named;
    for (const ClipboardStackEntry& entry : entries) {
        if (entry.kind == kPlacementEntry && entry.index < placement_ids.size()) {
            named.push_back(CanvasStackItem::placement(placement_ids[entry.index]));
        } else if (entry.kind == kAnnotationEntry && entry.index < annotation_ids.size()) {
            named.push_back(CanvasStackItem::annotation(annotation_ids[entry.index]));
        }
    }
    if (named.size() == placement_ids.size() + annotation_ids.size()) return named;

    std::vector<CanvasStackItem> fallback;
    for (std::int64_t id : placement_ids) fallback.push_back(CanvasStackItem::placement(id));
    for (std::int64_t id : annotation_ids) fallback.push_back(CanvasStackItem::annotation(id));
    return fallback;
}

// Puts the pasted things on top of the board's order in their copied relative order; the stored order is
// replaced, and marked for the commit, only when that changes it.
void stack_on_top(canvas::CanvasState& canvas, const std::vector<CanvasStackItem>& pasted) {
    std::vector<CanvasStackItem> order = canvas.ordered_canvas_items_back_to_front();
    std::erase_if(order, [&](const CanvasStackItem& entry) {
        return std::find(pasted.begin(), pasted.end(), entry) != pasted.end();
    });
    order.insert(order.end(), pasted.begin(), pasted.end());
    if (order != canvas.document.stack_order) {
        canvas.document.stack_order = std::move(order);
        canvas.document.stack_order_dirty = true;
    }
}

util::Result<bool> move_selected(BoardCommandContext& context, bool to_back) {
    if (!context.canvas.move_selected_canvas_items(to_back)) return false;
    if (auto committed = commit(context); !committed) return util::fail(std::move(committed.error()));
    return true;
}

}  // namespace

std::optional<ClipboardBoardSelection> copy_selected_board_payload(const canvas::CanvasState& canvas) {
    const std::optional<Rect> bounds = canvas.selected_world_bounds();
    if (!bounds) return std::nullopt;

    ClipboardBoardSelection payload;
    const std::vector<std::int64_t>& item_ids = canvas.document.selected_item_ids;
    for (std::int64_t id : item_ids) {
        const auto record = canvas.record_for_item_id(id);
        if (!record) return std::nullopt;
        const auto& item = record->item;
        payload.items.push_back({item.asset_id, item.x, item.y, item.scale, item.rotation, item.z_index,
                                 record->asset.width, record->asset.height});
    }
    const std::vector<std::int64_t>& annotation_ids = canvas.document.selected_annotation_ids;
    for (std::int64_t id : annotation_ids) {
        const auto* found = canvas.find_annotation(id);
        if (!found) return std::nullopt;
        payload.annotations.push_back({std::string(annotation::as_str(found->kind)), found->start_x, found->start_y,
                                       found->end_x, found->end_y, found->text,
                                       std::string(annotation::as_str(found->text_size)),
                                       std::string(annotation::as_str(found->stroke_width)),
                                       std::string(annotation::as_str(found->color)), found->background_enabled});
    }
    for (const CanvasStackItem& entry : canvas.ordered_canvas_items_back_to_front()) {
        const bool placement = entry.kind == CanvasStackItemKind::Placement;
        if (const auto index = position_of(placement ? item_ids : annotation_ids, entry.id)) {
            payload.stack_order.push_back({std::string(placement ? kPlacementEntry : kAnnotationEntry), *index});
        }
    }
    if (payload.items.empty() && payload.annotations.empty()) return std::nullopt;

    payload.kind = std::string(kBoardPayloadKind);
    const Point center = bounds->center();
    payload.source_center_x = center.x;
    payload.source_center_y = center.y;
    return payload;
}

util::Result<std::optional<CopiedSelection>> copy_selection_to_json(const canvas::CanvasState& canvas) {
    const auto payload = copy_selected_board_payload(canvas);
    if (!payload) return std::optional<CopiedSelection>();
    auto json = write_clipboard_payload(*payload);
    if (!json) return util::fail(util::format("Failed to serialize clipboard payload: {}", json.error()));
    return CopiedSelection{std::move(*json), payload->items.size() + payload->annotations.size()};
}

std::optional<Rect> clipboard_payload_bounds(const ClipboardBoardSelection& payload) {
    std::optional<Rect> bounds;
    const auto add = [&](const Rect& rect) { bounds = bounds ? geometry::union_of(*bounds, rect) : rect; };
    for (const ClipboardBoardItem& item : payload.items) {
        const float scale = geometry::maximum(item.scale, 0.01f);
        const Point half{static_cast<float>(item.width) * scale / 2.0f, static_cast<float>(item.height) * scale / 2.0f};
        const Point center{item.x, item.y};
        add({center - half, center + half});
    }
    for (const ClipboardAnnotation& copied : payload.annotations) {
        add(geometry::normalized({copied.start_x, copied.start_y}, {copied.end_x, copied.end_y}));
    }
    return bounds;
}

util::Result<PasteOutcome> paste_board_payload_at(BoardCommandContext& context,
                                                  const ClipboardBoardSelection& payload, float x, float y) {
    if (!context.library) return util::fail("Storage unavailable");
    const storage::db::Library& library = *context.library;
    canvas::CanvasState& canvas = context.canvas;

    Point target{x, y};
    if (const auto bounds = clipboard_payload_bounds(payload)) {
        auto layout = library.load_board_layout_items();
        if (!layout) return util::fail(std::move(layout.error()));
        // A negative or NaN gap from a stored session would let pasted groups overlap the layout.
        const float gap = geometry::maximum(context.gap, 0.0f);
        target = jobs::import::arrange_rect_with_existing_layout(*layout, context.placement_area, target,
                                                                 bounds->width(), bounds->height(), gap);
    }
    const Point offset = target - Point{payload.source_center_x, payload.source_center_y};

    PasteOutcome outcome;
    std::vector<std::int64_t> placement_ids;
    for (const ClipboardBoardItem& item : payload.items) {
        auto created = library.create_board_item_from_asset(item.asset_id, item.z_index, item.x + offset.x,
                                                            item.y + offset.y, item.scale, item.rotation);
        if (!created) return util::fail(std::move(created.error()));
        placement_ids.push_back(created->item.id);
        if (auto shown = canvas.add_reference_item(std::move(*created)); !shown) {
            if (!context.can_reload_items) return util::fail(std::move(shown.error()));
            outcome.needs_reload = true;
        }
    }

    std::vector<std::int64_t> annotation_ids;
    for (const ClipboardAnnotation& copied : payload.annotations) {
        const auto style = style_of(copied);
        if (!style) return util::fail(style.error());
        auto created = library.create_canvas_annotation(
            style->kind, copied.text, style->text_size, style->stroke_width, style->color, copied.background_enabled,
            copied.start_x + offset.x, copied.start_y + offset.y, copied.end_x + offset.x, copied.end_y + offset.y);
        if (!created) return util::fail(std::move(created.error()));
        annotation_ids.push_back(created->id);
        canvas.add_annotation(std::move(*created));
    }

    canvas.select_content(placement_ids, annotation_ids);
    stack_on_top(canvas, pasted_stack_order(payload.stack_order, placement_ids, annotation_ids));
    if (auto committed = commit(context); !committed) return util::fail(std::move(committed.error()));

    outcome.message = "Pasted " + util::counted(placement_ids.size() + annotation_ids.size(), "item", "items");
    return outcome;
}

std::optional<util::Result<PasteOutcome>> paste_json_at(BoardCommandContext& context, std::string_view text, float x,
                                                         float y) {
    const auto payload = read_clipboard_payload(text);
    if (!payload || !is_board_payload(*payload)) return std::nullopt;
    return paste_board_payload_at(context, *payload, x, y);
}

std::optional<util::Result<PasteOutcome>> duplicate_selection(BoardCommandContext& context) {
    const auto payload = copy_selected_board_payload(context.canvas);
    if (!payload) return std::nullopt;
    const auto bounds = clipboard_payload_bounds(*payload);
    if (!bounds) return std::nullopt;

    // fmax: a NaN gap shifts by 12 too.
    const float shift = geometry::maximum(context.gap, 12.0f);
    const Point center = bounds->center();
    auto outcome = paste_board_payload_at(context, *payload, center.x + shift, center.y + shift);
    if (outcome) {
        constexpr std::string_view kPasted = "Pasted";
        if (const auto at = outcome->message.find(kPasted); at != std::string::npos) {
            outcome->message.replace(at, kPasted.size(), "Duplicated");
        }
    }
    return outcome;
}

util::Result<std::optional<std::string>> delete_selected_from_board(BoardCommandContext& context) {
    std::optional<std::string> message;

    const std::vector<std::int64_t> annotation_ids = context.canvas.delete_selected_annotations();
    if (!annotation_ids.empty()) {
        if (context.library) {
            if (auto deleted = context.library->delete_canvas_annotations(annotation_ids); !deleted) {
                return util::fail(std::move(deleted.error()));
            }
        }
        message = "Deleted " + util::counted(annotation_ids.size(), "annotation", "annotations");
    }

    const std::vector<std::int64_t> item_ids = context.canvas.delete_selected_images();
    if (!item_ids.empty()) {
        if (context.library) {
            if (auto archived = context.library->archive_board_items(item_ids); !archived) {
                return util::fail(std::move(archived.error()));
            }
        }
        message = "Deleted " + util::counted(item_ids.size(), "image", "images") + " from board";
    }

    if (!message) return std::optional<std::string>();
    if (auto committed = commit(context); !committed) return util::fail(std::move(committed.error()));
    return message;
}

util::Result<bool> move_selected_to_front(BoardCommandContext& context) { return move_selected(context, false); }

util::Result<bool> move_selected_to_back(BoardCommandContext& context) { return move_selected(context, true); }

}  // namespace active_board_commands
