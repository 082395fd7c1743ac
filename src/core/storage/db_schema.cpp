// The library database's schema batch and its in-place migrations: column checks, added columns, the
// stacking-order population from older data and the default board's viewport taken from an older session.
#include "storage/db_schema.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "storage/db_session.hpp"
#include "util/format.hpp"

namespace storage::db {

namespace {
using sqlite::Connection;
using sqlite::Row;
}  // namespace

// Kept byte for byte (its indentation included) as older builds ran it; sqlite3_exec discards the row that
// the journal-mode pragma returns.
const std::string_view kSchemaBatch = R"sql(
                PRAGMA journal_mode = WAL;
                PRAGMA foreign_keys = ON;

                CREATE TABLE IF NOT EXISTS assets (
                    id            INTEGER PRIMARY KEY,
                    original_path TEXT NOT NULL UNIQUE,
                    filename      TEXT NOT NULL,
                    mime_type     TEXT NOT NULL,
                    width         INTEGER NOT NULL,
                    height        INTEGER NOT NULL,
                    file_size     INTEGER NOT NULL,
                    imported_at   INTEGER NOT NULL,
                    archived      INTEGER NOT NULL DEFAULT 0
                );

                CREATE TABLE IF NOT EXISTS boards (
                    id            INTEGER PRIMARY KEY,
                    name          TEXT NOT NULL,
                    archived      INTEGER NOT NULL DEFAULT 0,
                    camera_pan_x  REAL NOT NULL DEFAULT 0.0,
                    camera_pan_y  REAL NOT NULL DEFAULT 0.0,
                    camera_zoom   REAL NOT NULL DEFAULT 1.0,
                    canvas_background TEXT NOT NULL DEFAULT 'none'
                );

                CREATE TABLE IF NOT EXISTS board_items (
                    id        INTEGER PRIMARY KEY,
                    board_id  INTEGER NOT NULL DEFAULT 1 REFERENCES boards(id),
                    asset_id  INTEGER NOT NULL REFERENCES assets(id) ON DELETE CASCADE,
                    x         REAL NOT NULL,
                    y         REAL NOT NULL,
                    scale     REAL NOT NULL,
                    rotation  REAL NOT NULL,
                    z_index   INTEGER NOT NULL,
                    archived  INTEGER NOT NULL DEFAULT 0
                );

                CREATE TABLE IF NOT EXISTS user_session (
                    id            INTEGER PRIMARY KEY CHECK (id = 1),
                    camera_pan_x  REAL NOT NULL,
                    camera_pan_y  REAL NOT NULL,
                    camera_zoom   REAL NOT NULL,
                    auto_image_scaling INTEGER NOT NULL DEFAULT 1,
                    import_gap    REAL NOT NULL DEFAULT 24.0,
                    import_target_canvas_area REAL NOT NULL DEFAULT 90000.0,
                    canvas_background TEXT NOT NULL DEFAULT 'none',
                    semantic_search_enabled INTEGER NOT NULL DEFAULT 1,
                    canvas_image_mode TEXT NOT NULL DEFAULT 'downscale',
                    canvas_image_max_side INTEGER NOT NULL DEFAULT 2000,
                    rotation_snap_degrees REAL NOT NULL DEFAULT 15.0,
                    default_textbox_background INTEGER NOT NULL DEFAULT 0,
                    sidebar_open INTEGER NOT NULL DEFAULT 0,
                    sidebar_tab TEXT NOT NULL DEFAULT 'settings',
                    session_payload TEXT,
                    active_board_id INTEGER NOT NULL DEFAULT 1
                );

