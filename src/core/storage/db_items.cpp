// Assets and their placements on boards: reading, updating, archiving, copying and creating placements,
// archiving assets, and the placements' layout rectangles. Creating assets belongs to the import transactions.
#include <array>

#include "storage/db.hpp"
#include "storage/db_board_content.hpp"
#include "storage/db_board_scope.hpp"
#include "storage/db_steps.hpp"
#include "util/format.hpp"

namespace storage::db {

using data::asset::ImageAsset;
using data::board_item::BoardItem;
using data::board_item::BoardItemWithAsset;
using data::board_item::BoardLayoutItem;
using data::board_item::CanvasStackItem;

namespace {

// Stored paths come back from the text that insert_asset_row wrote through util::path_to_text.
// That text is lossy UTF-8, so a path that was not UTF-8 on disk is not reproduced byte for byte.
util::Result<std::filesystem::path> read_path(const sqlite::Row& row, int column) {
    auto text = row.text(column);
    if (!text) return util::fail(std::move(text.error()));
    return std::filesystem::path(std::move(*text));
}

// The eight asset columns starting at `first`, in the order id, original_path, filename, mime_type, width,
// height, file_size, imported_at.
ImageAsset read_asset_fields(const sqlite::Row& row, int first, steps::Fields& fields) {
    // Both the members and the columns are matched by position, so a new asset column has to be
    // added here and in every SELECT that feeds this reader, at the same place. With `first` = 7,
    // as in the joined query, the path is column 8, the width column 11 and the import time column
    // 14. Braced initialisers run left to right, so `fields` sees the columns in their order.
    return ImageAsset{fields(row.i64(first)),     fields(read_path(row, first + 1)), fields(row.text(first + 2)),
                      fields(row.text(first + 3)), fields(row.u32(first + 4)),       fields(row.u32(first + 5)),
                      fields(row.u64(first + 6)),  fields(row.i64(first + 7))};
}

// A live placement joined with its asset: columns 0 to 6 are the placement, 7 to 14 the asset.
util::Result<BoardItemWithAsset> read_item_with_asset(const sqlite::Row& row) {
    steps::Fields fields;
    // The trailing false is the archived flag. It is not selected, because both queries read
    // through this function keep only rows with b.archived = 0; a query without that filter would
    // get wrong items here.
    BoardItem item{fields(row.i64(0)), fields(row.i64(1)), fields(row.f32(2)), fields(row.f32(3)),
                   fields(row.f32(4)), fields(row.f32(5)), fields(row.i32(6)), false};
    // The same collector goes on to the asset half, so the one finish below answers for all
    // fifteen columns.
    ImageAsset asset = read_asset_fields(row, 7, fields);
    return fields.finish(BoardItemWithAsset{item, std::move(asset)});
}

// Columns 0 to 4 are id, x, y, scaled width and scaled height. Rotation is not part of the
// rectangle.
util::Result<BoardLayoutItem> read_layout_item(const sqlite::Row& row) {
    // Width and height come out of SQLite as doubles; the f32 reader narrows them without undefined behaviour.
    steps::Fields fields;
    BoardLayoutItem item{fields(row.i64(0)), fields(row.f32(1)), fields(row.f32(2)), fields(row.f32(3)),
                         fields(row.f32(4))};
    return fields.finish(item);
}

// Ends in a space and has no WHERE, so callers append their own condition directly. The inner join
// drops a placement whose asset row does not exist. The column order is what read_item_with_asset
// counts on.
constexpr std::string_view kPlacementWithAssetColumns =
    "SELECT b.id, b.asset_id, b.x, b.y, b.scale, b.rotation, b.z_index, a.id, a.original_path, a.filename, "
    "a.mime_type, a.width, a.height, a.file_size, a.imported_at FROM board_items b JOIN assets a ON a.id = "
    "b.asset_id ";

// The placement row stays, only flagged, while its stacking entry is really deleted. The item_kind
// test matters because item_id alone does not identify an entry: one of another kind may carry the
// same number. Each message takes the id first and the cause second.
constexpr std::array kArchivePlacementSteps{
    steps::IdStep{"UPDATE board_items SET archived = 1 WHERE id = ?1", "failed to archive board item {}: {}"},
    steps::IdStep{"DELETE FROM canvas_stack_items WHERE item_kind = 'placement' AND item_id = ?1",
                  "failed to remove board item {} from canvas stack: {}"},
};

constexpr steps::IdTransaction kArchivePlacements{
    "failed to start archive transaction: {}",
    kArchivePlacementSteps,
    "failed to commit archive transaction: {}",
};

// Archiving an asset reaches its placements on every board, since no step filters by board. The
// subquery selects by asset_id alone and not by the archived flag, so it still finds the rows that
// the step before has just archived, and also clears entries of placements archived earlier.
constexpr std::array kArchiveAssetSteps{
    steps::IdStep{"UPDATE assets SET archived = 1 WHERE id = ?1", "failed to archive asset {}: {}"},
    steps::IdStep{"UPDATE board_items SET archived = 1 WHERE asset_id = ?1",
                  "failed to archive placements for asset {}: {}"},
    steps::IdStep{"DELETE FROM canvas_stack_items WHERE item_kind = 'placement' AND item_id IN ( SELECT id FROM "
                  "board_items WHERE asset_id = ?1 )",
                  "failed to remove asset {} placements from canvas stack: {}"},
};

constexpr steps::IdTransaction kArchiveAssets{
    "failed to start asset archive transaction: {}",
    kArchiveAssetSteps,
    "failed to commit asset archive transaction: {}",
};

}  // namespace

// For queries that select the eight asset columns and nothing before them; joined rows use
// read_asset_fields with an offset instead.
util::Result<ImageAsset> read_asset_row(const sqlite::Row& row) {
    steps::Fields fields;
    ImageAsset read = read_asset_fields(row, 0, fields);
    return fields.finish(std::move(read));
}

util::Result<ImageAsset> Library::load_asset(std::int64_t asset_id) const {
    auto connection = this->connection();
    if (!connection) return util::fail(std::move(connection.error()));
    // kLiveAssetQuery has to yield the eight columns in the order read_asset_fields expects,
    // starting at column 0.
    auto asset = connection->query_one(kLiveAssetQuery, read_asset_row, asset_id);
    if (!asset) return util::fail(util::format("failed to load asset {}: {}", asset_id, asset.error()));
    return asset;
}

util::Status Library::archive_assets(std::span<const std::int64_t> asset_ids) const {
    // Stored files, cache tiers and embedding rows stay; the embedding listings skip archived assets.
    return steps::run_for_each_id(*this, asset_ids, kArchiveAssets);
}

util::Result<std::vector<BoardItemWithAsset>> Library::load_board_items() const {
    auto active = steps::open_active_board(*this);
    if (!active) return util::fail(std::move(active.error()));
    // Rows come lowest first: by z_index, with the id breaking ties, so two items at z_index 5
    // with ids 8 and 12 always come as 8, 12. A placement is left out when either it or its asset
    // is archived.
    return steps::collect_query(
        active->connection,
        util::format("{}WHERE b.archived = 0 AND a.archived = 0 AND b.board_id = ?1 ORDER BY b.z_index ASC, b.id ASC",
                     kPlacementWithAssetColumns),
        {"failed to prepare board-items query: {}", "failed to read board-items query: {}",
         "failed to collect board-items: {}"},
        read_item_with_asset, active->board_id);
}

namespace {

// Whatever the row's board or state: writing archived false brings an archived placement back.
util::Status write_board_item(sqlite::Connection& connection, const BoardItem& item) {
    // Neither the asset nor the board is written; changing the asset is the work of the relink and
    // restore transactions. An id that matches no row is no error to SQLite, and the number of
    // changed rows is not looked at.
    auto updated = connection.execute(
        "UPDATE board_items SET x = ?1, y = ?2, scale = ?3, rotation = ?4, z_index = ?5, archived = ?6 WHERE id = ?7",
        item.x, item.y, item.scale, item.rotation, item.z_index, item.archived, item.id);
    if (!updated) return util::fail(util::format("failed to update board item: {}", updated.error()));
    return {};
}

// One item inside the surrounding transaction; on failure only its own changes are undone.
util::Status write_board_item_in_savepoint(sqlite::Connection& connection, const BoardItem& item) {
    // Needs an open transaction around it: outside one, SQLite lets SAVEPOINT start a transaction
    // of its own, and the RELEASE would then commit it.
    if (auto begun = connection.exec("SAVEPOINT board_item"); !begun) {
        return util::fail(util::format("failed to update board item: {}", begun.error()));
    }
    util::Status written = write_board_item(connection, item);
    // ROLLBACK TO undoes the changes but keeps the savepoint on the stack, so the RELEASE below
    // has to run after a failure too. Otherwise each failed item would leave one more savepoint
    // open.
    if (!written) (void)connection.exec("ROLLBACK TO board_item");
    // A failed release counts only when the write succeeded. After a failed write the write's own
    // error is the useful one, and if SQLite has already ended the transaction the savepoint is
    // gone and the release is bound to fail.
    if (auto released = connection.exec("RELEASE board_item"); !released && written) {
        return util::fail(util::format("failed to update board item: {}", released.error()));
    }
    return written;
}

// After SQLite rolled the group back: every item again, each committing on its own, so that what can be stored
// is; the message is the last failure's, as when the group's transaction holds.
util::Status write_board_items_one_by_one(sqlite::Connection& connection, std::span<const BoardItem> items) {
    util::Status result;
    for (const BoardItem& item : items) {
        // A later success does not clear an earlier error. If items 1 and 3 of four fail, items 2
        // and 4 are stored and the message of item 3 is returned.
        if (auto written = write_board_item(connection, item); !written) result = std::move(written);
    }
    return result;
}

}  // namespace

// The single UPDATE runs without an explicit transaction, so it commits by itself.
util::Status Library::update_board_item(const BoardItem& item) const {
    auto connection = this->connection();
    if (!connection) return util::fail(std::move(connection.error()));
    return write_board_item(*connection, item);
}

// An error does not mean that nothing was stored. If the second of three items fails, its
// savepoint is undone, the first and third are committed, and the second's message is returned.
// Callers that need to know what was kept have to read the rows again.
util::Status Library::update_board_items(std::span<const BoardItem> items) const {
    if (items.empty()) return {};
    auto connection = this->connection();
    if (!connection) return util::fail(std::move(connection.error()));
    // Each write on its own pays a durable commit; a group move of hundreds would hold the window for seconds.
    auto transaction = sqlite::Transaction::begin(*connection, "BEGIN IMMEDIATE");
    if (!transaction) return util::fail(util::format("failed to update board item: {}", transaction.error()));
    util::Status result;
    for (const BoardItem& item : items) {
        auto written = write_board_item_in_savepoint(*connection, item);
        if (written) continue;
        // SQLite may end the whole transaction itself (a full disk, an I/O error, RAISE(ROLLBACK)): the items
        // before this one are gone and the rest would run outside any transaction.
        if (!connection->in_transaction()) return write_board_items_one_by_one(*connection, items);
        // The transaction still holds, so the loop goes on with the next item, and only the last
        // failure's message survives.
        result = std::move(written);
    }
    if (auto committed = transaction->commit(); !committed) {
        // If SQLite rolled the group back during the commit, none of the items is stored and each
        // is tried again alone. If the transaction is still open, as after a busy COMMIT, the
        // commit's error is reported instead.
        if (!connection->in_transaction()) return write_board_items_one_by_one(*connection, items);
        return util::fail(util::format("failed to update board item: {}", committed.error()));
    }
    return result;
}

// Reads placements of any board, archived ones included. Records follow the order of the ids, but
// an id without a row is skipped, so the result can be shorter than the input: match records by
// their id, not by index. An id given twice yields two records.
util::Result<std::vector<BoardItem>> Library::load_board_item_records(std::span<const std::int64_t> item_ids) const {
    std::vector<BoardItem> records;
    if (item_ids.empty()) return records;
    auto connection = this->connection();
    if (!connection) return util::fail(std::move(connection.error()));
    constexpr std::string_view kFailed = "failed to load board item {}: {}";
    auto statement =
        connection->prepare("SELECT id, asset_id, x, y, scale, rotation, z_index, archived FROM board_items WHERE id = ?1");
    // No id has been tried yet at this point; the first one merely fills the message's
    // placeholder.
    if (!statement) return util::fail(util::format(kFailed, item_ids.front(), statement.error()));
    records.reserve(item_ids.size());
    for (const std::int64_t id : item_ids) {
        auto bound = statement->rebind(id);
        // A failed bind is turned into a failed step, so the check below handles both and the
        // statement never runs with the previous id still bound.
        auto found = bound ? statement->step() : util::Result<bool>(util::fail(std::move(bound.error())));
        if (!found) return util::fail(util::format(kFailed, id, found.error()));
        if (!*found) continue;
        const sqlite::Row row = statement->row();
        steps::Fields fields;
        // Here the archived flag is read from its column, since this query does not filter on it.
        BoardItem item{fields(row.i64(0)), fields(row.i64(1)), fields(row.f32(2)), fields(row.f32(3)),
                       fields(row.f32(4)), fields(row.f32(5)), fields(row.i32(6)), fields(row.boolean(7))};
        auto read = fields.finish(item);
        if (!read) return util::fail(util::format(kFailed, id, read.error()));
        records.push_back(*read);
    }
    return records;
}

util::Status Library::archive_board_items(std::span<const std::int64_t> item_ids) const {
    return steps::run_for_each_id(*this, item_ids, kArchivePlacements);
}

util::Result<std::vector<BoardLayoutItem>> Library::load_board_layout_items() const {
    auto active = steps::open_active_board(*this);
    if (!active) return util::fail(std::move(active.error()));
    // Reuses the connection that came with the active board instead of opening a second one.
    return load_board_layout_items_for_board_id(active->connection, active->board_id);
}

util::Result<std::vector<BoardLayoutItem>> Library::load_board_layout_items_for_board(std::int64_t board_id) const {
    auto layout = load_live_board_layout_items(board_id);
    if (!layout) return util::fail(std::move(layout.error()));
    // Only a missing or archived board is an error; a live board without placements gives an empty
    // list.
    if (!*layout) return util::fail(util::format("cannot load missing or archived board {}", board_id));
    return std::move(**layout);
}

// Three outcomes are kept apart: an error when the database could not answer, an empty optional
// when the board is missing or archived, and a list, possibly empty, when it is live.
util::Result<std::optional<std::vector<BoardLayoutItem>>> Library::load_live_board_layout_items(
    std::int64_t board_id) const {
    auto connection = this->connection();
    if (!connection) return util::fail(std::move(connection.error()));
    auto live = board_is_non_archived(*connection, board_id);
    if (!live) return util::fail(std::move(live.error()));
    if (!*live) return std::optional<std::vector<BoardLayoutItem>>();
    auto layout = load_board_layout_items_for_board_id(*connection, board_id);
    if (!layout) return util::fail(std::move(layout.error()));
    return std::optional(std::move(*layout));
}

// Does not check the board itself, so an archived board's placements would be listed as well;
// callers settle that first.
util::Result<std::vector<BoardLayoutItem>> Library::load_board_layout_items_for_board_id(
    sqlite::Connection& connection, std::int64_t board_id) {
    // The filter and order match load_board_items, so both list the placements in the same
    // sequence. Sizes are the asset's pixels times the placement's scale: an image 4000 by 3000 at
    // scale 0.25 gives 1000 by 750.
    return steps::collect_query(
        connection,
        "SELECT b.id, b.x, b.y, a.width * b.scale, a.height * b.scale FROM board_items b JOIN assets a ON a.id = "
        "b.asset_id WHERE b.archived = 0 AND a.archived = 0 AND b.board_id = ?1 ORDER BY b.z_index ASC, b.id ASC",
        {"failed to prepare board-layout query: {}", "failed to read board-layout query: {}",
         "failed to collect board-layout items: {}"},
        read_layout_item, board_id);
}

util::Result<BoardItemWithAsset> Library::create_board_item_from_asset(std::int64_t asset_id, std::int32_t z_index,
                                                                       float x, float y, float scale,
                                                                       float rotation) const {
    auto active = steps::open_active_board(*this);
    if (!active) return util::fail(std::move(active.error()));
    auto& connection = active->connection;
    // The placement and its stacking entry land together or not at all; an archived asset cannot be placed.
    constexpr std::string_view kFailed = "failed to create pasted board item: {}";
    // IMMEDIATE takes the write lock at the start, so a competing writer shows up here and not
    // halfway through the work.
    auto transaction = sqlite::Transaction::begin(connection, "BEGIN IMMEDIATE");
    if (!transaction) return util::fail(util::format(kFailed, transaction.error()));
    BoardContentWriter writer(connection, active->board_id);
    // The id 0 is a placeholder, as the row does not exist yet; the item to use is the one in the
    // returned value.
    auto created = writer.add_item(BoardItem{0, asset_id, x, y, scale, rotation, z_index, false});
    if (!created) return util::fail(std::move(created.error()));
    if (auto committed = transaction->commit(); !committed) return util::fail(util::format(kFailed, committed.error()));
    return created;
}

// Every copy moves by the same offset, so the group keeps its arrangement: with source (120, 80)
// and target (500, 300) the offset is (380, 220), and an item at (100, 50) is copied to (480,
// 270). It is all or nothing: one id that cannot be loaded fails the call before anything is
// written. An id given twice is copied twice.
util::Result<std::vector<BoardItemWithAsset>> Library::duplicate_board_items(std::span<const std::int64_t> item_ids,
                                                                             float target_x, float target_y,
                                                                             float source_x, float source_y) const {
    if (item_ids.empty()) return std::vector<BoardItemWithAsset>{};
    const float dx = target_x - source_x;
    const float dy = target_y - source_y;

    auto active = steps::open_active_board(*this);
    if (!active) return util::fail(std::move(active.error()));
    auto& reader = active->connection;
    const std::int64_t board_id = active->board_id;

    std::vector<BoardItemWithAsset> sources;
    sources.reserve(item_ids.size());
    {
        // Finalised before the writes begin, so the reading connection holds no snapshot while the copies land.
        auto statement = reader.prepare(util::format(
            "{}WHERE b.id = ?1 AND b.archived = 0 AND b.board_id = ?2 AND a.archived = 0", kPlacementWithAssetColumns));
        if (!statement) {
            return util::fail(util::format("failed to prepare duplicate-item query: {}", statement.error()));
        }
        for (const std::int64_t id : item_ids) {
            // The lambda is called on the spot, so that its three ways to fail share the one
            // message below, which names the id.
            auto source = [&]() -> util::Result<BoardItemWithAsset> {
                // SQLite refuses new bindings on a statement that has been stepped and not reset,
                // so the reset comes before the bind on each round.
                if (auto reset = statement->reset(); !reset) return util::fail(std::move(reset.error()));
                if (auto bound = statement->bind_all(id, board_id); !bound) return util::fail(std::move(bound.error()));
                return statement->single(read_item_with_asset);
            }();
            if (!source) {
                return util::fail(util::format("failed to load board item {} for duplication: {}", id, source.error()));
            }
            sources.push_back(std::move(*source));
        }
    }

    auto writer = this->connection();
    if (!writer) return util::fail(std::move(writer.error()));
    auto transaction = sqlite::Transaction::begin(*writer);
    if (!transaction) return util::fail(util::format("failed to start duplicate transaction: {}", transaction.error()));

    // Copies go on top of the board in the order of the ids given, whatever their sources' places in the order.
    std::vector<BoardItemWithAsset> copies;
    copies.reserve(sources.size());
    BoardContentWriter stacking(*writer, board_id);
    for (const BoardItemWithAsset& source : sources) {
        // The copy points at the same asset row, so no image is duplicated. It also keeps the
        // source's z_index; its place on top comes from the stacking entry added below. The last
        // value of the insert, 0, marks it as not archived.
        BoardItem copy = source.item;
        copy.x += dx;
        copy.y += dy;
        if (auto inserted = writer->execute(kInsertPlacement, board_id, copy.asset_id, copy.x, copy.y, copy.scale,
                                            copy.rotation, copy.z_index, 0);
            !inserted) {
            return util::fail(util::format("failed to duplicate board item {}: {}", source.item.id, inserted.error()));
        }
        // Has to be read before the stacking call, because a further insert on this connection
        // would change the value.
        copy.id = writer->last_insert_rowid();
        if (auto appended = stacking.stack_on_top(CanvasStackItem::placement(copy.id)); !appended) {
            return util::fail(std::move(appended.error()));
        }
        copies.push_back(BoardItemWithAsset{copy, source.asset});
    }
    // The copies and their stacking entries become visible together here; until then a failure
    // returns without committing any of them.
    if (auto committed = transaction->commit(); !committed) {
        return util::fail(util::format("failed to commit duplicate transaction: {}", committed.error()));
    }
    return copies;
}

}  // namespace storage::db
