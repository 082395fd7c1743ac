// Opening a library: a fresh folder, a second start, an older database brought up to date, and the failures.
#include "storage/db.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "storage/db_schema.hpp"
#include "support/result.hpp"
#include "support/temp_dir.hpp"

namespace {

using storage::db::Library;
using storage::sqlite::Connection;
using storage::sqlite::Row;
using support::error_of;

// EXPECT_TRUE evaluates the streamed error() only when the check fails, so a successful open never
// touches it. The connection is moved out of the result, and the caller's variable decides how
// long it lives.
Connection open_library(const Library& library) {
    auto connection = library.connection();
    EXPECT_TRUE(connection) << connection.error();
    return std::move(*connection);
}

// Every schema entry and every row as text. sqlite3_column_text renders any storage class, which is what a
// before-and-after comparison needs (the strict readers would refuse mixed columns).
std::vector<std::string> dump(Connection& db) {
    std::vector<std::string> lines;
    const auto add_rows = [&](const std::string& sql) {
        auto stmt = db.prepare(sql);
        EXPECT_TRUE(stmt) << sql;
        // value_or(false) ends the loop both when the rows run out and when a step fails.
        while (stmt && stmt->step().value_or(false)) {
            std::string line;
            // The column count comes from the statement because the same lambda serves the schema
            // query and a SELECT * over tables of differing widths.
            for (int i = 0; i < sqlite3_column_count(stmt->handle()); ++i) {
                const auto* text = sqlite3_column_text(stmt->handle(), i);
                // sqlite3_column_text returns a null pointer for an SQL NULL, and appending that
                // to a std::string would be undefined behaviour, so the word NULL is written
                // instead.
                line += text ? reinterpret_cast<const char*>(text) : "NULL";
                line += '|';
            }
            lines.push_back(line);
        }
    };
    add_rows("SELECT type, name, sql FROM sqlite_master ORDER BY name");
    auto tables = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    auto names = tables->collect([](const Row& row) { return row.text(0); });
    // The table name is joined into the SQL because an identifier cannot be a bound parameter. As
    // a literal it is also output column 1, so ORDER BY 2, 3, 4 sorts by the table's first three
    // real columns and makes two dumps comparable. A table with fewer than three columns would
    // fail to prepare, and the EXPECT above would print its SQL.
    for (const auto& name : *names) add_rows("SELECT '" + name + "', * FROM " + name + " ORDER BY 2, 3, 4");
    return lines;
}

std::vector<std::string> column_names(Connection& db, std::string_view table) {
    auto stmt = db.prepare(util::format("PRAGMA table_info({})", table));
    return *stmt->collect([](const Row& row) { return row.text(1); });
}

// (item_kind, item_id, stack_index) of one board, in stacking order.
std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> stack_of(Connection& db, std::int64_t board) {
    auto stmt = db.prepare(
        "SELECT item_kind, item_id, stack_index FROM canvas_stack_items WHERE board_id = ?1 ORDER BY stack_index");
    EXPECT_TRUE(stmt->bind(1, board));
    // The return type is spelled out because the lambda returns a bare tuple while collect is
    // given a Result-returning reader; the other readers get a Result directly from the row.
    return *stmt->collect([](const Row& row) -> util::Result<std::tuple<std::string, std::int64_t, std::int64_t>> {
        return std::tuple{*row.text(0), *row.i64(1), *row.i64(2)};
    });
}

// The defaulted comparison is exact, floats included. That works because the values the tests
// expect, such as 120.5 and -40.25, have exact binary representations.
struct Viewport {
    std::string name;
    float pan_x, pan_y, zoom;
    std::string background;
    bool operator==(const Viewport&) const = default;
};

Viewport board_one(Connection& db) {
    return *db.query_one(
        "SELECT name, camera_pan_x, camera_pan_y, camera_zoom, canvas_background FROM boards WHERE id = 1",
        [](const Row& row) -> util::Result<Viewport> {
            return Viewport{*row.text(0), *row.f32(1), *row.f32(2), *row.f32(3), *row.text(4)};
        });
}

std::int64_t count(Connection& db, const std::string& sql) {
    return *db.query_one(sql, [](const Row& row) { return row.i64(0); });
}

TEST(LibraryInitialize, FreshFolderGetsTheWholeSchemaAndTheDefaultBoard) {
    support::TempDir dir;
    // Neither of the two levels exists yet, so initialize has to create the parents as well as the
    // library folder.
    const auto root = dir / "nested" / "library";
    auto library = Library::initialize(root);
    ASSERT_TRUE(library) << library.error();
    EXPECT_EQ(*library, (Library{root / "originals", root / "thumbs", root / "library.db"}));
    EXPECT_TRUE(std::filesystem::is_directory(library->originals_dir));
    EXPECT_TRUE(std::filesystem::is_directory(library->thumbs_dir));

    auto db = open_library(*library);
    // The filter drops SQLite's own objects, such as the automatic indexes behind UNIQUE
    // constraints. Putting the type in front of the name makes ORDER BY 1 list the indexes before
    // the tables, which is the order of the expected list.
    auto objects = db.prepare("SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY 1");
    EXPECT_EQ(*objects->collect([](const Row& row) { return row.text(0); }),
              (std::vector<std::string>{"index idx_asset_embeddings_model_status", "index idx_board_items_board",
                                        "table asset_embeddings",
                                        "table assets", "table board_items", "table boards",
                                        "table canvas_annotations", "table canvas_stack_items",
                                        "table user_session"}));
    // WAL mode is stored in the database file, so a connection opened after initialize still
    // reports it.
    EXPECT_EQ(*db.query_one("PRAGMA journal_mode", [](const Row& row) { return row.text(0); }), "wal");
    EXPECT_EQ(board_one(db), (Viewport{"My Board", 0.0f, 0.0f, 1.0f, "none"}));
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM boards"), 1);
    // With no session row there is no camera to carry over, which is why board 1 above has pan 0,
    // 0 and zoom 1.
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM user_session"), 0);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM canvas_stack_items"), 0);
}