                CREATE TABLE IF NOT EXISTS canvas_annotations (
                    id        INTEGER PRIMARY KEY,
                    board_id  INTEGER NOT NULL DEFAULT 1 REFERENCES boards(id),
                    kind      TEXT NOT NULL,
                    start_x   REAL NOT NULL,
                    start_y   REAL NOT NULL,
                    end_x     REAL NOT NULL,
                    end_y     REAL NOT NULL,
                    text      TEXT NOT NULL DEFAULT '',
                    text_size TEXT NOT NULL DEFAULT 'm',
                    stroke_width TEXT NOT NULL DEFAULT 'm',
                    color TEXT NOT NULL DEFAULT 'default',
                    background_enabled INTEGER NOT NULL DEFAULT 0,
                    archived  INTEGER NOT NULL DEFAULT 0
                );

                CREATE TABLE IF NOT EXISTS canvas_stack_items (
                    board_id    INTEGER NOT NULL DEFAULT 1 REFERENCES boards(id),
                    item_kind   TEXT NOT NULL,
                    item_id     INTEGER NOT NULL,
                    stack_index INTEGER NOT NULL,
                    PRIMARY KEY (board_id, item_kind, item_id)
                );

                CREATE TABLE IF NOT EXISTS asset_embeddings (
                    asset_id        INTEGER NOT NULL REFERENCES assets(id) ON DELETE CASCADE,
                    model_key       TEXT NOT NULL,
                    dimension       INTEGER NOT NULL,
                    status          TEXT NOT NULL,
                    last_error      TEXT,
                    embedding_blob  BLOB,
                    updated_at      INTEGER NOT NULL,
                    PRIMARY KEY (asset_id, model_key),
                    CHECK (status IN ('pending', 'ready', 'failed'))
                );

                CREATE INDEX IF NOT EXISTS idx_asset_embeddings_model_status
                ON asset_embeddings(model_key, status);
                )sql";

