// Boards and the active board on a real library: listing, creating, renaming, activating, deleting, and a
// delete racing another writer.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "storage/db.hpp"
#include "support/poll.hpp"
#include "support/result.hpp"
#include "support/test_library.hpp"

namespace {

using data::board_item::Board;
using data::board_item::BoardSummary;
using data::board_item::CanvasBackground;
using support::error_of;
using support::TestLibrary;

std::int64_t session_active_board(const TestLibrary& lib) {
    return lib.scalar("SELECT active_board_id FROM user_session WHERE id = 1");
}

std::int64_t resolve_active(const TestLibrary& lib) {
    auto connection = lib->connection();
    if (!connection) throw std::runtime_error(connection.error());
    auto id = storage::db::active_board_id(*connection);
    if (!id) throw std::runtime_error(id.error());
    return *id;
}

// Boards 1 (from initialize), 3 and 7 live; 2, 4, 5 and 6 archived.
void make_boards_1_3_7(const TestLibrary& lib) {
    for (int n = 2; n <= 7; ++n) lib.add_board(util::format("Board {}", n));
    lib.exec("UPDATE boards SET archived = 1 WHERE id IN (2, 4, 5, 6)");
}

TEST(Boards, ListsAndSummariesCountLivePlacementsOnly) {
    TestLibrary lib;
    ASSERT_EQ(lib->list_boards(), (std::vector<Board>{{1, "My Board", false}}));

    // Names are stored as given, blank and duplicate included, and a new board does not become active.
    for (const char* name : {"Refs", "", "Refs"}) {
        auto created = lib->create_board(name);
        ASSERT_TRUE(created) << created.error();
        EXPECT_EQ(created->name, name);
        EXPECT_FALSE(created->archived);
    }
    EXPECT_EQ(resolve_active(lib), 1);
    EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM user_session"), 0);
    const std::int64_t archived_board = lib.add_board("Gone");
    lib.exec(util::format("UPDATE boards SET archived = 1 WHERE id = {}", archived_board));

    const auto asset = lib.add_asset();
    const auto archived_asset = lib.add_asset();
    lib.add_item(1, asset);
    lib.add_item(1, asset);
    const auto archived_item = lib.add_item(1, asset);
    lib.exec(util::format("UPDATE board_items SET archived = 1 WHERE id = {}", archived_item));
    lib.add_annotation(2);  // annotations are not counted
    const auto only_archived = lib.add_item(3, asset);
    lib.exec(util::format("UPDATE board_items SET archived = 1 WHERE id = {}", only_archived));
    lib.add_item(4, archived_asset);  // a placement counts by its own flag, whatever its asset
    lib.exec(util::format("UPDATE assets SET archived = 1 WHERE id = {}", archived_asset));

    EXPECT_EQ(lib->list_boards(), (std::vector<Board>{{1, "My Board", false},
                                                      {2, "Refs", false},
                                                      {3, "", false},
                                                      {4, "Refs", false}}));
    EXPECT_EQ(lib->list_board_summaries(), (std::vector<BoardSummary>{{1, "My Board", false, 2},
                                                                      {2, "Refs", false, 0},
                                                                      {3, "", false, 0},
                                                                      {4, "Refs", false, 1}}));
}

TEST(Boards, RenameTrimsUnicodeWhiteSpace) {
    TestLibrary lib;
    struct Case {
        const char* label;
        std::string name;
        std::string stored;
    };
    const Case cases[] = {
        {"ASCII blanks and tab", "  Studio\t", "Studio"},
        {"no-break space, ideographic space, em space, line feed", "\u00A0\u3000Moods\u2003\n", "Moods"},
        {"inner white space stays", " two  words ", "two  words"},
        {"zero-width space is not white space", "\u200BZ\u200B", "\u200BZ\u200B"},
        {"blank name keeps the previous name", " \u3000\u2029\t", "\u200BZ\u200B"},
        {"empty name keeps the previous name", "", "\u200BZ\u200B"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(lib->rename_board(1, c.name)), "") << c.label;
        EXPECT_EQ(lib->list_boards()->front().name, c.stored) << c.label;
    }

    // Archived or missing boards: success, and nothing stored.
    const auto archived = lib.add_board("Old");
    lib.exec(util::format("UPDATE boards SET archived = 1 WHERE id = {}", archived));
    EXPECT_EQ(error_of(lib->rename_board(archived, "New")), "");
    EXPECT_EQ(error_of(lib->rename_board(99, "New")), "");
    EXPECT_EQ(lib.rows(util::format("SELECT name FROM boards WHERE id = {}", archived)), "'Old'\n");
}

TEST(Boards, SetActiveBoardRefusesArchivedAndMissingBoards) {
    TestLibrary lib;
    const auto second = lib.add_board("Second");
    const auto archived = lib.add_board("Archived");
    lib.exec(util::format("UPDATE boards SET archived = 1 WHERE id = {}", archived));

    // Without a session row the first activation creates it with the default camera.
    ASSERT_EQ(error_of(lib->set_active_board(second)), "");
    EXPECT_EQ(lib.rows("SELECT camera_pan_x, camera_pan_y, camera_zoom, active_board_id FROM user_session"),
              "0.0|0.0|1.0|2\n");

    lib.exec("UPDATE user_session SET camera_pan_x = 12.5");
    const auto before = lib.snapshot();
    EXPECT_EQ(error_of(lib->set_active_board(archived)), "cannot activate missing or archived board 3");
    EXPECT_EQ(error_of(lib->set_active_board(42)), "cannot activate missing or archived board 42");
    EXPECT_EQ(lib.snapshot(), before);

    // An existing row keeps its other columns.
    ASSERT_EQ(error_of(lib->set_active_board(1)), "");
    EXPECT_EQ(lib.rows("SELECT camera_pan_x, active_board_id FROM user_session"), "12.5|1\n");
}

TEST(Boards, SessionViewportIsTheActiveBoardsCameraAndBackground) {
    TestLibrary lib;
    const auto board = lib.add_board("Wide");
    lib.exec(util::format(
        "UPDATE boards SET camera_pan_x = 10.5, camera_pan_y = -3, camera_zoom = 2, canvas_background = 'grid' "
        "WHERE id = {}",
        board));

    auto viewport = lib->load_session_viewport();
    ASSERT_TRUE(viewport) << viewport.error();
    EXPECT_EQ(*viewport, (storage::db::SessionViewport{1, {0.0f, 0.0f, 1.0f, CanvasBackground::None}}));

    ASSERT_TRUE(lib->set_active_board(board));
    viewport = lib->load_session_viewport();
    ASSERT_TRUE(viewport) << viewport.error();
    EXPECT_EQ(*viewport, (storage::db::SessionViewport{board, {10.5f, -3.0f, 2.0f, CanvasBackground::Grid}}));

    lib.exec(util::format("UPDATE boards SET camera_zoom = 'close' WHERE id = {}", board));
    EXPECT_EQ(error_of(lib->load_session_viewport()),
              "failed to load active board viewport: column 2: expected REAL, found TEXT");
}

TEST(Boards, ActiveBoardResolutionNeverWrites) {
    TestLibrary lib;
    // No session row: board 1.
    EXPECT_EQ(resolve_active(lib), 1);

    // A stale row naming an archived board answers the lowest live board and stays stale.
    for (int n = 2; n <= 9; ++n) lib.add_board(util::format("Board {}", n));
    lib.exec("UPDATE boards SET archived = 1 WHERE id NOT IN (4, 9)");
    lib.exec("INSERT INTO user_session (id, camera_pan_x, camera_pan_y, camera_zoom, active_board_id) "
             "VALUES (1, 0, 0, 1, 2)");
    const auto before = lib.snapshot();
    EXPECT_EQ(resolve_active(lib), 4);
    EXPECT_EQ(lib->load_session_viewport()->active_board_id, 4);
    EXPECT_EQ(lib.snapshot(), before);

    // A value that is not an integer counts as board 1, which is archived here, so again the lowest live board.
    lib.exec("UPDATE boards SET archived = 0 WHERE id = 1");
    // INTEGER affinity stores the text '9' and the real 9.0 as the integer 9; the others stay what they are.
    const std::pair<const char*, std::int64_t> stored_values[] = {
        {"'9'", 9}, {"9.0", 9}, {"'nine'", 1}, {"9.5", 1}, {"x'09'", 1}};
    for (const auto& [stored, expected] : stored_values) {
        lib.exec(util::format("UPDATE user_session SET active_board_id = {}", stored));
        EXPECT_EQ(resolve_active(lib), expected) << stored;
    }

    // Deleting 4 while it is the resolved active board makes 9 active and records it.
    lib.exec("UPDATE boards SET archived = 1 WHERE id = 1");
    lib.exec("UPDATE user_session SET active_board_id = 2");
    EXPECT_EQ(lib->delete_board(4), 9);
    EXPECT_EQ(session_active_board(lib), 9);
}

TEST(Boards, DeleteChoosesTheNeighbourOfAnActiveBoard) {
    struct Case {
        const char* label;
        std::int64_t active;  // 0: no session row
        std::int64_t deleted;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"middle board active: the one before it", 3, 3, 1},
        {"first board active: the one after it", 1, 1, 3},
        {"last board active: the one before it", 7, 7, 3},
        {"another board active: it stays", 1, 7, 1},
        {"another board active: it stays (middle)", 7, 3, 7},
        {"no session row: board 1 is active and stays", 0, 3, 1},
        {"no session row: deleting board 1 moves to 3", 0, 1, 3},
    };
    for (const auto& c : cases) {
        TestLibrary lib;
        make_boards_1_3_7(lib);
        if (c.active != 0) {
            ASSERT_TRUE(lib->set_active_board(c.active)) << c.label;
        }
        EXPECT_EQ(lib->delete_board(c.deleted), c.expected) << c.label;
        EXPECT_EQ(lib.rows("SELECT camera_pan_x, camera_pan_y, camera_zoom, active_board_id FROM user_session"),
                  util::format("0.0|0.0|1.0|{}\n", c.expected))
            << c.label;
        EXPECT_EQ(lib.scalar(util::format("SELECT archived FROM boards WHERE id = {}", c.deleted)), 1) << c.label;
    }
}

