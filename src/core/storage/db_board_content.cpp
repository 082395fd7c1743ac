// New placements and annotations with their stacking entries: the writer shared by the single creates, and the
// paste's batch that stores a whole pasted group in one transaction.
#include "storage/db_board_content.hpp"

#include <string_view>
#include <utility>

#include "storage/db.hpp"
#include "storage/db_steps.hpp"
#include "util/format.hpp"

namespace storage::db {

using data::annotation::CanvasAnnotation;
using data::asset::ImageAsset;
using data::board_item::BoardItem;
using data::board_item::BoardItemWithAsset;
using data::board_item::CanvasStackItem;

namespace {

// Writes board rows and their stacking entries inside a transaction, and hands back each stored
// value with the id SQLite gave it. The inserts go through run_again, which keeps one prepared
// statement per slot. What carries over between rows lives in the writer: the statements, the
// assets already read and the next stacking index. The batch resolves the active board, takes the
// write lock, feeds placements and then annotations through one writer, and commits last, so an
// early return leaves nothing stored.
constexpr std::string_view kItemFailed = "failed to create pasted board item: {}";
constexpr std::string_view kAnnotationFailed = "failed to create canvas annotation: {}";

// Prepares `sql` into `slot` on first use, else readies the prepared one for the next row, and binds `args`.
template <class... Args>
util::Status bind_again(sqlite::Connection& connection, sqlite::Statement& slot, std::string_view sql,
                        const Args&... args) {
    // An empty handle marks a slot not yet prepared. After that `sql` is ignored, so a slot must
    // be used with one statement text only.
    if (!slot.handle()) {
        auto prepared = connection.prepare(sql);
        if (!prepared) return util::fail(std::move(prepared.error()));
        slot = std::move(*prepared);
    }
    return slot.rebind(args...);
}

template <class... Args>
util::Status run_again(sqlite::Connection& connection, sqlite::Statement& slot, std::string_view sql,
                       const Args&... args) {
    if (auto bound = bind_again(connection, slot, sql, args...); !bound) return bound;
    return slot.run();
}

}  // namespace

// Answers from the cache first, so pasting one picture many times reads its row once. Failures are
// not cached: a missing or archived asset is queried again on the next call.
util::Result<ImageAsset> BoardContentWriter::live_asset(std::int64_t asset_id) {
    if (const auto known = assets_.find(asset_id); known != assets_.end()) return known->second;
    // The lambda brings a failed bind and a failed read into one result, so both get the message
    // with the asset's id below.
    auto asset = [&]() -> util::Result<ImageAsset> {
        if (auto bound = bind_again(*connection_, asset_query_, kLiveAssetQuery, asset_id); !bound) {
            return util::fail(std::move(bound.error()));
        }
        auto read = asset_query_.single(read_asset_row);
        (void)asset_query_.reset();  // no read left open while the rows are written and committed
        return read;
    }();
    if (!asset) return util::fail(util::format("failed to load asset {}: {}", asset_id, asset.error()));
    assets_.emplace(asset_id, *asset);
    return asset;
}

util::Status BoardContentWriter::stack_on_top(const CanvasStackItem& item) {
    // Read once per writer, then counted up in memory. An empty board starts at 0 through
    // COALESCE; a highest index of 7 gives 8, then 9 without another query. The number holds only
    // while no one else adds to this board's order, hence the tie to one transaction.
    if (!next_stack_index_) {
        auto top = connection_->query_one(
            "SELECT COALESCE(MAX(stack_index) + 1, 0) FROM canvas_stack_items WHERE board_id = ?1",
            [](const sqlite::Row& row) { return row.i64(0); }, board_id_);
        if (!top) return util::fail(util::format("failed to inspect canvas stack index: {}", top.error()));
        next_stack_index_ = *top;
    }
    // OR REPLACE: a stale entry of a deleted annotation whose id came round again is moved, not duplicated.
    auto inserted = run_again(*connection_, insert_stack_entry_,
                              "INSERT OR REPLACE INTO canvas_stack_items ( board_id, item_kind, item_id, stack_index ) "
                              "VALUES (?1, ?2, ?3, ?4)",
                              board_id_, data::board_item::as_str(item.kind), item.id, *next_stack_index_);
    if (!inserted) return util::fail(util::format("failed to append canvas stack item: {}", inserted.error()));
    // Advances only after a successful insert, so a failed entry uses up no index.
    ++*next_stack_index_;
    return {};
}

util::Result<BoardItemWithAsset> BoardContentWriter::add_item(const BoardItem& item) {
    // Resolved before the insert, so a missing or archived asset fails without a row being
    // written.
    auto asset = live_asset(item.asset_id);
    if (!asset) return util::fail(std::move(asset.error()));
    auto inserted = run_again(*connection_, insert_item_, kInsertPlacement, board_id_, item.asset_id, item.x, item.y,
                              item.scale, item.rotation, item.z_index, 0);
    if (!inserted) return util::fail(util::format(kItemFailed, inserted.error()));
    BoardItem stored = item;
    // Read before stack_on_top, whose own insert on this connection can change the last rowid.
    stored.id = connection_->last_insert_rowid();
    stored.archived = false;
    // The placement row is already written here, so on failure it is the caller's rollback that
    // removes it.
    if (auto stacked = stack_on_top(CanvasStackItem::placement(stored.id)); !stacked) {
        return util::fail(std::move(stacked.error()));
    }
    return BoardItemWithAsset{stored, std::move(*asset)};
}

util::Result<CanvasAnnotation> BoardContentWriter::add_annotation(CanvasAnnotation annotation) {
    using data::annotation::as_str;
    auto inserted = run_again(
        *connection_, insert_annotation_,
        "INSERT INTO canvas_annotations ( board_id, kind, start_x, start_y, end_x, end_y, text, text_size, "
        "stroke_width, color, background_enabled, archived ) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 0)",
        board_id_, as_str(annotation.kind), annotation.start_x, annotation.start_y, annotation.end_x, annotation.end_y,
        annotation.text, as_str(annotation.text_size), as_str(annotation.stroke_width), as_str(annotation.color),
        annotation.background_enabled);
    if (!inserted) return util::fail(util::format(kAnnotationFailed, inserted.error()));
    // As in add_item, the id has to be taken before the stacking entry is inserted.
    annotation.id = connection_->last_insert_rowid();
    annotation.archived = false;
    if (auto stacked = stack_on_top(CanvasStackItem::annotation(annotation.id)); !stacked) {
        return util::fail(std::move(stacked.error()));
    }
    return annotation;
}

util::Result<CreatedBoardContent> Library::create_board_content(std::span<const BoardItem> items,
                                                                std::span<const CanvasAnnotation> annotations) const {
    CreatedBoardContent created;
    // An empty paste succeeds before a connection is opened or a board resolved.
    if (items.empty() && annotations.empty()) return created;
    auto active = steps::open_active_board(*this);
    if (!active) return util::fail(std::move(active.error()));
    auto& connection = active->connection;

    constexpr std::string_view kFailed = "failed to store pasted items: {}";
    // The write lock from the start: the asset reads come first, and a read transaction that later wants to
    // write can be refused at once instead of waiting its turn.
    auto transaction = sqlite::Transaction::begin(connection, "BEGIN IMMEDIATE");
    if (!transaction) return util::fail(util::format(kFailed, transaction.error()));
    // One writer for the group keeps the order running across both loops: with a highest index of
    // 4, two placements and one annotation get 5, 6 and 7, so pasted annotations lie above pasted
    // placements.
    BoardContentWriter writer(connection, active->board_id);
    created.items.reserve(items.size());
    for (const BoardItem& item : items) {
        auto added = writer.add_item(item);
        // Returning rolls everything back, unless SQLite already has (RAISE(ROLLBACK), a full disk).
        if (!added) return util::fail(std::move(added.error()));
        created.items.push_back(std::move(*added));
    }
    created.annotations.reserve(annotations.size());
    for (const CanvasAnnotation& annotation : annotations) {
        auto added = writer.add_annotation(annotation);
        if (!added) return util::fail(std::move(added.error()));
        created.annotations.push_back(std::move(*added));
    }
    // The ids collected in `created` reach the caller only once the commit has succeeded.
    if (auto committed = transaction->commit(); !committed) return util::fail(util::format(kFailed, committed.error()));
    return created;
}

}  // namespace storage::db
