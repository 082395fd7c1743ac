// The user session in a real library file: legacy columns, the payload over them, saving, and the payload
// backfill that opening an older library performs.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "storage/db.hpp"
#include "storage/db_session.hpp"
#include "support/result.hpp"
#include "support/temp_dir.hpp"
#include "support/test_library.hpp"

namespace {

using data::board_item::CanvasBackground;
using data::session::UserSession;
using data::session::WorkspaceSettings;
using storage::db::Library;
using storage::sqlite::Connection;
using storage::sqlite::Row;
using support::error_of;

// Each test gets its own library through lib_, calls load and save on library_, and uses db_ and
// sql() to plant or inspect raw column values. Going around the session code this way lets a test
// store values that save would not write, and tell what is stored from what load makes of it.
class SessionLibrary : public ::testing::Test {
protected:
    // The connection is opened here rather than in a constructor because ASSERT_TRUE returns from
    // the enclosing function; a fatal failure in SetUp also keeps the test body from running with
    // an unset db_.
    void SetUp() override {
        auto connection = lib_->connection();
        ASSERT_TRUE(connection) << connection.error();
        db_ = std::move(*connection);
    }

    void sql(const std::string& text) { lib_.exec(text); }

    // Reads the raw text, without decoding it. A NULL column and a failed query both come back as
    // nullopt, but the failed query also records a test failure, so the two cannot be confused in
    // the results.
    std::optional<std::string> stored_payload() {
        auto text = db_.query_one("SELECT session_payload FROM user_session WHERE id = 1",
                                  [](const Row& row) -> util::Result<std::optional<std::string>> {
                                      if (row.is_null(0)) return std::nullopt;
                                      return row.text(0);
                                  });
        EXPECT_TRUE(text) << text.error();
        return text ? *text : std::nullopt;
    }

    // The order of these members matters: library_ is bound to lib_, so lib_ must be constructed
    // first, and db_ comes last so that it is destroyed before the library it is connected to.
    support::TestLibrary lib_;
    const Library& library_ = lib_.library();
    Connection db_;
};

// A session with no field at its default.
UserSession sample_session() {
    UserSession session;
    session.camera_pan_x = -120.5F;
    session.camera_pan_y = 44.25F;
    session.camera_zoom = 2.5F;
    session.canvas_background = CanvasBackground::Grid;
    // This survives a round trip only if a live board 2 exists, so tests that expect the id back
    // insert that board first; otherwise the save resolves to another board.
    session.active_board_id = 2;
    // The values are positional: auto_image_scaling, import_gap, import_target_canvas_area,
    // canvas_image_max_side, semantic_search_enabled, rotation_snap_degrees,
    // default_textbox_background. Reordering the struct's fields would silently change what this
    // line means.
    session.workspace_settings = WorkspaceSettings{false, 0.1F, 123456.7F, 4096, false, 7.5F, true};
    session.sidebar_open = true;
    session.sidebar_tab = "boards";
    // The repeated "red fox" shows that the list is stored in order without removing duplicates,
    // while the quotes and accented letters exercise the payload's escaping and UTF-8 handling.
    session.recent_searches = {"red fox", "été \"quoted\"", "red fox"};
    return session;
}

// Nothing is saved before the load, so the result can only be built from defaults and a boards
// row. The expected session keeps its default active_board_id, which ties that default to the
// board whose camera is read.
TEST_F(SessionLibrary, NoSessionRowGivesDefaultsWithTheActiveBoardsCamera) {
    sql("UPDATE boards SET camera_pan_x = 3, camera_pan_y = 4.5, camera_zoom = 0.25, canvas_background = 'dots' "
        "WHERE id = 1");
    auto session = library_.load_user_session();
    ASSERT_TRUE(session) << session.error();
    UserSession expected;
    expected.camera_pan_x = 3.0F;
    expected.camera_pan_y = 4.5F;
    expected.camera_zoom = 0.25F;
    expected.canvas_background = CanvasBackground::Dots;
    EXPECT_EQ(*session, expected);

    // Board 1 archived: the lowest live board is the active one.
    sql("INSERT INTO boards (id, name, camera_pan_x, camera_pan_y, camera_zoom, canvas_background) "
        "VALUES (5, 'Five', 9, 8, 7, 'grid'); UPDATE boards SET archived = 1 WHERE id = 1");
    // Loading again without a save shows that the active board is worked out on each load. Board 5
    // is now the only live row, and its zoom of 7 and grid background differ from board 1's
    // values.
    session = library_.load_user_session();
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ(session->active_board_id, 5);
    EXPECT_EQ(session->camera_zoom, 7.0F);
    EXPECT_EQ(session->canvas_background, CanvasBackground::Grid);
}

// Checks the save from three sides: the loaded session equals the saved one, the raw boards rows
// show where the camera went, and then the two stored zooms are made to disagree to show which one
// load uses.
TEST_F(SessionLibrary, SaveThenLoadGivesBackEveryField) {
    sql("INSERT INTO boards (id, name) VALUES (2, 'Two')");
    const UserSession session = sample_session();
    ASSERT_EQ(error_of(library_.save_user_session(session)), "");

    auto loaded = library_.load_user_session();
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, session);