TEST(Boards, DeleteRefusesWithoutWriting) {
    TestLibrary lib;
    const auto before_first = lib.snapshot();
    EXPECT_EQ(error_of(lib->delete_board(1)), "cannot delete the last board");
    EXPECT_EQ(lib.snapshot(), before_first);

    make_boards_1_3_7(lib);
    const auto before = lib.snapshot();
    EXPECT_EQ(error_of(lib->delete_board(2)), "cannot delete missing or archived board 2");
    EXPECT_EQ(error_of(lib->delete_board(8)), "cannot delete missing or archived board 8");
    EXPECT_EQ(lib.snapshot(), before);
}

TEST(Boards, DeleteArchivesPlacementsDeletesAnnotationsAndKeepsTheRest) {
    TestLibrary lib;
    const auto doomed = lib.add_board("Doomed");
    const auto asset = lib.add_asset();
    const auto live_item = lib.add_item(doomed, asset);
    const auto archived_item = lib.add_item(doomed, asset);
    lib.exec(util::format("UPDATE board_items SET archived = 1 WHERE id = {}", archived_item));
    const auto annotation = lib.add_annotation(doomed);
    lib.add_stack_entry(doomed, "placement", live_item, 0);
    lib.add_stack_entry(doomed, "annotation", annotation, 1);
    const auto kept_item = lib.add_item(1, asset);
    const auto kept_annotation = lib.add_annotation(1);
    lib.add_stack_entry(1, "placement", kept_item, 0);

    ASSERT_EQ(lib->delete_board(doomed), 1);
    EXPECT_EQ(lib.rows(util::format("SELECT id, archived FROM board_items WHERE board_id = {} ORDER BY id", doomed)),
              util::format("{}|1\n{}|1\n", live_item, archived_item));
    EXPECT_EQ(lib.scalar(util::format("SELECT COUNT(*) FROM canvas_annotations WHERE board_id = {}", doomed)), 0);
    EXPECT_EQ(lib.scalar(util::format("SELECT archived FROM assets WHERE id = {}", asset)), 0);
    // Its stacking rows stay behind, naming items that can no longer load.
    EXPECT_EQ(lib.stack_rows(doomed), util::format("placement {}@0, annotation {}@1", live_item, annotation));
    // The other board is untouched.
    EXPECT_EQ(lib.rows(util::format("SELECT archived FROM board_items WHERE id = {}", kept_item)), "0\n");
    EXPECT_EQ(lib.scalar(util::format("SELECT COUNT(*) FROM canvas_annotations WHERE id = {}", kept_annotation)), 1);
    EXPECT_EQ(lib.stack_rows(1), util::format("placement {}@0", kept_item));
    EXPECT_EQ(lib->list_board_summaries(), (std::vector<BoardSummary>{{1, "My Board", false, 1}}));
}