TEST(LibraryInitialize, SecondStartChangesNothing) {
    support::TempDir dir;
    auto first = Library::initialize(dir.path());
    ASSERT_TRUE(first) << first.error();
    std::vector<std::string> before;
    {
        // The block ends this connection's life before the second start, so that start opens the
        // database without another connection around.
        auto db = open_library(*first);
        // A session row written after boards existed must not be copied into board 1 again.
        // It carries a payload, as every row written since the payload column exists does.
        ASSERT_TRUE(db.execute("INSERT INTO user_session (id, camera_pan_x, camera_pan_y, camera_zoom, "
                               "canvas_background, session_payload) VALUES (1, 5.0, 6.0, 3.0, 'grid', '{}')"));
        // Taken after the insert, so the session row is part of the state that must survive. Board
        // 1 is in it with pan 0, 0 and zoom 1; copying the session again would turn those into 5,
        // 6 and 3 and the dumps would differ.
        before = dump(db);
    }
    auto second = Library::initialize(dir.path());
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, *first);
    auto db = open_library(*second);
    // The dump includes the SQL text of every schema entry, so a second start that rebuilt or
    // altered a table would show up here even if the rows stayed the same.
    EXPECT_EQ(dump(db), before);
}

TEST(LibraryInitialize, StartRemovesPendingOriginalsAndNothingElse) {
    support::TempDir dir;
    // The first start creates the originals folder that the files below are written into; the
    // second one does the removal being tested.
    ASSERT_TRUE(Library::initialize(dir.path()));
    const std::filesystem::path originals = dir.path() / "originals";
    const auto touch = [](const std::filesystem::path& path) { std::ofstream(path) << "x"; };
    touch(originals / "incoming-1700000000000-3-photo.jpg");  // an import killed before its row committed
    touch(originals / "1700000000000-4-incoming-.png");      // a final name holding the prefix's letters
    touch(originals / "1700000000000-5-photo.jpg");
    // The name has the pending prefix but belongs to a directory, and only plain files with that
    // prefix are expected to go.
    std::filesystem::create_directory(originals / "incoming-folder");
    touch(dir.path() / "incoming-beside.png");  // outside "originals"

    ASSERT_TRUE(Library::initialize(dir.path()));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(originals)) names.push_back(entry.path().filename());
    // directory_iterator yields entries in no specified order, so the names are sorted before
    // comparing. Digits sort before letters, which puts the folder last.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"1700000000000-4-incoming-.png", "1700000000000-5-photo.jpg",
                                               "incoming-folder"}));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "incoming-beside.png"));
}

