// Annotations (lines, arrows, text boxes) of the active board, and the board's back-to-front stacking order of
// placements and annotations.
#include <array>

#include "storage/db.hpp"
#include "storage/db_board_content.hpp"
#include "storage/db_board_scope.hpp"
#include "storage/db_steps.hpp"
#include "util/format.hpp"

namespace storage::db {

using data::annotation::CanvasAnnotation;
using data::annotation::CanvasAnnotationColor;
using data::annotation::CanvasAnnotationKind;
using data::annotation::CanvasAnnotationStrokeWidth;
using data::annotation::CanvasAnnotationTextSize;
using data::board_item::CanvasStackItem;

namespace {

// A stored enumeration text, exact or failing; `unknown` words the cause after the column number.
template <class Parse>
auto read_stored_text(const sqlite::Row& row, int column, Parse parse, std::string_view unknown)
    -> util::Result<typename decltype(parse(std::string_view{}))::value_type> {
    auto text = row.text(column);
    if (!text) return util::fail(std::move(text.error()));
    if (auto member = parse(*text)) return *member;
    return util::fail(util::format("column {}: {}", column, util::format(unknown, *text)));
}

// Turns one row of the query in load_canvas_annotations into a record. Columns are read by number,
// so the SELECT list there and the numbers here must change together. A text that names no known
// member fails the read instead of falling back to a default: kind "blob" in column 1 gives
// "column 1: unknown canvas annotation kind: blob". archived is set to false without reading a
// column because that query selects live rows only.
util::Result<CanvasAnnotation> read_annotation(const sqlite::Row& row) {
    steps::Fields fields;
    CanvasAnnotation annotation{
        .id = fields(row.i64(0)),
        .kind = fields(read_stored_text(row, 1, data::annotation::canvas_annotation_kind_from_str,
                                        "unknown canvas annotation kind: {}")),
        .start_x = fields(row.f32(2)),
        .start_y = fields(row.f32(3)),
        .end_x = fields(row.f32(4)),
        .end_y = fields(row.f32(5)),
        .text = fields(row.text(6)),
        .text_size = fields(read_stored_text(row, 7, data::annotation::canvas_annotation_text_size_from_str,
                                             "unknown canvas text size")),
        .stroke_width = fields(read_stored_text(row, 8, data::annotation::canvas_annotation_stroke_width_from_str,
                                                "unknown canvas stroke width")),
        .color = fields(read_stored_text(row, 9, data::annotation::canvas_annotation_color_from_str,
                                         "unknown canvas annotation color")),
        // Never fails: only a non-zero INTEGER turns the background on.
        .background_enabled = row.i64(10).value_or(0) != 0,
        .archived = false,
    };
    return fields.finish(std::move(annotation));
}

// Column 0 is the kind and column 1 the id, as load_canvas_stack_order selects them. That query's
// filter lets through only the texts 'placement' and 'annotation', so a kind added to the table
// needs its own branch in the filter as well as a parser entry.
util::Result<CanvasStackItem> read_stack_item(const sqlite::Row& row) {
    steps::Fields fields;
    CanvasStackItem item{fields(read_stored_text(row, 0, data::board_item::canvas_stack_item_kind_from_str,
                                                 "unknown canvas stack item kind: {}")),
                         fields(row.i64(1))};
    return fields.finish(item);
}

// The kind has to be part of the condition because placements and annotations take their ids from
// different tables: without it, removing annotation 7 would also drop the entry of placement 7.
// There is no board condition, so the entry goes whichever board it is on.
constexpr std::string_view kRemoveAnnotationFromStack =
    "DELETE FROM canvas_stack_items WHERE item_kind = 'annotation' AND item_id = ?1";

// Archiving keeps the row but drops its stacking entry. update_canvas_annotation can write
// archived back to 0, yet it does not put the entry back, so a revived annotation is missing from
// load_canvas_stack_order until an order that lists it is saved or an entry is appended.
constexpr std::array kArchiveAnnotationSteps{
    steps::IdStep{"UPDATE canvas_annotations SET archived = 1 WHERE id = ?1",
                  "failed to archive canvas annotation {}: {}"},
    steps::IdStep{kRemoveAnnotationFromStack, "failed to remove canvas annotation {} from stack: {}"},
};

constexpr steps::IdTransaction kArchiveAnnotations{
    "failed to start annotation archive transaction: {}",
    kArchiveAnnotationSteps,
    "failed to commit annotation archive transaction: {}",
};

// Here the row itself goes, so unlike an archived annotation a deleted one cannot be revived by
// update_canvas_annotation: its UPDATE would find no row with that id.
constexpr std::array kDeleteAnnotationSteps{
    steps::IdStep{"DELETE FROM canvas_annotations WHERE id = ?1", "failed to delete canvas annotation {}: {}"},
    steps::IdStep{kRemoveAnnotationFromStack, "failed to remove deleted canvas annotation {} from stack: {}"},
};

constexpr steps::IdTransaction kDeleteAnnotations{
    "failed to start annotation delete transaction: {}",
    kDeleteAnnotationSteps,
    "failed to commit annotation delete transaction: {}",
};

}  // namespace

// Works on the caller's connection and begins no transaction here, so a caller that needs the
// entry to land together with other rows opens the transaction first and commits it afterwards.
util::Status append_canvas_stack_item(sqlite::Connection& connection, std::int64_t board_id,
                                      const CanvasStackItem& item) {
    return BoardContentWriter(connection, board_id).stack_on_top(item);
}

// Ascending id only makes the result stable; it says nothing about which annotation lies above
// another. The drawing order comes from load_canvas_stack_order, and the two are matched by id.
util::Result<std::vector<CanvasAnnotation>> Library::load_canvas_annotations() const {
    auto active = steps::open_active_board(*this);
    if (!active) return util::fail(std::move(active.error()));
    return steps::collect_query(
        active->connection,
        "SELECT id, kind, start_x, start_y, end_x, end_y, text, text_size, stroke_width, color, background_enabled "
        "FROM canvas_annotations WHERE archived = 0 AND board_id = ?1 ORDER BY id ASC",
        {"failed to prepare canvas-annotations query: {}", "failed to read canvas-annotations query: {}",
         "failed to collect canvas annotations: {}"},
        read_annotation, active->board_id);
}

util::Result<CanvasAnnotation> Library::create_canvas_annotation(
    CanvasAnnotationKind kind, std::string_view text, CanvasAnnotationTextSize text_size,
    CanvasAnnotationStrokeWidth stroke_width, CanvasAnnotationColor color, bool background_enabled, float start_x,
    float start_y, float end_x, float end_y) const {
    auto active = steps::open_active_board(*this);
    if (!active) return util::fail(std::move(active.error()));
    auto& connection = active->connection;

    // The row and its stacking entry land together or not at all: a row left without its entry would reappear
    // on the next load although the caller was told the create failed.
    constexpr std::string_view kFailed = "failed to create canvas annotation: {}";
    // Declared after the connection it uses, so on an early return it is destroyed first and can
    // still roll back on an open connection.
    auto transaction = sqlite::Transaction::begin(connection);
    if (!transaction) return util::fail(util::format(kFailed, transaction.error()));
    BoardContentWriter writer(connection, active->board_id);
    auto created = writer.add_annotation(CanvasAnnotation{.id = 0,
                                                          .kind = kind,
                                                          .start_x = start_x,
                                                          .start_y = start_y,
                                                          .end_x = end_x,
                                                          .end_y = end_y,
                                                          .text = std::string(text),
                                                          .text_size = text_size,
                                                          .stroke_width = stroke_width,
                                                          .color = color,
                                                          .background_enabled = background_enabled,
                                                          .archived = false});
    // The writer's message is passed on unchanged, while failures of begin and commit get the
    // prefix above. Returning here leaves the transaction uncommitted, which undoes whatever was
    // already written.
    if (!created) return util::fail(std::move(created.error()));
    // The record is complete before this point, but it may be handed out only after the commit:
    // until then its row does not exist for other connections.
    if (auto committed = transaction->commit(); !committed) return util::fail(util::format(kFailed, committed.error()));
    return created;
}

// Finds the row by id alone, so it works on any board and on archived rows too, without resolving
// the active board. Every column listed is overwritten, so the caller passes the full record, not
// just the changed fields. An id without a row matches nothing, and no row count is looked at
// here. The stacking entry is left alone, even when archived changes.
util::Status Library::update_canvas_annotation(const CanvasAnnotation& annotation) const {
    auto connection = this->connection();
    if (!connection) return util::fail(std::move(connection.error()));
    // kind and board never change after creation.
    auto updated = connection->execute(
        "UPDATE canvas_annotations SET start_x = ?1, start_y = ?2, end_x = ?3, end_y = ?4, text = ?5, "
        "text_size = ?6, stroke_width = ?7, color = ?8, background_enabled = ?9, archived = ?10 WHERE id = ?11",
        annotation.start_x, annotation.start_y, annotation.end_x, annotation.end_y, annotation.text,
        as_str(annotation.text_size), as_str(annotation.stroke_width), as_str(annotation.color),
        annotation.background_enabled, annotation.archived, annotation.id);
    if (!updated) {
        return util::fail(util::format("failed to update canvas annotation {}: {}", annotation.id, updated.error()));
    }
    return {};
}

// The ids may belong to any board, since no step filters by board. The rows remain stored and
// merely drop out of load_canvas_annotations.
util::Status Library::archive_canvas_annotations(std::span<const std::int64_t> annotation_ids) const {
    return steps::run_for_each_id(*this, annotation_ids, kArchiveAnnotations);
}

util::Status Library::delete_canvas_annotations(std::span<const std::int64_t> annotation_ids) const {
    return steps::run_for_each_id(*this, annotation_ids, kDeleteAnnotations);
}

// Returns the entries back to front. A placement counts only while both its own row and its asset
// are live, so archiving an asset hides the entry without deleting it, and it returns at its old
// position if the asset becomes live again. Equal indexes are settled by kind, then id, to keep
// the order repeatable: at index 5, annotation 9 comes before placement 2 because 'annotation'
// sorts first.
util::Result<std::vector<CanvasStackItem>> Library::load_canvas_stack_order() const {
    auto active = steps::open_active_board(*this);
    if (!active) return util::fail(std::move(active.error()));
    // Entries of items that stopped being live elsewhere stay in the table; the filter skips them here.
    return steps::collect_query(
        active->connection,
        "SELECT item_kind, item_id FROM canvas_stack_items WHERE board_id = ?1 AND ( "
        "( item_kind = 'placement' AND EXISTS ( SELECT 1 FROM board_items JOIN assets ON assets.id = "
        "board_items.asset_id WHERE board_items.id = canvas_stack_items.item_id AND board_items.board_id = "
        "canvas_stack_items.board_id AND board_items.archived = 0 AND assets.archived = 0 ) ) OR "
        "( item_kind = 'annotation' AND EXISTS ( SELECT 1 FROM canvas_annotations WHERE canvas_annotations.id = "
        "canvas_stack_items.item_id AND canvas_annotations.board_id = canvas_stack_items.board_id AND "
        "canvas_annotations.archived = 0 ) ) ) ORDER BY stack_index ASC, item_kind ASC, item_id ASC",
        {"failed to prepare canvas-stack query: {}", "failed to read canvas-stack query: {}",
         "failed to collect canvas-stack items: {}"},
        read_stack_item, active->board_id);
}

// Replaces the active board's whole order with the list given, first item at the back. Items left
// out lose their entry, and an empty list clears the order. Whether the items are live or on this
// board is not checked here; the filter in load_canvas_stack_order skips those that are not.
util::Status Library::save_canvas_stack_order(std::span<const CanvasStackItem> order) const {
    auto active = steps::open_active_board(*this);
    if (!active) return util::fail(std::move(active.error()));
    auto& connection = active->connection;
    const std::int64_t board_id = active->board_id;
    // The clearing and the inserts share one transaction, so another connection sees either the
    // old order or the complete new one, never an emptied or half-filled board.
    auto transaction = sqlite::Transaction::begin(connection);
    if (!transaction) {
        return util::fail(util::format("failed to start canvas-stack transaction: {}", transaction.error()));
    }
    if (auto cleared = connection.execute("DELETE FROM canvas_stack_items WHERE board_id = ?1", board_id); !cleared) {
        return util::fail(util::format("failed to clear canvas stack order: {}", cleared.error()));
    }
    // A plain INSERT: an item listed twice breaks the primary key, and the previous order is rolled back into place.
    // One statement for every entry: a board of thousands is written in milliseconds.
    constexpr std::string_view kSaveFailed = "failed to save canvas stack order: {}";
    auto insert = connection.prepare(
        "INSERT INTO canvas_stack_items ( board_id, item_kind, item_id, stack_index ) VALUES (?1, ?2, ?3, ?4)");
    if (!insert) return util::fail(util::format(kSaveFailed, insert.error()));
    std::int64_t index = 0;
    for (const CanvasStackItem& item : order) {
        // Indexes are the positions in the list, starting at 0: placement 4, annotation 9,
        // placement 2 are stored as 0, 1 and 2. The statement runs only if binding worked, and
        // either failure ends up in the same message below.
        auto inserted = insert->rebind(board_id, data::board_item::as_str(item.kind), item.id, index++);
        if (inserted) inserted = insert->run();
        if (!inserted) return util::fail(util::format(kSaveFailed, inserted.error()));
    }
    if (auto committed = transaction->commit(); !committed) {
        return util::fail(util::format("failed to commit canvas stack order: {}", committed.error()));
    }
    return {};
}

}  // namespace storage::db