TEST(Boards, DeleteIsAllOrNothingAtEachWrite) {
    struct Case {
        const char* trigger;
        const char* message;
    };
    const Case cases[] = {
        {"BEFORE UPDATE ON board_items", "failed to archive board 2 items: injected"},
        {"BEFORE DELETE ON canvas_annotations", "failed to delete board 2 annotations: injected"},
        {"BEFORE UPDATE ON boards", "failed to archive board 2: injected"},
        {"BEFORE UPDATE ON user_session", "failed to persist active board: injected"},
    };
    for (const auto& c : cases) {
        TestLibrary lib;
        const auto board = lib.add_board("Second");
        lib.add_item(board, lib.add_asset());
        lib.add_annotation(board);
        ASSERT_TRUE(lib->set_active_board(board));
        lib.inject_failure("fail_step", c.trigger);
        const auto before = lib.snapshot();
        EXPECT_EQ(error_of(lib->delete_board(board)), c.message) << c.trigger;
        EXPECT_EQ(lib.snapshot(), before) << c.trigger;
    }

    // The insert branch of the session upsert, when no row exists yet.
    TestLibrary lib;
    const auto board = lib.add_board("Second");
    lib.inject_failure("fail_insert", "BEFORE INSERT ON user_session");
    const auto before = lib.snapshot();
    EXPECT_EQ(error_of(lib->delete_board(board)), "failed to persist active board: injected");
    EXPECT_EQ(error_of(lib->set_active_board(board)), "failed to persist active board: injected");
    EXPECT_EQ(lib.snapshot(), before);
}