    // The camera went to board 2's row; board 1 kept its own.
    auto cameras = db_.prepare("SELECT id, camera_pan_x, camera_zoom, canvas_background FROM boards ORDER BY id");
    ASSERT_TRUE(cameras);
    // Each board becomes one line of id, pan x, zoom and background, so a single comparison covers
    // both the row that must change and the row that must not. Board 1 is expected at its
    // untouched values, "1 0 1 none".
    auto rows = cameras->collect([](const Row& row) -> util::Result<std::string> {
        return util::format("{} {} {} {}", *row.i64(0), *row.f32(1), *row.f32(2), *row.text(3));
    });
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(*rows, (std::vector<std::string>{"1 0 1 none", "2 -120.5 2.5 grid"}));

    // The camera comes from the board row, not from the session row.
    sql("UPDATE boards SET camera_zoom = 9 WHERE id = 2; UPDATE user_session SET camera_zoom = 4");
    // Three zooms are now possible: 2.5 from the save, 4 in the session row and 9 in the board
    // row. Only 9 proves that the board row was read.
    loaded = library_.load_user_session();
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->camera_zoom, 9.0F);
}

// The legacy columns are written alongside the payload, and load falls back on them when the
// payload cannot be read, so each one is checked here in its raw form.
TEST_F(SessionLibrary, SaveWritesTheLegacyColumnsAndAlwaysDownscale) {
    sql("INSERT INTO boards (id, name) VALUES (2, 'Two')");
    ASSERT_EQ(error_of(library_.save_user_session(sample_session())), "");
    // The second save has to find a row already present with another mode. Finding 'downscale'
    // afterwards shows that saving over an existing row rewrites this column too, not just the
    // first insert.
    sql("UPDATE user_session SET canvas_image_mode = 'original'");
    ASSERT_EQ(error_of(library_.save_user_session(sample_session())), "");
    // No WHERE clause is needed, since saving twice still leaves one session row. The reads use
    // f32 because SQLite keeps a REAL as a double: 0.1F is stored as about 0.10000000149, and
    // narrowing it back gives the float that prints as 0.1.
    auto row = db_.query_one(
        "SELECT camera_pan_x, camera_pan_y, camera_zoom, auto_image_scaling, import_gap, "
        "import_target_canvas_area, canvas_background, semantic_search_enabled, canvas_image_mode, "
        "canvas_image_max_side, rotation_snap_degrees, default_textbox_background, sidebar_open, sidebar_tab, "
        "active_board_id FROM user_session",
        [](const Row& r) -> util::Result<std::string> {
            return util::format("{} {} {} {} {} {} {} {} {} {} {} {} {} {} {}", *r.f32(0), *r.f32(1), *r.f32(2),
                                *r.i64(3), *r.f32(4), *r.f32(5), *r.text(6), *r.i64(7), *r.text(8), *r.i64(9),
                                *r.f32(10), *r.i64(11), *r.i64(12), *r.text(13), *r.i64(14));
        });
    ASSERT_TRUE(row) << row.error();
    EXPECT_EQ(*row, "-120.5 44.25 2.5 0 0.1 123456.7 grid 0 downscale 4096 7.5 1 1 boards 2");
}

