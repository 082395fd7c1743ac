// The board commands: copy, paste, duplicate, delete from board, and front and back. Each edits the canvas
// document and the library rows first and commits last; none keeps state between calls or offers an undo.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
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

// Copying writes these two words into a stack entry's `kind`, and pasted_stack_order compares
// against them. Changing either one makes the entries of payloads copied earlier unreadable there,
// so their pastes fall back to the default order.
constexpr std::string_view kPlacementEntry = "placement";
constexpr std::string_view kAnnotationEntry = "annotation";

// Position of the first equal id, when listed.
std::optional<std::uint64_t> position_of(const std::vector<std::int64_t>& ids, std::int64_t id) {
    const auto at = std::find(ids.begin(), ids.end(), id);
    if (at == ids.end()) return std::nullopt;
    return static_cast<std::uint64_t>(at - ids.begin());
}

// Callers edit the rows and the canvas before they come here, so an error from the commit reaches
// them with those edits already made.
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

// Copying writes these texts with as_str and the payload reader accepts any string, so this is
// where an unknown one is caught. It runs while the paste is still being planned, before any row
// is stored.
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
    // An entry with an unknown kind, or an index past the end of its list, is skipped, which
    // lowers the count compared below.
    for (const ClipboardStackEntry& entry : entries) {
        if (entry.kind == kPlacementEntry && entry.index < placement_ids.size()) {
            named.push_back(CanvasStackItem::placement(placement_ids[entry.index]));
        } else if (entry.kind == kAnnotationEntry && entry.index < annotation_ids.size()) {
            named.push_back(CanvasStackItem::annotation(annotation_ids[entry.index]));
        }
    }
    // Two placements and one annotation need three named entries. With an empty `stack_order` none
    // is named, 0 differs from 3, and the fallback gives first placement, second placement,
    // annotation.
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
    // Ids are kept apart by kind, so that a placement and an annotation with the same number are
    // not taken for each other.
    std::unordered_set<std::int64_t> pasted_placements;
    std::unordered_set<std::int64_t> pasted_annotations;
    for (const CanvasStackItem& entry : pasted) {
        (entry.kind == CanvasStackItemKind::Placement ? pasted_placements : pasted_annotations).insert(entry.id);
    }
    // The pasted things may already be in the canvas's order, so they are taken out before being
    // appended; otherwise they would be listed twice. With the order A, B, P1, P2 and the pasted
    // order P2, P1, this leaves A, B and the result is A, B, P2, P1.
    std::erase_if(order, [&](const CanvasStackItem& entry) {
        return (entry.kind == CanvasStackItemKind::Placement ? pasted_placements : pasted_annotations).contains(entry.id);
    });
    order.insert(order.end(), pasted.begin(), pasted.end());
    // The comparison is with the stored order, not with the one the canvas worked out above,
    // because the stored one is what the dirty flag speaks for.
    if (order != canvas.document.stack_order) {
        canvas.document.stack_order = std::move(order);
        canvas.document.stack_order_dirty = true;
    }
}

// False means the canvas reported no change, and then no commit runs. A failed commit is an error
// instead, so callers can tell the two apart.
util::Result<bool> move_selected(BoardCommandContext& context, bool to_back) {
    if (!context.canvas.move_selected_canvas_items(to_back)) return false;
    if (auto committed = commit(context); !committed) return util::fail(std::move(committed.error()));
    return true;
}

}  // namespace

