// Boards and the active board: listing, creating, renaming and deleting boards, recording the active board,
// and the shared routines that resolve and check a board on an open connection.
#include <algorithm>
#include <iterator>

#include "storage/db.hpp"
#include "storage/db_board_scope.hpp"
#include "storage/db_steps.hpp"
#include "util/format.hpp"
#include "util/text.hpp"

namespace storage::db {

using data::board_item::Board;
using data::board_item::BoardSummary;
using data::board_item::CanvasBackground;

namespace {

// Stores boards and decides which one is active. Reading resolves the active board afresh through
// active_board_id, which falls back to another live board when the stored one is gone; writing the
// choice goes through persist_active_board, from set_active_board and delete_board. The Library
// methods obtain a connection and pass it to the connection-level routines, so a check made inside
// a transaction sees that transaction's state. Deleting keeps at least one board live and leaves
// the session pointing at a live one.
constexpr std::string_view kPersistActiveBoard =
    "INSERT INTO user_session ( id, camera_pan_x, camera_pan_y, camera_zoom, active_board_id ) "
    "VALUES (1, 0.0, 0.0, 1.0, ?1) "
    "ON CONFLICT(id) DO UPDATE SET active_board_id = excluded.active_board_id";

// Writes the single session row, id 1. The camera values in the statement apply only when that row
// is first created; on a conflict just active_board_id changes. The id is not checked here, so
// callers must have made sure that the board is live.
util::Status persist_active_board(sqlite::Connection& connection, std::int64_t board_id) {
    if (auto done = connection.execute(kPersistActiveBoard, board_id); !done) {
        return util::fail(util::format("failed to persist active board: {}", done.error()));
    }
    return {};
}

util::Result<std::int64_t> read_id(const sqlite::Row& row) { return row.i64(0); }

}  // namespace

// The connection moves into the result with the id, so the caller goes on working on the one that
// resolved the board.
util::Result<steps::ActiveBoard> steps::open_active_board(const Library& library) {
    auto connection = library.connection();
    if (!connection) return util::fail(std::move(connection.error()));
    auto board_id = active_board_id(*connection);
    if (!board_id) return util::fail(std::move(board_id.error()));
    return ActiveBoard{std::move(*connection), *board_id};
}

util::Result<std::int64_t> active_board_id(sqlite::Connection& connection) {
    // Anything short of a stored integer (no session row yet, NULL, a failed read) means board 1.
    const auto stored = connection.query_one("SELECT active_board_id FROM user_session WHERE id = 1", read_id);
    const std::int64_t candidate = stored ? *stored : 1;

    // The fallback id 1 is checked like a stored one, since board 1 may itself be archived. With
    // boards 2 and 5 live and 3 stored, the check fails and the query below gives 2.
    auto live = board_is_non_archived(connection, candidate);
    if (!live) return util::fail(std::move(live.error()));
    if (*live) return candidate;

    auto first = connection.query_one("SELECT id FROM boards WHERE archived = 0 ORDER BY id ASC LIMIT 1", read_id);
    // With no live board there is no row, and the call fails instead of inventing an id.
    if (!first) return util::fail(util::format("failed to load active board: {}", first.error()));
    return *first;
}

util::Result<bool> board_is_non_archived(sqlite::Connection& connection, std::int64_t board_id) {
    auto count =
        connection.query_one("SELECT COUNT(*) FROM boards WHERE id = ?1 AND archived = 0", read_id, board_id);
    if (!count) return util::fail(util::format("failed to inspect board {}: {}", board_id, count.error()));
    // A missing board and an archived one both give false; an error means that the query itself
    // failed.
    return *count > 0;
}

util::Result<BoardViewportState> board_viewport_state(sqlite::Connection& connection, std::int64_t board_id) {
    // There is no filter on `archived`, so an archived board's viewport can be read too; callers
    // that need a live board check that first.
    return connection.query_one(
        "SELECT camera_pan_x, camera_pan_y, camera_zoom, canvas_background FROM boards WHERE id = ?1",
        [](const sqlite::Row& row) -> util::Result<BoardViewportState> {
            // The background is read first and never fails: an unknown, NULL or non-text value is no pattern.
            const auto text = row.text(3);
            const auto background = text ? data::board_item::canvas_background_from_str(*text) : std::nullopt;
            steps::Fields fields;
            // Braces evaluate their elements from left to right, so the columns are read in order
            // and all have passed through `fields` before finish is called.
            BoardViewportState state{fields(row.f32(0)), fields(row.f32(1)), fields(row.f32(2)),
                                     background.value_or(CanvasBackground::None)};
            return fields.finish(state);
        },
        board_id);
}

util::Result<std::vector<Board>> Library::list_boards() const {
    auto connection = this->connection();
    if (!connection) return util::fail(std::move(connection.error()));
    return steps::collect_query(
        *connection, "SELECT id, name, archived FROM boards WHERE archived = 0 ORDER BY id ASC",
        {"failed to prepare boards query: {}", "failed to read boards query: {}", "failed to collect boards: {}"},
        [](const sqlite::Row& row) {
            steps::Fields fields;
            Board board{fields(row.i64(0)), fields(row.text(1)), fields(row.boolean(2))};
            return fields.finish(std::move(board));
        });
}

util::Result<std::vector<BoardSummary>> Library::list_board_summaries() const {
    auto connection = this->connection();
    if (!connection) return util::fail(std::move(connection.error()));
    return list_board_summaries(*connection);
}

// The archived test on placements sits in the join condition, not in WHERE, so a board without
// live placements keeps its line. Its joined id is NULL, which COUNT(board_items.id) skips, giving
// 0. A board with three placements, one of them archived, counts 2.
util::Result<std::vector<BoardSummary>> Library::list_board_summaries(sqlite::Connection& connection) {
    return steps::collect_query(
        connection,
        "SELECT boards.id, boards.name, boards.archived, COUNT(board_items.id) FROM boards "
        "LEFT JOIN board_items ON board_items.board_id = boards.id AND board_items.archived = 0 "
        "WHERE boards.archived = 0 GROUP BY boards.id, boards.name, boards.archived ORDER BY boards.id ASC",
        {"failed to prepare board summaries query: {}", "failed to read board summaries query: {}",
         "failed to collect board summaries: {}"},
        [](const sqlite::Row& row) {
            steps::Fields fields;
            BoardSummary summary{fields(row.i64(0)), fields(row.text(1)), fields(row.boolean(2)), fields(row.i64(3))};
            return fields.finish(std::move(summary));
        });
}

// Stores the name as given, without the trimming that rename_board does. The new board is not made
// active here; that takes a call to set_active_board.
util::Result<Board> Library::create_board(std::string_view name) const {
    auto connection = this->connection();
    if (!connection) return util::fail(std::move(connection.error()));
    auto inserted = connection->execute(
        "INSERT INTO boards ( name, archived, camera_pan_x, camera_pan_y, camera_zoom, canvas_background ) "
        "VALUES (?1, 0, 0.0, 0.0, 1.0, 'none')",
        name);
    if (!inserted) return util::fail(util::format("failed to create board: {}", inserted.error()));
    // Built from the values just inserted rather than read back; only the id comes from SQLite.
    return Board{connection->last_insert_rowid(), std::string(name), false};
}

util::Status Library::rename_board(std::int64_t board_id, std::string_view name) const {
    const std::string_view trimmed = util::trim_unicode_white_space(name);
    // A name that is blank after trimming keeps the old one and counts as success, before a
    // connection is opened.
    if (trimmed.empty()) return {};
    auto connection = this->connection();
    if (!connection) return util::fail(std::move(connection.error()));
    // A missing or archived board matches no row; that is not an error.
    auto done = connection->execute("UPDATE boards SET name = ?1 WHERE id = ?2 AND archived = 0", trimmed, board_id);
    if (!done) {
        return util::fail(util::format("failed to rename board {}: {}", board_id, done.error()));
    }
    return {};
}

// Archives the board and returns the id of the board that is active afterwards. All checks come
// before the first write, and the session row changes in the same transaction, so a refused or
// failed delete leaves both the board and the active choice as they were.
util::Result<std::int64_t> Library::delete_board(std::int64_t board_id) const {
    auto connection = this->connection();
    if (!connection) return util::fail(std::move(connection.error()));
    // IMMEDIATE: this transaction reads before it writes. Begun deferred, a writer that commits between the reads
    // and the first write makes that write fail at once with a stale snapshot, whatever the busy timeout.
    auto transaction = sqlite::Transaction::begin(*connection, "BEGIN IMMEDIATE");
    if (!transaction) {
        return util::fail(util::format("failed to start board delete transaction: {}", transaction.error()));
    }

    // This one ordered list tells whether the board is live, whether it is the last one, and which
    // neighbour can take over.
    auto live_ids = steps::collect_query(
        *connection, "SELECT id FROM boards WHERE archived = 0 ORDER BY id ASC",
        {"failed to prepare board id query: {}", "failed to read board id query: {}",
         "failed to collect board ids: {}"},
        read_id);
    if (!live_ids) return util::fail(std::move(live_ids.error()));
    const auto& ids = *live_ids;

    const auto found = std::find(ids.begin(), ids.end(), board_id);
    // Tested before the count, so an unknown id is reported as missing even when a single board is
    // left.
    if (found == ids.end()) return util::fail(util::format("cannot delete missing or archived board {}", board_id));
    if (ids.size() == 1) return util::fail(std::string("cannot delete the last board"));
    const auto position = static_cast<std::size_t>(std::distance(ids.begin(), found));

    auto active = active_board_id(*connection);
    if (!active) return util::fail(std::move(active.error()));
    std::int64_t chosen = *active;
    // Only deleting the active board changes the choice: to the live board before it by id, or the
    // one after it when it is first. With 1, 4 and 7 live, deleting active 4 gives 1 and deleting
    // active 1 gives 4. ids[1] exists because a single-element list has already returned.
    if (chosen == board_id) chosen = position == 0 ? ids[1] : ids[position - 1];
    // A last check before anything is written: the session must not be left on the deleted board
    // or on one outside the live list.
    if (chosen == board_id || std::find(ids.begin(), ids.end(), chosen) == ids.end()) {
        return util::fail(util::format("cannot keep active board {} after deleting board {}", chosen, board_id));
    }

    // Placements keep their rows and are only flagged, whereas the annotations below are removed
    // outright.
    if (auto done = connection->execute("UPDATE board_items SET archived = 1 WHERE board_id = ?1", board_id); !done) {
        return util::fail(util::format("failed to archive board {} items: {}", board_id, done.error()));
    }
    if (auto done = connection->execute("DELETE FROM canvas_annotations WHERE board_id = ?1", board_id); !done) {
        return util::fail(util::format("failed to delete board {} annotations: {}", board_id, done.error()));
    }
    if (auto done = connection->execute("UPDATE boards SET archived = 1 WHERE id = ?1", board_id); !done) {
        return util::fail(util::format("failed to archive board {}: {}", board_id, done.error()));
    }
    // Written even when the choice did not change, which also replaces a stale session row with
    // the id resolved above.
    if (auto persisted = persist_active_board(*connection, chosen); !persisted) return util::fail(persisted.error());
    if (auto committed = transaction->commit(); !committed) {
        return util::fail(util::format("failed to commit board delete transaction: {}", committed.error()));
    }
    return chosen;
}

util::Status Library::set_active_board(std::int64_t board_id) const {
    auto connection = this->connection();
    if (!connection) return util::fail(std::move(connection.error()));
    auto live = board_is_non_archived(*connection, board_id);
    if (!live) return util::fail(std::move(live.error()));
    // Refused here because persist_active_board would store any id it is given.
    if (!*live) return util::fail(util::format("cannot activate missing or archived board {}", board_id));
    return persist_active_board(*connection, board_id);
}

// Returns the resolved board id, which can differ from the one in the session row. The viewport
// comes from the board's own row, not from the camera columns of user_session.
util::Result<SessionViewport> Library::load_session_viewport() const {
    auto active = steps::open_active_board(*this);
    if (!active) return util::fail(std::move(active.error()));
    auto state = board_viewport_state(active->connection, active->board_id);
    // board_viewport_state gives the bare cause, so the context is added here.
    if (!state) return util::fail(util::format("failed to load active board viewport: {}", state.error()));
    return SessionViewport{active->board_id, *state};
}

}  // namespace storage::db