namespace {

// CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so a column added to the schema
// batch later reaches an older database only through a step like these. Each default repeats the
// one in the batch, so an upgraded table and a new one fill the column alike. SQLite also demands
// a non-NULL default when it adds a NOT NULL column, and rows already present then read as that
// default: every older item and asset counts as not archived. A step gives its label, table,
// column, ALTER statement and message, whose braces take the SQLite error.
constexpr std::array<ColumnStep, 2> kArchivedColumnSteps = {{
    {"ensure_board_items_archived_column", "board_items", "archived",
     "ALTER TABLE board_items ADD COLUMN archived INTEGER NOT NULL DEFAULT 0",
     "failed to add archived column to board_items: {}"},
    {"ensure_assets_archived_column", "assets", "archived",
     "ALTER TABLE assets ADD COLUMN archived INTEGER NOT NULL DEFAULT 0",
     "failed to add archived column to assets: {}"},
}};

// The board_id columns added here carry no reference to boards: SQLite cannot add a column with a
// REFERENCES clause and a non-NULL default while foreign keys are on.
constexpr std::array<ColumnStep, 19> kColumnSteps = {{
    {"ensure_board_items_board_id_column", "board_items", "board_id",
     "ALTER TABLE board_items ADD COLUMN board_id INTEGER NOT NULL DEFAULT 1",
     "failed to add board_id column to board_items: {}"},
    {"ensure_user_session_auto_image_scaling_column", "user_session", "auto_image_scaling",
     "ALTER TABLE user_session ADD COLUMN auto_image_scaling INTEGER NOT NULL DEFAULT 1",
     "failed to add auto_image_scaling column to user_session: {}"},
    {"ensure_user_session_import_gap_column", "user_session", "import_gap",
     "ALTER TABLE user_session ADD COLUMN import_gap REAL NOT NULL DEFAULT 24.0",
     "failed to add import_gap column to user_session: {}"},
    {"ensure_user_session_import_target_canvas_area_column", "user_session", "import_target_canvas_area",
     "ALTER TABLE user_session ADD COLUMN import_target_canvas_area REAL NOT NULL DEFAULT 90000.0",
     "failed to add import_target_canvas_area column to user_session: {}"},
    {"ensure_user_session_canvas_background_column", "user_session", "canvas_background",
     "ALTER TABLE user_session ADD COLUMN canvas_background TEXT NOT NULL DEFAULT 'none'",
     "failed to add canvas_background column to user_session: {}"},
    {"ensure_user_session_semantic_search_enabled_column", "user_session", "semantic_search_enabled",
     "ALTER TABLE user_session ADD COLUMN semantic_search_enabled INTEGER NOT NULL DEFAULT 1",
     "failed to add semantic_search_enabled column to user_session: {}"},
    {"ensure_user_session_canvas_image_mode_column", "user_session", "canvas_image_mode",
     "ALTER TABLE user_session ADD COLUMN canvas_image_mode TEXT NOT NULL DEFAULT 'downscale'",
     "failed to add canvas_image_mode column: {}"},
    {"ensure_user_session_canvas_image_max_side_column", "user_session", "canvas_image_max_side",
     "ALTER TABLE user_session ADD COLUMN canvas_image_max_side INTEGER NOT NULL DEFAULT 2000",
     "failed to add canvas_image_max_side column: {}"},
    {"ensure_user_session_rotation_snap_degrees_column", "user_session", "rotation_snap_degrees",
     "ALTER TABLE user_session ADD COLUMN rotation_snap_degrees REAL NOT NULL DEFAULT 15.0",
     "failed to add rotation_snap_degrees column to user_session: {}"},
    {"ensure_user_session_default_textbox_background_column", "user_session", "default_textbox_background",
     "ALTER TABLE user_session ADD COLUMN default_textbox_background INTEGER NOT NULL DEFAULT 0",
     "failed to add default_textbox_background column to user_session: {}"},
    {"ensure_user_session_sidebar_open_column", "user_session", "sidebar_open",
     "ALTER TABLE user_session ADD COLUMN sidebar_open INTEGER NOT NULL DEFAULT 0",
     "failed to add sidebar_open column to user_session: {}"},
    {"ensure_user_session_sidebar_tab_column", "user_session", "sidebar_tab",
     "ALTER TABLE user_session ADD COLUMN sidebar_tab TEXT NOT NULL DEFAULT 'settings'",
     "failed to add sidebar_tab column to user_session: {}"},
    {"ensure_user_session_active_board_id_column", "user_session", "active_board_id",
     "ALTER TABLE user_session ADD COLUMN active_board_id INTEGER NOT NULL DEFAULT 1",
     "failed to add active_board_id column to user_session: {}"},
    {"ensure_user_session_payload_column", "user_session", "session_payload",
     "ALTER TABLE user_session ADD COLUMN session_payload TEXT",
     "failed to add session_payload column to user_session: {}", backfill_user_session_payload},
    {"ensure_canvas_annotations_text_size_column", "canvas_annotations", "text_size",
     "ALTER TABLE canvas_annotations ADD COLUMN text_size TEXT NOT NULL DEFAULT 'm'",
     "failed to add text_size column to canvas_annotations: {}"},
    {"ensure_canvas_annotations_stroke_width_column", "canvas_annotations", "stroke_width",
     "ALTER TABLE canvas_annotations ADD COLUMN stroke_width TEXT NOT NULL DEFAULT 'm'",
     "failed to add stroke_width column to canvas_annotations: {}"},
    {"ensure_canvas_annotations_color_column", "canvas_annotations", "color",
     "ALTER TABLE canvas_annotations ADD COLUMN color TEXT NOT NULL DEFAULT 'default'",
     "failed to add color column to canvas_annotations: {}"},
    {"ensure_canvas_annotations_background_enabled_column", "canvas_annotations", "background_enabled",
     "ALTER TABLE canvas_annotations ADD COLUMN background_enabled INTEGER NOT NULL DEFAULT 0",
     "failed to add background_enabled column to canvas_annotations: {}"},
    {"ensure_canvas_annotations_board_id_column", "canvas_annotations", "board_id",
     "ALTER TABLE canvas_annotations ADD COLUMN board_id INTEGER NOT NULL DEFAULT 1",
     "failed to add board_id column to canvas_annotations: {}"},
}};

// Archived boards are left out, so their items get no stacking rows from the population below. The
// order of the boards does not influence the indexes, because numbering starts again for each one.
constexpr std::string_view kBoardsQuery = "SELECT id FROM boards WHERE archived = 0 ORDER BY id ASC";

// The older z_index decides the order, and the id settles ties so that the result is the same on
// every run. Items 5 and 3 with z_index 2 and item 7 with z_index 0 come out as 7, 3, 5. Both
// board_id and archived must already exist on board_items, or preparing this statement fails.
constexpr std::string_view kStackPlacementsQuery = R"sql(SELECT id
                     FROM board_items
                     WHERE board_id = ?1
                       AND archived = 0
                     ORDER BY z_index ASC, id ASC)sql";