// Items and annotations are collected first and the stacking order last, since its entries are
// indexes into those two lists. One selected id without a record gives up the whole copy, because
// a gap would shift the indexes after it.
std::optional<ClipboardBoardSelection> copy_selected_board_payload(const canvas::CanvasState& canvas) {
    const std::optional<Rect> bounds = canvas.selected_world_bounds();
    if (!bounds) return std::nullopt;

    ClipboardBoardSelection payload;
    // `payload.items` is filled in exactly this order, so the position of an id in this list is
    // also its index in the payload. The annotations below keep the same rule.
    const std::vector<std::int64_t>& item_ids = canvas.document.selected_item_ids;
    for (std::int64_t id : item_ids) {
        const auto record = canvas.record_for_item_id(id);
        if (!record) return std::nullopt;
        const auto& item = record->item;
        // The values follow the field order of ClipboardBoardItem. Width and height come from the
        // asset, unscaled; clipboard_payload_bounds applies the scale later.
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
    // The walk covers the whole board and keeps only what is selected. With the board order
    // placement 7, annotation 3, placement 5 and the selected items listed as 5, 7, the entries
    // become placement 1, annotation 0, placement 0.
    for (const CanvasStackItem& entry : canvas.ordered_canvas_items_back_to_front()) {
        const bool placement = entry.kind == CanvasStackItemKind::Placement;
        if (const auto index = position_of(placement ? item_ids : annotation_ids, entry.id)) {
            payload.stack_order.push_back({std::string(placement ? kPlacementEntry : kAnnotationEntry), *index});
        }
    }
    if (payload.items.empty() && payload.annotations.empty()) return std::nullopt;

    payload.kind = std::string(kBoardPayloadKind);
    // Paste subtracts this centre from its target to get the shift for everything in the payload,
    // so it must be in the same world coordinates as the positions above.
    const Point center = bounds->center();
    payload.source_center_x = center.x;
    payload.source_center_y = center.y;
    return payload;
}

// Nothing to copy is a success holding an empty optional; an error means only that the payload
// could not be written as text.
util::Result<std::optional<CopiedSelection>> copy_selection_to_json(const canvas::CanvasState& canvas) {
    const auto payload = copy_selected_board_payload(canvas);
    if (!payload) return std::optional<CopiedSelection>();
    auto json = write_clipboard_payload(*payload);
    if (!json) return util::fail(util::format("Failed to serialize clipboard payload: {}", json.error()));
    return CopiedSelection{std::move(*json), payload->items.size() + payload->annotations.size()};
}

std::optional<Rect> clipboard_payload_bounds(const ClipboardBoardSelection& payload) {
    std::optional<Rect> bounds;
    // The first rectangle is taken as it is. Starting from a zero rectangle would stretch the
    // bounds to the world origin.
    const auto add = [&](const Rect& rect) { bounds = bounds ? geometry::union_of(*bounds, rect) : rect; };
    for (const ClipboardBoardItem& item : payload.items) {
        // The floor keeps a zero, negative or NaN scale from giving an empty or inverted
        // rectangle. An item of 200 by 100 pixels at scale 0.5, centred on (10, 20), has the half
        // size (50, 25) and spans (-40, -5) to (60, 45).
        const float scale = geometry::maximum(item.scale, 0.01f);
        const Point half{static_cast<float>(item.width) * scale / 2.0f, static_cast<float>(item.height) * scale / 2.0f};
        const Point center{item.x, item.y};
        add({center - half, center + half});
    }
    for (const ClipboardAnnotation& copied : payload.annotations) {
        // An annotation may run leftwards or upwards, so its two points are put in order before
        // they count as a rectangle.
        add(geometry::normalized({copied.start_x, copied.start_y}, {copied.end_x, copied.end_y}));
    }
    return bounds;
}

namespace {

constexpr std::string_view kPasteNotFinite = "cannot paste: a position or size is not a finite number";

// One paste's rows, computed and checked in full before the first one is stored.
struct PastedAnnotation {
    AnnotationStyle style;
    // Points into the payload given to plan_paste, which must therefore outlive the plan. It is
    // read again in store_paste for the text and the background flag.
    const ClipboardAnnotation* copied;
    Point start;
    Point end;
};
struct PastePlan {
    std::vector<ClipboardBoardItem> items;  // already moved to their pasted centres
    std::vector<PastedAnnotation> annotations;
};

bool all_finite(std::initializer_list<float> values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// Rows of an older library may hold an infinite or NaN centre or size; such a rectangle would drag every later
// placement search off the board, so it takes no part in it (it stays stored and removable).
std::vector<data::board_item::BoardLayoutItem> finite_layout(std::vector<data::board_item::BoardLayoutItem> layout) {
    std::erase_if(layout, [](const data::board_item::BoardLayoutItem& item) {
        return !all_finite({item.x, item.y, item.width, item.height});
    });
    return layout;
}

// A pasted value the canvas could not show or reach: a finite but absurd scale, or a position past the world's
// bounds. `what` is "item" or "annotation", `number` counts from 1 in the payload's order.
util::Status check_in_range(std::string_view field, std::string_view what, std::size_t number, float value,
                            float low, float high) {
    // The test asks for values inside the range, bounds included, so a NaN, for which both
    // comparisons are false, goes on to the error.
    if (value >= low && value <= high) return {};
    // The bounds as written in decimals ("10000000", "0.0001"), not in the shortest form ("1e+07", "1e-04").
    const auto plain = [](float bound) {
        // Any finite float fits in 64 characters in this form: the largest one has 39 digits
        // before the point. That is why the result's error code is not looked at.
        char text[64];
        const auto written = std::to_chars(text, text + sizeof text, bound, std::chars_format::fixed);
        return std::string(text, written.ptr);
    };
    return util::fail(util::format("cannot paste: `{}` of {} {} is out of range: {} (expected {} to {})", field, what,
                                   number, value, plain(low), plain(high)));
}

util::Status check_position(std::string_view field, std::string_view what, std::size_t number, float value) {
    return check_in_range(field, what, number, value, -canvas::CanvasState::kWorldLimit,
                          canvas::CanvasState::kWorldLimit);
}

// All three checks are worked out before the loop, which returns the first failure in the order x,
// y, scale. Rotation has no range here; plan_paste only requires it to be finite.
util::Status check_item_ranges(const ClipboardBoardItem& item, std::size_t number) {
    for (const auto& checked : {check_position("x", "item", number, item.x), check_position("y", "item", number, item.y),
                                check_in_range("scale", "item", number, item.scale, canvas::CanvasState::kMinItemScale,
                                               canvas::CanvasState::kMaxItemScale)}) {
        if (!checked) return checked;
    }
    return {};
}

// Works on values alone and touches neither the library nor the canvas, so a refusal at any row,
// even the last, leaves nothing to undo. Items are checked before annotations, and the first
// problem found is the one reported.
util::Result<PastePlan> plan_paste(const ClipboardBoardSelection& payload, Point offset) {
    PastePlan plan;
    // Each item is taken by value, because it is moved to its pasted position while the caller's
    // payload must stay as it was.
    for (ClipboardBoardItem item : payload.items) {
        item.x += offset.x;
        item.y += offset.y;
        // The check comes after the shift, since two finite floats can add up to infinity. It also
        // comes before the range check, so such values get the message about finite numbers.
        if (!all_finite({item.x, item.y, item.scale, item.rotation})) return util::fail(std::string(kPasteNotFinite));
        // The plan's size plus one is this item's number in the payload: with two items planned,
        // the next is reported as item 3.
        if (auto usable = check_item_ranges(item, plan.items.size() + 1); !usable) return util::fail(usable.error());
        plan.items.push_back(item);
    }
    for (const ClipboardAnnotation& copied : payload.annotations) {
        auto style = style_of(copied);
        if (!style) return util::fail(std::move(style.error()));
        const Point start{copied.start_x + offset.x, copied.start_y + offset.y};
        const Point end{copied.end_x + offset.x, copied.end_y + offset.y};
        if (!all_finite({start.x, start.y, end.x, end.y})) return util::fail(std::string(kPasteNotFinite));
        const std::size_t number = plan.annotations.size() + 1;
        for (const auto& checked :
             {check_position("start_x", "annotation", number, start.x), check_position("start_y", "annotation", number, start.y),
              check_position("end_x", "annotation", number, end.x), check_position("end_y", "annotation", number, end.y)}) {
            if (!checked) return util::fail(checked.error());
        }
        // `copied` must stay a reference in the loop above. A copy would end with its iteration
        // and leave this pointer dangling.
        plan.annotations.push_back({*style, &copied, start, end});
    }
    return plan;
}

// What the canvas would refuse, asked before anything is stored: when the board cannot be reloaded, an asset the
// canvas does not show. (An asset the library does not hold fails the store, which then keeps nothing.)
util::Status check_paste_sources(const BoardCommandContext& context, const PastePlan& plan) {
    // With a reload available, a placement the canvas refuses can still be shown afterwards, and
    // paste_board_payload_at asks for that through `needs_reload`.
    if (context.can_reload_items) return {};
    std::unordered_set<std::int64_t> shown;
    for (const canvas::CanvasImage& image : context.canvas.document.images) shown.insert(image.asset_id());
    for (const ClipboardBoardItem& item : plan.items) {
        if (!shown.contains(item.asset_id)) return util::fail(util::format("missing source texture for asset {}", item.asset_id));
    }
    return {};
}

// Every row of the paste in one transaction: a paste the library refuses leaves nothing behind, and a process
// ended halfway leaves nothing either.
util::Result<storage::db::CreatedBoardContent> store_paste(const storage::db::Library& library, const PastePlan& plan) {
    // The rows go out with id 0, and the paste goes on with the ids in the returned content. The
    // payload's width and height are left out, as they serve only the bounds.
    std::vector<data::board_item::BoardItem> items;
    items.reserve(plan.items.size());
    for (const ClipboardBoardItem& item : plan.items) {
        items.push_back({0, item.asset_id, item.x, item.y, item.scale, item.rotation, item.z_index, false});
    }
    std::vector<annotation::CanvasAnnotation> annotations;
    annotations.reserve(plan.annotations.size());
    for (const PastedAnnotation& note : plan.annotations) {
        annotations.push_back({.id = 0,
                               .kind = note.style.kind,
                               .start_x = note.start.x,
                               .start_y = note.start.y,
                               .end_x = note.end.x,
                               .end_y = note.end.y,
                               .text = note.copied->text,
                               .text_size = note.style.text_size,
                               .stroke_width = note.style.stroke_width,
                               .color = note.style.color,
                               .background_enabled = note.copied->background_enabled,
                               .archived = false});
    }
    return library.create_board_content(items, annotations);
}

}  // namespace

util::Result<PasteOutcome> paste_board_payload_at(BoardCommandContext& context,
                                                  const ClipboardBoardSelection& payload, float x, float y) {
    // Every later step needs ids from stored rows, so a paste without a library is refused at
    // once. Deleting differs: it goes on with the canvas alone.
    if (!context.library) return util::fail("Storage unavailable");
    const storage::db::Library& library = *context.library;
    canvas::CanvasState& canvas = context.canvas;

    Point target{x, y};
    // A payload without items and annotations has no bounds; the target then stays at (x, y) and
    // no layout is loaded.
    if (const auto bounds = clipboard_payload_bounds(payload)) {
        auto layout = library.load_board_layout_items();
        if (!layout) return util::fail(std::move(layout.error()));
        // A negative or NaN gap from a stored session would let pasted groups overlap the layout.
        const float gap = geometry::maximum(context.gap, 0.0f);
        // The search gets only the size of the group and the wanted point. The point it returns is
        // used as the group's new centre, which need not be where the caller asked.
        target = jobs::import::arrange_rect_with_existing_layout(finite_layout(std::move(*layout)),
                                                                 context.placement_area, target, bounds->width(),
                                                                 bounds->height(), gap);
    }
    // One shift for everything keeps the copied arrangement. With the source centre (100, 50) and
    // the target (400, 250) the shift is (300, 200), and an item at (120, 40) lands on (420, 240).
    const Point offset = target - Point{payload.source_center_x, payload.source_center_y};

    // Planning and the source check must both pass before the store. Once the rows exist, the
    // steps on the canvas no longer turn the paste down; only the commit can still return an
    // error.
    auto plan = plan_paste(payload, offset);
    if (!plan) return util::fail(std::move(plan.error()));
    if (auto sources = check_paste_sources(context, *plan); !sources) return util::fail(std::move(sources.error()));
    auto stored = store_paste(library, *plan);
    if (!stored) return util::fail(std::move(stored.error()));

    PasteOutcome outcome;
    // `payload.stack_order` holds positions in the payload, and pasted_stack_order uses them as
    // positions in this list. The mapping holds only while the library returns the rows in the
    // order it was given them.
    std::vector<std::int64_t> placement_ids;
    placement_ids.reserve(stored->items.size());
    // The ids are read out first because the next loop moves the items into the canvas.
    for (const auto& created : stored->items) placement_ids.push_back(created.item.id);
    // Checked above: a refusal here means the board must be reloaded to show the asset.
    for (const auto& added : canvas.add_reference_items(std::move(stored->items))) {
        // A refused item does not end the loop: its row is already stored, its id stays in
        // `placement_ids`, and it counts in the message.
        if (!added) outcome.needs_reload = true;
    }
    std::vector<std::int64_t> annotation_ids;
    for (auto& created : stored->annotations) {
        annotation_ids.push_back(created.id);
        canvas.add_annotation(std::move(created));
    }

    // Selecting and stacking work by id, so they come after the new images and annotations were
    // handed to the canvas. Both happen before the commit, so that one commit covers them.
    canvas.select_content(placement_ids, annotation_ids);
    stack_on_top(canvas, pasted_stack_order(payload.stack_order, placement_ids, annotation_ids));
    if (auto committed = commit(context); !committed) return util::fail(std::move(committed.error()));

    // duplicate_selection looks for the word "Pasted" in this text, so the two must be changed
    // together.
    outcome.message = "Pasted " + util::counted(placement_ids.size() + annotation_ids.size(), "item", "items");
    return outcome;
}

std::optional<util::Result<PasteOutcome>> paste_json_at(BoardCommandContext& context, std::string_view text, float x,
                                                         float y) {
    // Text that does not parse and a payload with another marker are treated alike, and the
    // reader's error text is dropped. Once the text is known to be a board payload, a failure
    // comes back as an error inside the optional, so the caller can tell it from text of another
    // kind.
    const auto payload = read_clipboard_payload(text);
    if (!payload || !is_board_payload(*payload)) return std::nullopt;
    return paste_board_payload_at(context, *payload, x, y);
}

// Takes the same road as copy and paste but hands the payload over directly, without writing or
// reading JSON.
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
        // Only the one word is exchanged and the count after it stays. If the word is not found,
        // the message is left as it is.
        if (const auto at = outcome->message.find(kPasted); at != std::string::npos) {
            outcome->message.replace(at, kPasted.size(), "Duplicated");
        }
    }
    return outcome;
}

// Annotations and images go through the same two steps: the canvas removes what is selected and
// returns the ids, then the library updates those rows. Without a library the canvas part still
// happens. An error from the library returns at once, before the commit.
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
        // When both kinds were selected, this text replaces the one about annotations.
        message = "Deleted " + util::counted(item_ids.size(), "image", "images") + " from board";
    }

    // No message means neither call removed anything, so the commit is skipped.
    if (!message) return std::optional<std::string>();
    if (auto committed = commit(context); !committed) return util::fail(std::move(committed.error()));
    return message;
}

util::Result<bool> move_selected_to_front(BoardCommandContext& context) { return move_selected(context, false); }

util::Result<bool> move_selected_to_back(BoardCommandContext& context) { return move_selected(context, true); }

}  // namespace active_board_commands