TEST(LibraryInitialize, EmptyRootMeansTheWorkingFolder) {
    support::TempDir dir;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    auto library = Library::initialize("");
    // The working folder belongs to the whole process. It is restored before the first ASSERT
    // because a failing ASSERT returns at once and would leave later tests running inside the
    // temporary folder.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(library) << library.error();
    // The path stays relative, with no "./" in front. The checks below therefore go through dir,
    // since the working folder has already changed back.
    EXPECT_EQ(library->db_path, "library.db");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "originals"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "thumbs"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "library.db"));
}

TEST(LibraryConnection, EnforcesForeignKeysAndTheVariableLimit) {
    support::TempDir dir;
    auto library = Library::initialize(dir.path());
    ASSERT_TRUE(library) << library.error();
    auto db = open_library(*library);
    // SQLite keeps foreign key enforcement per connection rather than in the file, so it has to be
    // checked on a connection that the library hands out.
    EXPECT_EQ(count(db, "PRAGMA foreign_keys"), 1);
    // Board 99 does not exist; the other values satisfy the columns, leaving the board reference
    // as the one thing to reject.
    auto orphan = db.execute("INSERT INTO canvas_annotations (board_id, kind, start_x, start_y, end_x, end_y) "
                             "VALUES (99, 'line', 0, 0, 1, 1)");
    EXPECT_EQ(error_of(orphan), "FOREIGN KEY constraint failed");

    const auto select_of = [](int parameters) {
        std::string sql = "SELECT 1 WHERE 0 IN (?";
        // The text already holds one placeholder, so the loop starts at 1 and adds the rest: 3
        // parameters give "(?,?,?)".
        for (int i = 1; i < parameters; ++i) sql += ",?";
        return sql + ")";
    };
    auto most = db.prepare(select_of(32766));
    EXPECT_TRUE(most) << most.error();
    // One parameter more than the accepted 32766. SQLite counts placeholders while parsing, so the
    // refusal comes from prepare and nothing needs to be bound.
    auto too_many = db.prepare(select_of(32767));
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error(), "too many SQL variables");
}

// A fresh library whose write lock another connection holds until `release_after`.
struct LockedLibrary {
    // The member order matters: the folder must exist before the library is initialized in it, and
    // the library before a connection to it is opened. Destruction runs in reverse, so the
    // connection goes before the folder.
    support::TempDir dir;
    Library library = *Library::initialize(dir.path());
    Connection holder = open_library(library);

    // BEGIN IMMEDIATE takes the write lock straight away, whereas a plain BEGIN would wait for the
    // first write and leave other writers unblocked.
    LockedLibrary() { EXPECT_TRUE(holder.exec("BEGIN IMMEDIATE")); }
    void release_after(std::chrono::milliseconds delay) {
        std::this_thread::sleep_for(delay);
        EXPECT_TRUE(holder.exec("COMMIT"));
    }
};

// A write that finds another connection's write lock waits for it, and gets it once that lock goes; a lock held
// past the busy timeout fails the write rather than waiting forever.
TEST(LibraryConnection, AWriteWaitsForAnotherConnectionsLockAndFailsOnlyPastTheTimeout) {
    LockedLibrary locked;
    // Nothing releases the lock during this call, so it lasts for the whole busy timeout before
    // failing.
    auto late = locked.library.create_board("Late");
    ASSERT_FALSE(late) << "the write got in under another connection's lock";
    EXPECT_EQ(late.error().find("database is locked") != std::string::npos, true) << late.error();

    // The release needs its own thread because create_board blocks this one. The 200 ms delay has
    // to stay well below the busy timeout, or the second write would fail like the first.
    std::thread release([&] { locked.release_after(std::chrono::milliseconds(200)); });
    auto waited = locked.library.create_board("Waited");
    // Joined before the check and before locked goes out of scope, since the thread still uses its
    // connection.
    release.join();
    EXPECT_TRUE(waited) << waited.error();
}