// The session names board 2, which is archived, so the save resolves to board 1 for both writes:
// the stored id and the camera.
TEST_F(SessionLibrary, SaveWithAnArchivedBoardTargetsTheResolvedActiveBoard) {
    sql("INSERT INTO boards (id, name, archived) VALUES (2, 'Two', 1)");
    ASSERT_EQ(error_of(library_.save_user_session(sample_session())), "");
    auto stored = db_.query_one(
        "SELECT s.active_board_id, b1.camera_zoom, b2.camera_zoom FROM user_session s, boards b1, boards b2 "
        "WHERE b1.id = 1 AND b2.id = 2",
        [](const Row& r) -> util::Result<std::string> {
            return util::format("{} {} {}", *r.i64(0), *r.f32(1), *r.f32(2));
        });
    ASSERT_TRUE(stored) << stored.error();
    // Read as active board 1, board 1's zoom set to the session's 2.5, and board 2's zoom still 1.
    // An id stored as 2, or a camera written to the archived board, would change this text.
    EXPECT_EQ(*stored, "1 2.5 1");
}

TEST_F(SessionLibrary, ANanSessionFailsToSaveAndLeavesTheRow) {
    // A good save comes first so that there is a row and a payload to compare with after the
    // failed one.
    ASSERT_EQ(error_of(library_.save_user_session(UserSession{})), "");
    const auto before = stored_payload();
    UserSession session;
    // SQLite turns a bound NaN into NULL, so the NOT NULL constraint on the column stops the
    // write. The payload encoder would not have stopped it, because it writes a non-finite float
    // as null and reports no error.
    session.workspace_settings.import_gap = std::numeric_limits<float>::quiet_NaN();
    // Gives the failed session a payload that differs from the first one, so a payload written in
    // spite of the error would show up in the last comparison.
    session.recent_searches = {"lost"};
    EXPECT_EQ(error_of(library_.save_user_session(session)),
              "failed to save user session: NOT NULL constraint failed: user_session.import_gap");
    EXPECT_EQ(stored_payload(), before);
}

// Infinity takes a different path from NaN: the REAL column can hold it, so the save succeeds, but
// the payload gets null for it and the strict reader refuses that. One such value discards the
// whole payload, including the valid search list, since load does not merge the two sources field
// by field.
TEST_F(SessionLibrary, AnInfiniteValueMakesThePayloadUnreadableSoTheLegacyColumnsLoad) {
    UserSession session;
    session.workspace_settings.import_gap = std::numeric_limits<float>::infinity();
    session.sidebar_open = true;
    session.recent_searches = {"only in the payload"};
    ASSERT_EQ(error_of(library_.save_user_session(session)), "");
    ASSERT_NE(stored_payload()->find("\"import_gap\":null"), std::string::npos);

    auto loaded = library_.load_user_session();
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->workspace_settings.import_gap, std::numeric_limits<float>::infinity());
    EXPECT_TRUE(loaded->sidebar_open);               // from its legacy column
    EXPECT_TRUE(loaded->recent_searches.empty());    // the legacy columns hold none
}

TEST_F(SessionLibrary, SaveFailuresCarryTheirStepsMessage) {
    // Makes the second of the save's two writes fail, the one that puts the camera in the boards
    // row, while the session row's own write can still go through.
    lib_.inject_failure("fail_viewport", "BEFORE UPDATE ON boards");
    UserSession session;
    session.sidebar_tab = "boards";
    EXPECT_EQ(error_of(library_.save_user_session(session)), "failed to save board viewport: injected");
    // The session row was written all the same: the two writes share no transaction.
    ASSERT_TRUE(stored_payload().has_value());
    EXPECT_NE(stored_payload()->find("\"tab\":\"boards\""), std::string::npos);

    // The failure on boards is still in place, yet the error reported next is the encoding one.
    // This shows that the payload is encoded before the board is written, so text that is not
    // UTF-8 stops the save earlier.
    session.recent_searches = {"\xFF"};
    EXPECT_EQ(error_of(library_.save_user_session(session)),
              "failed to encode user session payload: string is not valid UTF-8");
}