// Annotations have no z_index column, so the id alone orders them, lower ids further back.
constexpr std::string_view kStackAnnotationsQuery = R"sql(SELECT id
                     FROM canvas_annotations
                     WHERE board_id = ?1
                       AND archived = 0
                     ORDER BY id ASC)sql";

// The kind is part of the table's primary key, which lets a placement and an annotation with the
// same id share a board. Inserting the same board, kind and id twice breaks that key and returns
// an error.
constexpr std::string_view kInsertStackItem = R"sql(INSERT INTO canvas_stack_items (
                        board_id,
                        item_kind,
                        item_id,
                        stack_index
                     ) VALUES (?1, ?2, ?3, ?4))sql";

// The table's check on id allows one row at most, so this yields either that row or nothing. The
// column order is tied to the positions 0 to 3 read in migrate_default_board_viewport.
constexpr std::string_view kSessionViewportQuery = R"sql(SELECT camera_pan_x, camera_pan_y, camera_zoom, canvas_background
         FROM user_session
         WHERE id = 1)sql";

// The name is part of the condition so that a board 1 that has been renamed keeps its own
// viewport. When no row matches, the UPDATE changes nothing and SQLite does not count that as an
// error. While the name still matches, each run overwrites all four columns with the session's
// values.
constexpr std::string_view kUpdateDefaultBoardViewport = R"sql(UPDATE boards
             SET camera_pan_x = ?1,
                 camera_pan_y = ?2,
                 camera_zoom = ?3,
                 canvas_background = ?4
             WHERE id = 1
               AND name = 'My Board')sql";

// The failure messages of one id query, by stage: preparing, running and reading its rows.
struct IdQueryMessages {
    // Each of the three is a format string with one pair of braces, which receives the SQLite
    // error.
    std::string_view prepare;
    // Used when binding the board id fails; errors met while stepping through the rows are
    // reported with the collect message.
    std::string_view run;
    // Covers both the execution of the query and the reading of its id column, since both happen
    // inside the one collect call.
    std::string_view collect;
};

// Runs a query whose first column is an integer id and returns the ids in the order the query
// gives them, which the stack population relies on for its numbering. A board id may be passed
// only if the statement has a ?1 for it, and a statement with ?1 needs one: an unbound parameter
// counts as NULL in SQLite, so the board comparison would match no rows.
util::Result<std::vector<std::int64_t>> query_ids(Connection& connection, std::string_view sql,
                                                  std::optional<std::int64_t> board_id,
                                                  const IdQueryMessages& messages) {
    auto stmt = connection.prepare(sql);
    if (!stmt) return util::fail(util::format(messages.prepare, stmt.error()));
    if (board_id) {
        // Parameters count from 1, while the columns of a row count from 0, hence the 1 here and
        // the 0 in the read below.
        if (auto bound = stmt->bind(1, *board_id); !bound) return util::fail(util::format(messages.run, bound.error()));
    }
    auto ids = stmt->collect([](const Row& row) { return row.i64(0); });
    if (!ids) return util::fail(util::format(messages.collect, ids.error()));
    return ids;
}

}  // namespace