TEST(Boards, BlankRenameOpensNoConnection) {
    TestLibrary lib;
    lib.remove_root();
    EXPECT_EQ(error_of(lib->rename_board(1, " \u00A0")), "");
    EXPECT_NE(error_of(lib->rename_board(1, "Named")), "");  // the removed folder does fail an open
}

// SQLite's busy handler waits for another connection's lock by sleeping through the VFS. While a watch is
// installed, the default VFS counts those sleeps, so a test knows that a statement waits for the lock, not merely
// that time has passed. The state lives for the process: connections the library keeps open still point at it.
struct BusySleeps {
    std::once_flag made;
    sqlite3_vfs* base = nullptr;
    sqlite3_vfs counting{};
    std::mutex mutex;
    std::condition_variable slept;
    int count = 0;
};

BusySleeps& busy_sleeps() {
    static BusySleeps sleeps;
    return sleeps;
}

class BusySleepWatch {
public:
    BusySleepWatch() {
        auto& sleeps = busy_sleeps();
        std::call_once(sleeps.made, [&] {
            sleeps.base = sqlite3_vfs_find(nullptr);
            sleeps.counting = *sleeps.base;
            sleeps.counting.zName = "moodquilt-busy-sleep-watch";
            sleeps.counting.xSleep = [](sqlite3_vfs*, int microseconds) {
                auto& sleeps = busy_sleeps();
                const int slept = sleeps.base->xSleep(sleeps.base, microseconds);
                {
                    std::lock_guard lock(sleeps.mutex);
                    ++sleeps.count;
                }
                sleeps.slept.notify_all();
                return slept;
            };
        });
        sqlite3_vfs_register(&sleeps.counting, 1);
    }
    ~BusySleepWatch() { sqlite3_vfs_unregister(&busy_sleeps().counting); }
    BusySleepWatch(const BusySleepWatch&) = delete;
    BusySleepWatch& operator=(const BusySleepWatch&) = delete;

    // Until a connection opened under the watch has slept waiting for a lock.
    bool wait_for_a_sleep() {
        auto& sleeps = busy_sleeps();
        std::unique_lock lock(sleeps.mutex);
        return sleeps.slept.wait_for(lock, support::kPatience, [&] { return sleeps.count > 0; });
    }
};

// Another connection holds the write lock when the delete begins; the delete must wait for it rather than fail.
TEST(Boards, DeleteWaitsForAConcurrentWriter) {
    TestLibrary lib;
    const auto board = lib.add_board("Second");
    ASSERT_TRUE(lib->set_active_board(board));
    BusySleepWatch watch;

    std::mutex mutex;
    std::condition_variable signal;
    bool writing = false;
    bool delete_waited = false;
    std::string writer_error;
    std::thread writer([&] {
        auto connection = lib->connection();
        auto step = [&](std::string_view sql) {
            if (auto done = connection->exec(sql); !done && writer_error.empty()) writer_error = done.error();
        };
        if (!connection) {
            writer_error = connection.error();
        } else {
            step("BEGIN IMMEDIATE");
            step("INSERT INTO boards (name) VALUES ('Imported meanwhile')");
        }
        {
            std::lock_guard lock(mutex);
            writing = true;
        }
        signal.notify_one();
        // The transaction stays open until the delete has waited for it (the busy timeout is far longer than the
        // way from that wait to here).
        if (!connection) return;
        delete_waited = watch.wait_for_a_sleep();
        step("COMMIT");
    });
    {
        std::unique_lock lock(mutex);
        signal.wait(lock, [&] { return writing; });
    }
    auto deleted = lib->delete_board(board);
    writer.join();

    ASSERT_EQ(writer_error, "");
    EXPECT_TRUE(delete_waited) << "the delete never met the open transaction";
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_EQ(*deleted, 1);
    EXPECT_EQ(lib->list_boards()->size(), 2u);  // board 1 and the writer's board
}

}  // namespace