// Legacy values that differ from every default, with the floors applied where the columns need them.
constexpr const char* kLegacyRow =
    "INSERT INTO user_session (id, camera_pan_x, camera_pan_y, camera_zoom, auto_image_scaling, import_gap, "
    "import_target_canvas_area, semantic_search_enabled, canvas_image_max_side, rotation_snap_degrees, "
    "default_textbox_background, sidebar_open, sidebar_tab) "
    "VALUES (1, 0, 0, 1, 0, -7.5, 0.5, 'abc', 0, -5, 1, 1, 'boards')";

// What kLegacyRow must load as. The gap of -7.5 has no floor and stays; the area 0.5 and the max
// side 0 are raised to 1, and the rotation -5 to 0. The text 'abc' in the semantic search flag
// reads as false, although the default for that setting is true.
UserSession legacy_session() {
    UserSession session;
    session.workspace_settings = WorkspaceSettings{false, -7.5F, 1.0F, 1, false, 0.0F, true};
    session.sidebar_open = true;
    session.sidebar_tab = "boards";
    return session;
}

// An unreadable payload is not a load error: load succeeds with the legacy values. Because these
// differ from the defaults, a reader that dropped to defaults instead, or kept half of a payload,
// would fail the comparison.
TEST_F(SessionLibrary, UnreadablePayloadsLeaveTheLegacyValuesInForce) {
    sql(kLegacyRow);
    // Each entry is an SQL expression placed as it stands after "session_payload = ", so text
    // entries carry their own single quotes, while NULL, char(...), 42 and X'7B7D' reach SQLite as
    // expressions of other kinds.
    const char* const payloads[] = {
        "NULL",
        "''",
        "' \t\n '",
        "char(12288, 133)",                                          // Unicode white space only
        "'not json'",
        "'{\"workspace_settings\":{\"import_gap\":1,\"import_gap\":2}}'",  // a key given twice
        "'{\"workspace_settings\":{\"canvas_image_max_side\":12.5}}'",     // a float for an integer
        "'{\"workspace_settings\":{\"auto_image_scaling\":1}}'",           // an integer for a flag
        "'{\"workspace_settings\":{\"import_gap\":\"3\"}}'",               // a string for a float
        "'{\"sidebar\":{\"tab\":null}}'",                                  // null
        "'{\"recent_searches\":\"a\"}'",                                   // a string for a list
        "'{} trailing'",
        "'[1,{},{},[],0]'",                                                // an extra element
        "42",                                                              // not text
        "X'7B7D'",                                                         // a blob holding "{}"
    };
    for (const char* payload : payloads) {
        sql(std::string("UPDATE user_session SET session_payload = ") + payload);
        auto loaded = library_.load_user_session();
        ASSERT_TRUE(loaded) << payload << ": " << loaded.error();
        EXPECT_EQ(*loaded, legacy_session()) << payload;
    }
}

// Once a payload can be read it wins as a whole. Keys it lacks take the type's defaults and not
// the legacy columns, so '{}' gives a closed sidebar even though the row has sidebar_open = 1.
TEST_F(SessionLibrary, AReadablePayloadReplacesTheLegacyValuesWithoutBounds) {
    sql(kLegacyRow);
    struct Case {
        const char* payload;
        UserSession expected;
    };
    // These are the same out-of-range numbers that kLegacyRow holds for these three settings.
    // Through the columns they would come out as 1, 0 and 1; through the payload they stay 0.5, -5
    // and 0, because the floors belong to the legacy path alone.
    UserSession unbounded;
    unbounded.workspace_settings.import_target_canvas_area = 0.5F;
    unbounded.workspace_settings.rotation_snap_degrees = -5.0F;
    unbounded.workspace_settings.canvas_image_max_side = 0;
    unbounded.recent_searches = {"x"};
    UserSession other_version;
    other_version.sidebar_tab = "later";
    const Case cases[] = {
        // Every value from its default: closed sidebar, "settings", no searches.
        {"' {} '", UserSession{}},
        {"'[1]'", UserSession{}},
        {"'{\"workspace_settings\":{\"import_target_canvas_area\":0.5,\"rotation_snap_degrees\":-5,"
         "\"canvas_image_max_side\":0},\"recent_searches\":[\"x\"]}'",
         unbounded},
        {"'{\"version\":7,\"theme\":{\"dark\":true},\"sidebar\":[false,\"later\"]}'", other_version},
    };
    for (const Case& c : cases) {
        sql(std::string("UPDATE user_session SET session_payload = ") + c.payload);
        auto loaded = library_.load_user_session();
        ASSERT_TRUE(loaded) << c.payload << ": " << loaded.error();
        EXPECT_EQ(*loaded, c.expected) << c.payload;
    }
}