// The span points into a constant array with static lifetime, so it stays valid for as long as the
// program runs. These two steps are kept apart from the longer list so that a caller can run them
// at a separate point.
std::span<const ColumnStep> archived_column_steps() { return kArchivedColumnSteps; }

std::span<const ColumnStep> column_steps() { return kColumnSteps; }

util::Result<bool> table_has_column(Connection& connection, std::string_view table, std::string_view column) {
    // The table name is pasted into the statement unquoted, so it has to be a plain identifier;
    // ensure_column takes it from the constant steps.
    auto stmt = connection.prepare(util::format("PRAGMA table_info({})", table));
    if (!stmt) return util::fail(util::format("failed to inspect {} schema: {}", table, stmt.error()));
    // Nothing is bound to the pragma, so every failure after preparing comes from stepping through its rows.
    auto names = stmt->collect([](const Row& row) { return row.text(1); });
    if (!names) return util::fail(util::format("failed to collect {} schema: {}", table, names.error()));
    for (const auto& name : *names) {
        // The comparison is exact, though SQLite itself ignores the case of ASCII letters in
        // column names. A step must therefore spell its column as the table does: looking for
        // "Archived" would miss "archived", and the ALTER would then fail on a duplicate column.
        if (name == column) return true;
    }
    return false;
}

// Brings one column into being if it is missing, then runs the step's follow-up. On a table made
// by the current schema batch the column is already there, so the ALTER is skipped and only the
// follow-up, if there is one, has work to do.
util::Status ensure_column(Connection& connection, const ColumnStep& step) {
    auto present = table_has_column(connection, step.table, step.column);
    if (!present) return util::fail(std::move(present.error()));
    // SQLite has no IF NOT EXISTS for ADD COLUMN, and adding a column twice is an error, so this
    // check is what makes a step repeatable.
    if (!*present) {
        if (auto added = connection.execute(step.alter); !added) return util::fail(util::format(step.message, added.error()));
    }
    // The follow-up runs even when the column was already present, so it must tolerate being run
    // again. In return, a run that added the column but failed before the follow-up finished is
    // made good by the next one. In the tables above only the session_payload step has one.
    return step.then ? step.then(connection) : util::Status{};
}

// Steps run in the order given and the first failure ends the run. Columns added before it are not
// removed here, and a later run finds them present and carries on from the missing one.
util::Status ensure_columns(Connection& connection, std::span<const ColumnStep> steps) {
    for (const auto& step : steps) {
        if (auto done = ensure_column(connection, step); !done) return done;
    }
    return {};
}

// Without it SQLite builds a temporary index over every board's placements for each count: 60-70 ms with 100,000
// placements, on the window's thread after every change to the library.
util::Status ensure_board_items_board_index(Connection& connection) {
    // The index names board_id and archived, and both are added to older tables by the column
    // steps, one in each list. Both lists therefore have to run before this. With board_id first,
    // a count for one board reads just that board's stretch of the index.
    if (auto made = connection.exec("CREATE INDEX IF NOT EXISTS idx_board_items_board ON board_items(board_id, archived)");
        !made) {
        return util::fail(util::format("failed to create board_items index: {}", made.error()));
    }
    return {};
}