// The window's thread is favoured: when it and another thread both wait for a lock, it gets the lock first.
TEST(LibraryConnection, TheFavouredThreadWaitingForALockGetsItBeforeTheOthers) {
    LockedLibrary locked;
    std::mutex mutex;
    std::vector<std::string> order;
    // Each name is recorded after its write has returned, so the vector shows the order in which
    // the writes finished. The mutex is needed because both writers append to it.
    const auto write = [&](const std::string& name) {
        auto created = locked.library.create_board(name);
        EXPECT_TRUE(created) << created.error();
        std::lock_guard lock(mutex);
        order.push_back(name);
    };
    std::thread other([&] { write("Other"); });
    // Both writers wait by then: the other one started first, the favoured one right after the releasing thread.
    std::thread release([&] { locked.release_after(std::chrono::milliseconds(300)); });
    // The setting applies to the thread that makes the call, so it is made here, on the thread
    // that then writes "Favoured".
    storage::db::favour_calling_thread_for_locks();
    write("Favoured");
    // Later tests run on this same thread, so the preference is withdrawn again.
    storage::db::favour_calling_thread_for_locks(false);
    release.join();
    // Both threads are finished from here on, so order can be read without the mutex.
    other.join();
    EXPECT_EQ(order, (std::vector<std::string>{"Favoured", "Other"}));
}

TEST(LibraryConnection, PathWithNulByteIsAFailedOpen) {
    // The explicit length of 11 keeps the NUL and what follows it; built from the literal alone,
    // the string would stop at "lib". Passed on as a C string, the path would likewise be cut
    // short and name a different file, so the open is expected to refuse it.
    Library library{"o", "t", std::filesystem::path(std::string("lib\0rary.db", 11))};
    EXPECT_EQ(error_of(library.connection()), "failed to open library database: path contains a NUL byte");
}

// An older library: no boards table, no stacking table, tables without the later columns, and a session row
// that holds only the camera (its zoom an INTEGER, which must read as a float).
constexpr std::string_view kOlderDatabase = R"sql(
    CREATE TABLE assets (id INTEGER PRIMARY KEY, original_path TEXT NOT NULL UNIQUE, filename TEXT NOT NULL,
                         mime_type TEXT NOT NULL, width INTEGER NOT NULL, height INTEGER NOT NULL,
                         file_size INTEGER NOT NULL, imported_at INTEGER NOT NULL);
    CREATE TABLE board_items (id INTEGER PRIMARY KEY, asset_id INTEGER NOT NULL REFERENCES assets(id),
                              x REAL NOT NULL, y REAL NOT NULL, scale REAL NOT NULL, rotation REAL NOT NULL,
                              z_index INTEGER NOT NULL);
    CREATE TABLE user_session (id INTEGER PRIMARY KEY CHECK (id = 1), camera_pan_x REAL NOT NULL,
                               camera_pan_y REAL NOT NULL, camera_zoom REAL NOT NULL);
    CREATE TABLE canvas_annotations (id INTEGER PRIMARY KEY, kind TEXT NOT NULL, start_x REAL NOT NULL,
                                     start_y REAL NOT NULL, end_x REAL NOT NULL, end_y REAL NOT NULL,
                                     text TEXT NOT NULL DEFAULT '', archived INTEGER NOT NULL DEFAULT 0);
    INSERT INTO assets VALUES (1, '/lib/originals/a.png', 'a.png', 'image/png', 10, 20, 300, 1700000000);
    INSERT INTO board_items VALUES (7, 1, 0, 0, 1, 0, 3), (9, 1, 0, 0, 1, 0, 1), (8, 1, 0, 0, 1, 0, 1);
    INSERT INTO canvas_annotations (id, kind, start_x, start_y, end_x, end_y) VALUES
        (4, 'line', 0, 0, 1, 1), (2, 'arrow', 0, 0, 1, 1);
    INSERT INTO user_session VALUES (1, 120.5, -40.25, 2);
)sql";