// Runs the session query over literal values, in the order of its columns, and reads the legacy session.
util::Result<UserSession> legacy_from_values(Connection& db, const std::string& values) {
    // Selecting bare literals instead of inserting them into a table keeps column affinity and
    // constraints out of the way. A REAL column would turn 7 into 7.0 and a NOT NULL column would
    // refuse NULL, so some of these cases could not be set up there.
    auto stmt = db.prepare("SELECT " + values);
    EXPECT_TRUE(stmt) << values;
    auto has_row = stmt->step();
    EXPECT_TRUE(has_row && *has_row) << values;
    // Board 3 and this camera stand for what the caller has already resolved. They differ from the
    // defaults so that the test can see them passed through unchanged.
    return storage::db::legacy_user_session_from_row(stmt->row(), 3,
                                                     {1.5F, 2.5F, 0.5F, CanvasBackground::Dots});
}

// Two kinds of column are covered: the first two must have a readable type or the whole read
// fails, while the rest fall back to a fixed value when their type is wrong.
TEST_F(SessionLibrary, LegacyColumnsFollowTheirReadingRules) {
    struct Case {
        const char* values;  // the ten columns of the session query
        // The field order here is not the query's order: the query gives the semantic flag fourth
        // and the max side fifth, while the struct has the max side fourth. In the first case the
        // literal 2 therefore becomes the flag true, and 4294967296 becomes the max side
        // 4294967295.
        WorkspaceSettings settings;
        bool sidebar_open;
        const char* sidebar_tab;
    };
    const Case cases[] = {
        // Integers in float columns read as floats; non-zero integers are true; 2^32 is clamped, not wrapped.
        {"7, 3, 4, 2, 4294967296, 5, -1, 9, 'boards', NULL", {true, 3, 4, 4294967295U, true, 5, true}, true,
         "boards"},
        // The floors of the legacy columns.
        {"0, -7.5, 0.5, 0, 0, -5, 0, 0, '', NULL", {false, -7.5F, 1, 1, false, 0, false}, false, ""},
        {"0, 1, 1, 0, -9, 0, 0, 0, 'x', NULL", {false, 1, 1, 1, false, 0, false}, false, "x"},
        {"0, 1, 1, 0, 1099511627776, 0, 0, 0, 'x', NULL", {false, 1, 1, 4294967295U, false, 0, false}, false, "x"},
        // Unreadable lenient columns take their fallbacks (a REAL is not an INTEGER flag).
        {"1, 2.5, 'x', 'abc', 'big', X'00', 'yes', 2.5, 7, NULL", {true, 2.5F, 90000, 2000, false, 15, false},
         false, "settings"},
        {"1, 2.5, NULL, NULL, 20.5, NULL, NULL, NULL, NULL, NULL", {true, 2.5F, 90000, 2000, false, 15, false},
         false, "settings"},
        {"1, 1e300, 1e300, 1, 5, -1e300, 0, 0, X'41', NULL",
         {true, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), 5, true, 0, false},
         false, "settings"},
    };
    // The comparisons are exact, so the limits must match to the unit: max side -9 becomes 1,
    // 1099511627776 becomes 4294967295, and 1e300 overflows a float to infinity instead of being
    // refused.
    for (const Case& c : cases) {
        auto session = legacy_from_values(db_, c.values);
        ASSERT_TRUE(session) << c.values << ": " << session.error();
        EXPECT_EQ(session->workspace_settings, c.settings) << c.values;
        EXPECT_EQ(session->sidebar_open, c.sidebar_open) << c.values;
        EXPECT_EQ(session->sidebar_tab, c.sidebar_tab) << c.values;
        // The camera and board come from the caller; the legacy columns hold no searches.
        EXPECT_EQ(session->active_board_id, 3);
        EXPECT_EQ(session->camera_pan_y, 2.5F);
        EXPECT_EQ(session->canvas_background, CanvasBackground::Dots);
        EXPECT_TRUE(session->recent_searches.empty());
    }

    // Columns 0 and 1 are required.
    const char* const failing[] = {
        "'x', 1, 1, 1, 1, 1, 1, 1, 'a', NULL", "NULL, 1, 1, 1, 1, 1, 1, 1, 'a', NULL",
        "2.5, 1, 1, 1, 1, 1, 1, 1, 'a', NULL", "1, 'x', 1, 1, 1, 1, 1, 1, 'a', NULL",
        "1, NULL, 1, 1, 1, 1, 1, 1, 'a', NULL", "1, X'00', 1, 1, 1, 1, 1, 1, 'a', NULL",
    };
    // Each entry breaks just one of the two required columns. The 2.5 in column 0 shows that a
    // REAL is not taken for an integer, whereas an integer in the float column 1 was accepted
    // above.
    for (const char* values : failing) {
        EXPECT_FALSE(legacy_from_values(db_, values).has_value()) << values;
    }

    // Through the load, a failing required column is the load's failure.
    sql("INSERT INTO user_session (id, camera_pan_x, camera_pan_y, camera_zoom, import_gap) "
        "VALUES (1, 0, 0, 1, 'wide')");
    // REAL affinity leaves text that is not a number as TEXT, so 'wide' gets into the row and
    // fails only when read. The message counts columns from 0 in the query's order, which makes
    // import_gap column 1.
    EXPECT_EQ(error_of(library_.load_user_session()),
              "failed to load user session: column 1: expected REAL, found TEXT");
}