// Gives an older library its stacking rows by numbering the existing items of every unarchived
// board from back to front. It reads the board_id and archived columns of board_items and the
// board_id of canvas_annotations, so the column steps must come first.
util::Status ensure_canvas_stack_items_populated(Connection& connection) {
    auto count = connection.query_one("SELECT COUNT(*) FROM canvas_stack_items", [](const Row& row) { return row.i64(0); });
    if (!count) return util::fail(util::format("failed to inspect canvas stack items: {}", count.error()));
    // The count spans all boards, so a single row anywhere ends the work. This keeps an order
    // already stored from being numbered again, and it also means that a board without rows is not
    // filled in once another board has some.
    if (*count > 0) return {};

    // This query takes no parameter, hence the empty board id.
    auto boards = query_ids(connection, kBoardsQuery, std::nullopt,
                            {"failed to prepare board query: {}", "failed to read board query: {}",
                             "failed to collect boards: {}"});
    if (!boards) return util::fail(std::move(boards.error()));

    for (const std::int64_t board_id : *boards) {
        // Both id lists of a board are read in full before its first insert, so a failing query
        // leaves that board without rows, while boards handled earlier keep theirs.
        auto placements = query_ids(connection, kStackPlacementsQuery, board_id,
                                    {"failed to prepare stack placement query: {}",
                                     "failed to read stack placement query: {}",
                                     "failed to collect stack placements: {}"});
        if (!placements) return util::fail(std::move(placements.error()));
        auto annotations = query_ids(connection, kStackAnnotationsQuery, board_id,
                                     {"failed to prepare stack annotation query: {}",
                                      "failed to read stack annotation query: {}",
                                      "failed to collect stack annotations: {}"});
        if (!annotations) return util::fail(std::move(annotations.error()));

        // Placements stand behind annotations; each insert commits on its own.
        std::int64_t stack_index = 0;
        // The counter is captured by reference and runs on from one call to the next. With
        // placements 7, 3, 5 and annotations 2, 9, the placements get 0, 1, 2 and the annotations
        // 3, 4. It is declared inside the board loop, so the next board starts at 0 again.
        const auto insert_all = [&](std::string_view kind, const std::vector<std::int64_t>& ids) -> util::Status {
            for (const std::int64_t item_id : ids) {
                auto inserted = connection.execute(kInsertStackItem, board_id, kind, item_id, stack_index++);
                if (!inserted) return util::fail(util::format("failed to migrate canvas stack item: {}", inserted.error()));
            }
            return {};
        };
        // The order of these two calls is what puts annotations in front. The kind strings are
        // stored as they stand in item_kind and belong to the primary key, so changing one would
        // make new rows disagree with those already stored.
        if (auto done = insert_all("placement", *placements); !done) return done;
        if (auto done = insert_all("annotation", *annotations); !done) return done;
    }
    return {};
}

// Copies pan, zoom and background from the single session row to the default board. The query
// names canvas_background, which older session tables gain from the column steps, so those must
// run first: a query that fails to prepare is treated below like an absent session and the copy is
// skipped.
util::Status migrate_default_board_viewport(Connection& connection) {
    struct Viewport {
        float pan_x, pan_y, zoom;
        std::string background;
    };
    // The values pass through float while SQLite keeps REAL as an 8-byte number, so a pan of 0.1
    // reaches the board as about 0.1000000015.
    auto viewport = connection.query_one(kSessionViewportQuery, [](const Row& row) -> util::Result<Viewport> {
        auto pan_x = row.f32(0);
        auto pan_y = row.f32(1);
        auto zoom = row.f32(2);
        auto background = row.text(3);
        // One unreadable value rejects the whole row, so the board never receives a mix of old and
        // new settings. The text of this error is not shown to anyone, because the check below
        // looks only at whether there is a viewport.
        if (!pan_x || !pan_y || !zoom || !background) return util::fail(std::string("unreadable session viewport"));
        return Viewport{*pan_x, *pan_y, *zoom, std::move(*background)};
    });
    // Without a readable session there is nothing to carry over; that is not a failure.
    if (!viewport) return {};
    // The arguments follow the numbering ?1 to ?4 in the statement. Unlike a failed read, a failed
    // write is reported, since by then there was something to carry over.
    auto updated = connection.execute(kUpdateDefaultBoardViewport, viewport->pan_x, viewport->pan_y, viewport->zoom,
                                      viewport->background);
    if (!updated) return util::fail(util::format("failed to migrate default board viewport: {}", updated.error()));
    return {};
}

}  // namespace storage::db