// Returns void because the ASSERT macros need that. A failed ASSERT ends only this helper, and the
// calling test carries on.
void write_older_database(const std::filesystem::path& db_path, std::string_view sql) {
    std::filesystem::create_directories(db_path.parent_path());
    auto db = Connection::open(db_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(db) << db.error();
    ASSERT_TRUE(db->exec(sql));
}

TEST(LibraryInitialize, OlderDatabaseIsBroughtUpToDate) {
    support::TempDir dir;
    write_older_database(dir / "library.db", kOlderDatabase);
    auto library = Library::initialize(dir.path());
    ASSERT_TRUE(library) << library.error();
    auto db = open_library(*library);

    // Every step's column now exists.
    for (const auto steps : {storage::db::archived_column_steps(), storage::db::column_steps()}) {
        for (const auto& step : steps) {
            const auto names = column_names(db, step.table);
            EXPECT_NE(std::find(names.begin(), names.end(), step.column), names.end()) << step.name;
        }
    }
    // Existing placements belong to board 1 and are live; the session's new columns hold their defaults, and
    // its payload has been filled from them.
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM board_items WHERE board_id = 1 AND archived = 0"), 3);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM canvas_annotations WHERE board_id = 1 AND color = 'default' "
                        "AND text_size = 'm' AND stroke_width = 'm' AND background_enabled = 0"),
              2);
    // All conditions sit in one WHERE over a single row, so one wrong default turns the count from
    // 1 into 0.
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM user_session WHERE auto_image_scaling = 1 AND import_gap = 24.0 "
                        "AND import_target_canvas_area = 90000.0 AND canvas_background = 'none' "
                        "AND semantic_search_enabled = 1 AND canvas_image_mode = 'downscale' "
                        "AND canvas_image_max_side = 2000 AND rotation_snap_degrees = 15.0 "
                        "AND default_textbox_background = 0 AND sidebar_open = 0 AND sidebar_tab = 'settings' "
                        "AND active_board_id = 1 AND session_payload IS NOT NULL"),
              1);
    // Board 1 takes the session's camera and background.
    EXPECT_EQ(board_one(db), (Viewport{"My Board", 120.5f, -40.25f, 2.0f, "none"}));
    // Placements by (z_index, id) behind annotations by id.
    using Entry = std::tuple<std::string, std::int64_t, std::int64_t>;
    // Placements 8 and 9 share z_index 1 and are ordered by id, then comes 7 with z_index 3. The
    // annotations continue the same numbering at 3, with id 2 before id 4 although they were
    // inserted the other way round.
    EXPECT_EQ(stack_of(db, 1), (std::vector<Entry>{{"placement", 8, 0},
                                                   {"placement", 9, 1},
                                                   {"placement", 7, 2},
                                                   {"annotation", 2, 3},
                                                   {"annotation", 4, 4}}));
}