// An older library whose session row predates the payload column.
void write_older_session(const std::filesystem::path& db_path, const std::string& extra_columns,
                         const std::string& extra_values) {
    // The file is built by hand at the path that initialize later opens, so the start meets an
    // existing table. The ASSERT lines return only from this helper; the calling test carries on
    // after a failure.
    auto db = Connection::open(db_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(db) << db.error();
    // extra_columns and extra_values must be given together and each start with a comma, because
    // the INSERT names session_payload only when extra_values is not empty. With both empty, the
    // table has no payload column at all.
    ASSERT_TRUE(db->exec(
        "CREATE TABLE user_session (id INTEGER PRIMARY KEY CHECK (id = 1), camera_pan_x REAL NOT NULL, "
        "camera_pan_y REAL NOT NULL, camera_zoom REAL NOT NULL, auto_image_scaling INTEGER NOT NULL DEFAULT 1, "
        "import_gap REAL NOT NULL DEFAULT 24.0, canvas_image_max_side INTEGER NOT NULL DEFAULT 2000, "
        "sidebar_open INTEGER NOT NULL DEFAULT 0, sidebar_tab TEXT NOT NULL DEFAULT 'settings'" +
        extra_columns + ");"
        "INSERT INTO user_session (id, camera_pan_x, camera_pan_y, camera_zoom, auto_image_scaling, import_gap, "
        "canvas_image_max_side, sidebar_open, sidebar_tab" + (extra_values.empty() ? "" : ", session_payload") +
        ") VALUES (1, 30, 40, 2, 0, 12, 0, 1, 'boards'" + extra_values + ");"));
}

// Runs a complete start on the directory and returns the raw payload text it leaves behind. It
// uses EXPECT with an early return because ASSERT cannot be used in a function that returns a
// value; the "" returned on failure matches none of the texts the callers expect.
std::string payload_after_initialize(const support::TempDir& dir) {
    auto library = Library::initialize(dir.path());
    EXPECT_TRUE(library) << library.error();
    if (!library) return "";
    auto db = library->connection();
    auto text = db->query_one("SELECT session_payload FROM user_session",
                              [](const Row& row) { return row.text(0); });
    EXPECT_TRUE(text) << text.error();
    return text.value_or("");
}

TEST(SessionPayloadBackfill, FillsAMissingOrBlankPayloadFromTheLegacyColumns) {
    // The camera (30, 40, 2) and the active board do not reach the payload; max side 0 is raised to 1.
    const std::string expected =
        "{\"version\":1,\"workspace_settings\":{\"auto_image_scaling\":false,\"import_gap\":12.0,"
        "\"import_target_canvas_area\":90000.0,\"canvas_image_max_side\":1,\"semantic_search_enabled\":true,"
        "\"rotation_snap_degrees\":15.0,\"default_textbox_background\":false},"
        "\"sidebar\":{\"open\":true,\"tab\":\"boards\"},\"recent_searches\":[]}";
    {
        support::TempDir dir;  // no payload column at all
        write_older_session(dir / "library.db", "", "");
        // The older table has no columns for the target area, semantic search, rotation or textbox
        // background, so those appear at their defaults, while 0, 12 and 'boards' come from the
        // row as false, 12.0 and "boards".
        EXPECT_EQ(payload_after_initialize(dir), expected);
        // A second start leaves it as it is.
        EXPECT_EQ(payload_after_initialize(dir), expected);
    }
    {
        support::TempDir dir;  // a blank payload
        // The \n is a real line break inside the SQL literal, so the payload is present but holds
        // only white space, which counts as missing.
        write_older_session(dir / "library.db", ", session_payload TEXT", ", ' \n '");
        EXPECT_EQ(payload_after_initialize(dir), expected);
    }
}

// The backfill looks only at whether the payload is blank, not at whether it can be decoded.
// Unreadable text is therefore kept across starts, although loading such a session uses the legacy
// columns.
TEST(SessionPayloadBackfill, NeverRewritesANonBlankPayload) {
    support::TempDir dir;
    write_older_session(dir / "library.db", ", session_payload TEXT", ", 'not json at all'");
    EXPECT_EQ(payload_after_initialize(dir), "not json at all");
    EXPECT_EQ(payload_after_initialize(dir), "not json at all");
}

// The backfill reads the legacy columns and then writes the payload, and an error in either step
// makes initialize fail with that step's own message. The last block shows the limit: a bad value
// in a lenient column is no error.
TEST(SessionPayloadBackfill, FailuresStopTheStart) {
    {
        support::TempDir dir;
        write_older_session(dir / "library.db", "", "");
        auto db = Connection::open(dir / "library.db", SQLITE_OPEN_READWRITE);
        // INTEGER affinity cannot convert 'maybe', so it is stored as TEXT in a column that the
        // legacy reader requires to be an integer.
        ASSERT_TRUE(db->exec("UPDATE user_session SET auto_image_scaling = 'maybe'"));
        EXPECT_EQ(error_of(Library::initialize(dir.path())),
                  "failed to backfill user session payload: column 0: expected INTEGER, found TEXT");
    }
    {
        support::TempDir dir;
        // The payload has to be NULL here: a non-blank one would be left alone, no UPDATE would be
        // tried and the trigger would not fire.
        write_older_session(dir / "library.db", ", session_payload TEXT", ", NULL");
        auto db = Connection::open(dir / "library.db", SQLITE_OPEN_READWRITE);
        ASSERT_TRUE(db->exec("CREATE TRIGGER fail_payload BEFORE UPDATE OF session_payload ON user_session "
                             "BEGIN SELECT RAISE(ABORT, 'injected'); END"));
        EXPECT_EQ(error_of(Library::initialize(dir.path())), "failed to save user session payload backfill: injected");
    }
    {
        support::TempDir dir;
        write_older_session(dir / "library.db", "", "");
        auto db = Connection::open(dir / "library.db", SQLITE_OPEN_READWRITE);
        // The cast gives a value whose SQLite type is TEXT but whose single byte is not valid
        // UTF-8, so a check of the column type alone would let it through to the encoder, which
        // refuses such text.
        ASSERT_TRUE(db->exec("UPDATE user_session SET sidebar_tab = CAST(X'FF' AS TEXT)"));
        // An invalid text column falls back to "settings", so the backfill still succeeds.
        EXPECT_NE(payload_after_initialize(dir).find("\"tab\":\"settings\""), std::string::npos);
    }
}

}  // namespace