TEST(LibraryInitialize, StackingOrderSkipsArchivedItemsAndBoardsAndNeverRefills) {
    support::TempDir dir;
    auto library = Library::initialize(dir.path());
    ASSERT_TRUE(library) << library.error();
    {
        auto db = open_library(*library);
        // These rows are written directly, without stacking entries, so canvas_stack_items is
        // still empty and the next start fills it.
        ASSERT_TRUE(db.exec(R"sql(
            INSERT INTO boards (id, name) VALUES (2, 'Second');
            INSERT INTO boards (id, name, archived) VALUES (3, 'Gone', 1);
            INSERT INTO assets (id, original_path, filename, mime_type, width, height, file_size, imported_at)
                VALUES (1, '/a.png', 'a.png', 'image/png', 1, 1, 1, 0);
            INSERT INTO board_items (id, board_id, asset_id, x, y, scale, rotation, z_index, archived) VALUES
                (1, 1, 1, 0, 0, 1, 0, 5, 0), (2, 1, 1, 0, 0, 1, 0, 0, 1), (3, 2, 1, 0, 0, 1, 0, 0, 0),
                (4, 3, 1, 0, 0, 1, 0, 0, 0);
            INSERT INTO canvas_annotations (id, board_id, kind, start_x, start_y, end_x, end_y, archived) VALUES
                (1, 2, 'line', 0, 0, 1, 1, 0), (2, 2, 'line', 0, 0, 1, 1, 1);
        )sql"));
    }
    ASSERT_TRUE(Library::initialize(dir.path()));
    auto db = open_library(*library);
    using Entry = std::tuple<std::string, std::int64_t, std::int64_t>;
    // Placement 1 gets index 0 although its z_index is 5: z_index only decides the order, and the
    // indexes are numbered afresh for each board. Placement 2 is archived and takes no index.
    EXPECT_EQ(stack_of(db, 1), (std::vector<Entry>{{"placement", 1, 0}}));
    EXPECT_EQ(stack_of(db, 2), (std::vector<Entry>{{"placement", 3, 0}, {"annotation", 1, 1}}));
    // Placement 4 is itself live, but its board is archived, so it gets no entry.
    EXPECT_TRUE(stack_of(db, 3).empty());

    // Any entry at all keeps the table as it is, even for boards that have none.
    ASSERT_TRUE(db.execute("DELETE FROM canvas_stack_items WHERE board_id = 2"));
    ASSERT_TRUE(Library::initialize(dir.path()));
    EXPECT_TRUE(stack_of(db, 2).empty());
    // Board 1's remaining entry is what stops the refill, and a size of 1 shows that it was not
    // inserted a second time.
    EXPECT_EQ(stack_of(db, 1).size(), 1u);
}

TEST(LibraryInitialize, FileWhereTheOriginalsFolderBelongs) {
    support::TempDir dir;
    std::ofstream(dir / "originals") << "not a folder";
    EXPECT_EQ(error_of(Library::initialize(dir.path())), "failed to create originals dir: Not a directory");
    // The missing database file shows that the folders are created before the database is opened,
    // so a failure here leaves no library.db behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "library.db"));
}

// Kept as designed: with every board archived, the default board's insert meets board 1's id.
TEST(LibraryInitialize, AllBoardsArchivedCannotBeOpened) {
    support::TempDir dir;
    auto library = Library::initialize(dir.path());
    ASSERT_TRUE(library) << library.error();
    {
        auto db = open_library(*library);
        // Archiving keeps the row, so id 1 stays taken while no live board is left.
        ASSERT_TRUE(db.execute("UPDATE boards SET archived = 1 WHERE id = 1"));
    }
    EXPECT_EQ(error_of(Library::initialize(dir.path())),
              "failed to create default board: UNIQUE constraint failed: boards.id");
}

TEST(LibraryInitialize, ColumnNamesAreComparedCaseSensitively) {
    support::TempDir dir;
    write_older_database(dir / "library.db", R"sql(
        CREATE TABLE board_items (id INTEGER PRIMARY KEY, board_id INTEGER NOT NULL DEFAULT 1,
                                  asset_id INTEGER NOT NULL, x REAL NOT NULL, y REAL NOT NULL,
                                  scale REAL NOT NULL, rotation REAL NOT NULL, z_index INTEGER NOT NULL,
                                  Archived INTEGER NOT NULL DEFAULT 0);
    )sql");
    // The exact comparison does not find "archived" among the columns, because the table spells it
    // "Archived", so the start tries to add it. SQLite ignores case in column names and rejects
    // the addition as a duplicate.
    EXPECT_EQ(error_of(Library::initialize(dir.path())),
              "failed to add archived column to board_items: duplicate column name: archived");
}

TEST(LibrarySchema, BatchTextIsKeptByteForByte) {
    const auto batch = storage::db::kSchemaBatch;
    // The size covers whitespace too, so even a change of indentation in the batch means updating
    // this number.
    EXPECT_EQ(batch.size(), 4785u);
    // The journal mode comes first in the batch; SQLite cannot switch to WAL inside a transaction,
    // so this statement has to run outside one.
    EXPECT_TRUE(batch.starts_with("\n                PRAGMA journal_mode = WAL;\n"));
    EXPECT_TRUE(batch.ends_with("ON asset_embeddings(model_key, status);\n                "));
}

}  // namespace
