// The commit of canvas changes against a real library in a temporary folder.
#include "document_persistence.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "canvas/canvas.hpp"
#include "support/canvas_fixtures.hpp"
#include "support/result.hpp"
#include "support/test_library.hpp"

namespace {

using canvas::CanvasState;
using data::board_item::CanvasStackItem;
using document_persistence::DocumentPersistence;
using support::error_of;

// A board with two placements and two annotations in the library, loaded into a canvas.
struct CommitFixture {
    // The members after this one are filled from the library. It is declared first, so it is built
    // before them and destroyed after them.
    support::TestLibrary lib;
    std::int64_t board = 0;
    std::int64_t item_a = 0;
    std::int64_t item_b = 0;
    std::int64_t line = 0;
    std::int64_t box = 0;
    CanvasState canvas;
    DocumentPersistence persistence;

    // Fills the library first and then loads the canvas from it, so both start out equal. The
    // stored stack is item_a at 0, box at 1, line at 2 and item_b at 3; the box lies below the
    // line although the line was added first, so stack order and id order differ.
    CommitFixture() {
        board = lib->load_session_viewport()->active_board_id;
        const auto asset = lib.add_asset(400, 300);
        item_a = lib.add_item(board, asset, 0, 10, 20);
        item_b = lib.add_item(board, asset, 1, 30, 40);
        line = lib.add_annotation(board, "line");
        box = lib.add_annotation(board, "textbox");
        lib.add_stack_entry(board, "placement", item_a, 0);
        lib.add_stack_entry(board, "annotation", box, 1);
        lib.add_stack_entry(board, "annotation", line, 2);
        lib.add_stack_entry(board, "placement", item_b, 3);

        // Loading has to come after the inserts above, or the canvas would miss rows that the
        // library holds.
        canvas.document.stack_order = *lib->load_canvas_stack_order();
        auto records = lib->load_board_items();
        for (auto& record : records.value()) {
            canvas.document.images.push_back({record, std::nullopt, {canvas::CanvasTexture::Gui{}}, 1});
        }
        canvas.add_annotations(*lib->load_canvas_annotations());
        // The session as stored, so that only canvas edits are written.
        persistence.last_saved_session = *lib->load_user_session();
    }

    // Passes the recorded session back in, so it compares equal and just the canvas changes are at
    // stake. It needs last_saved_session to be set; a test that resets or replaces the session
    // calls commit_canvas_changes directly.
    util::Status commit() { return persistence.commit_canvas_changes(&lib.library(), canvas, session()); }
    // Returns a copy, so a test can alter it and still have the recorded session to compare
    // against.
    data::session::UserSession session() const { return *persistence.last_saved_session; }

    // Counts every write of the session row from here on.
    void count_session_saves() const {
        // Call this once per fixture: the table and the triggers are created without an existence
        // check, so a second call would fail on their names.
        lib.exec("CREATE TABLE save_log (n INTEGER)");
        // The row may be written by an insert or by an update, so both are logged. AFTER triggers
        // run once the row has been written, which keeps refused attempts out of the count.
        lib.exec("CREATE TRIGGER log_session_insert AFTER INSERT ON user_session BEGIN INSERT INTO save_log VALUES (1); END");
        lib.exec("CREATE TRIGGER log_session_update AFTER UPDATE ON user_session BEGIN INSERT INTO save_log VALUES (1); END");
    }
    // Needs count_session_saves first, because that creates the table read here.
    std::int64_t session_saves() const { return lib.scalar("SELECT count(*) FROM save_log"); }
};

TEST(DocumentPersistence, WritesDirtyRowsArchivesRemovedAnnotationsAndTheOrderWhenMarked) {
    CommitFixture f;
    // The edit goes straight into the canvas record; the id list below is what tells the commit
    // which rows to write. item_b is left alone, so its row must still read 30.0|0.
    f.canvas.find_image(f.item_a)->record.item.x = 55.5f;
    f.canvas.find_image(f.item_a)->record.item.archived = true;
    f.canvas.document.dirty_item_ids = {f.item_a};
    f.canvas.find_annotation(f.line)->end_x = 99.0f;
    f.canvas.document.dirty_annotation_ids = {f.line};
    // Taking the box off the canvas and queueing its id are separate steps. The commit archives
    // the row rather than deleting it, so it is still found below with archived set to 1.
    f.canvas.remove_annotation_locally(f.box);
    f.canvas.document.removed_annotation_ids = {f.box};

    ASSERT_EQ(error_of(f.commit()), "");
    EXPECT_EQ(f.lib.rows("SELECT x, archived FROM board_items ORDER BY id"), "55.5|1\n30.0|0\n");
    EXPECT_EQ(f.lib.rows("SELECT id, end_x, archived FROM canvas_annotations ORDER BY id"),
              util::format("{}|99.0|0\n{}|10.0|1\n", f.line, f.box));
    // The archive took the box out of the stored order; the order itself was not marked, so not rewritten.
    EXPECT_EQ(f.lib.stack_rows(f.board),
              util::format("placement {}@0, annotation {}@2, placement {}@3", f.item_a, f.line, f.item_b));

    // A marked order is written complete, in canvas order.
    f.canvas.document.stack_order = {CanvasStackItem::placement(f.item_b)};
    // The canvas order names item_b alone, yet three entries are expected: item_b at 0, then the
    // unlisted item_a at 1 and the line at 2. The box is gone from the canvas, so it gets no
    // entry.
    f.canvas.document.stack_order_dirty = true;
    ASSERT_EQ(error_of(f.commit()), "");
    EXPECT_EQ(f.lib.stack_rows(f.board),
              util::format("placement {}@0, placement {}@1, annotation {}@2", f.item_b, f.item_a, f.line));
    // A successful write clears the mark, so the next commit has no order to write.
    EXPECT_FALSE(f.canvas.document.stack_order_dirty);
}

TEST(DocumentPersistence, SavesTheSessionOnlyWhenItChanged) {
    CommitFixture f;
    f.count_session_saves();
    ASSERT_EQ(error_of(f.commit()), "");
    EXPECT_EQ(f.lib.scalar("SELECT count(*) FROM save_log"), 0) << "unchanged session";

    // The pan goes from its stored value to 120, which makes the session unequal to the recorded
    // one. The value must also reach the row of the active board, which is read below.
    auto moved = f.session();
    moved.camera_pan_x = 120.0f;
    ASSERT_EQ(error_of(f.persistence.commit_canvas_changes(&f.lib.library(), f.canvas, moved)), "");
    EXPECT_EQ(f.session_saves(), 1);
    EXPECT_EQ(f.lib.rows(util::format("SELECT camera_pan_x FROM boards WHERE id = {}", f.board)), "120.0\n");
    // This passes because the commit before it recorded the session it saved.
    ASSERT_EQ(error_of(f.persistence.commit_canvas_changes(&f.lib.library(), f.canvas, moved)), "");
    EXPECT_EQ(f.session_saves(), 1) << "the same camera is not saved again";

    // With no session saved yet, the first commit saves whatever it is given.
    f.persistence.last_saved_session.reset();
    // The database already holds these values, so it is the missing record, not a difference in
    // content, that brings the count from 1 to 2.
    ASSERT_EQ(error_of(f.persistence.commit_canvas_changes(&f.lib.library(), f.canvas, moved)), "");
    EXPECT_EQ(f.session_saves(), 2);
}

TEST(DocumentPersistence, ASessionHoldingNaNIsSavedEveryTime) {
    CommitFixture f;
    auto odd = f.session();
    odd.workspace_settings.import_gap = std::numeric_limits<float>::quiet_NaN();
    // Even recorded as the last one saved, it never equals itself. The library refuses the NaN (its columns are
    // NOT NULL), so each attempt shows as the save's own message.
    for (int commit = 0; commit < 2; ++commit) {
        // Recorded and given session are copies of the same value, and the record is set again on
        // each pass so that both commits start alike.
        f.persistence.last_saved_session = odd;
        const auto result = f.persistence.commit_canvas_changes(&f.lib.library(), f.canvas, odd);
        // Just the prefix is compared, as the rest of the text comes from the database.
        EXPECT_TRUE(error_of(result).starts_with("failed to save user session: ")) << error_of(result);
    }
}

TEST(DocumentPersistence, WithoutALibraryTheChangesStayInTheCanvas) {
    CommitFixture f;
    f.canvas.document.dirty_item_ids = {f.item_a};
    f.canvas.document.stack_order_dirty = true;
    auto moved = f.session();
    moved.camera_zoom = 3.0f;
    // A null library is accepted and reported as success, so the caller can't tell from the status
    // that nothing was stored. The marks and the old session record checked below are what let a
    // later commit pick the changes up.
    ASSERT_EQ(error_of(f.persistence.commit_canvas_changes(nullptr, f.canvas, moved)), "");
    EXPECT_EQ(f.canvas.document.dirty_item_ids, std::vector<std::int64_t>{f.item_a});
    EXPECT_TRUE(f.canvas.document.stack_order_dirty);
    EXPECT_EQ(f.persistence.last_saved_session->camera_zoom, 1.0f);
}

TEST(DocumentPersistence, NothingChangedOpensNoConnection) {
    CommitFixture f;
    // With the folder gone, a commit that needs the database has to fail, so success here shows
    // that it was not needed.
    f.lib.remove_root();
    EXPECT_EQ(error_of(f.commit()), "") << "no change and the same session: the missing folder goes unnoticed";

    f.canvas.document.dirty_item_ids = {f.item_a};
    EXPECT_NE(error_of(f.commit()), "") << "a change needs the database";
}

TEST(DocumentPersistence, LastFailureWinsUnlessTheSessionSaveFailed) {
    CommitFixture f;
    // The trigger covers updates of the archived column alone; other annotation updates would
    // still pass.
    f.lib.inject_failure("fail_archive", "BEFORE UPDATE OF archived ON canvas_annotations");
    f.lib.inject_failure("fail_order", "BEFORE INSERT ON canvas_stack_items");
    // Sets both marks afresh before a commit, so the expectations don't depend on what a failed
    // commit leaves in them. The box itself stays on the canvas; just its id is queued for
    // archiving.
    auto arrange = [&] {
        f.canvas.document.removed_annotation_ids = {f.box};
        f.canvas.document.stack_order_dirty = true;
    };

    arrange();
    // The archive fails as well, but its message is replaced by that of the later order write.
    EXPECT_EQ(error_of(f.commit()), "failed to save canvas stack order: injected");
    EXPECT_EQ(f.lib.stack_rows(f.board),
              util::format("placement {}@0, annotation {}@1, annotation {}@2, placement {}@3", f.item_a, f.box, f.line,
                           f.item_b))
        << "both writes rolled back";

    // Insert and update are both refused, so the save fails whichever statement it uses.
    f.lib.inject_failure("fail_session", "BEFORE UPDATE ON user_session");
    f.lib.inject_failure("fail_session_insert", "BEFORE INSERT ON user_session");
    arrange();
    auto moved = f.session();
    moved.camera_pan_y = 7.0f;
    // Three writes are now refused, and the session's message is the one returned.
    EXPECT_EQ(error_of(f.persistence.commit_canvas_changes(&f.lib.library(), f.canvas, moved)),
              "failed to save user session: injected");
    // Since the old record stays, the next commit still sees a difference and tries the save
    // again.
    EXPECT_EQ(f.persistence.last_saved_session->camera_pan_y, 0.0f) << "a failed save is not recorded";

    // Only the archive fails: its message comes back.
    f.lib.exec("DROP TRIGGER fail_order");
    f.lib.exec("DROP TRIGGER fail_session");
    f.lib.exec("DROP TRIGGER fail_session_insert");
    f.canvas.document.removed_annotation_ids = {f.box};
    // An order write that succeeds after the failed archive must not hide the failure.
    EXPECT_EQ(error_of(f.commit()), util::format("failed to archive canvas annotation {}: injected", f.box));
}

TEST(DocumentPersistence, AFailedPlacementWriteIsNotRepeatedButAFailedSessionSaveIs) {
    CommitFixture f;
    f.count_session_saves();
    // Placement and session writes are refused in the same commit, so the second commit shows
    // which of them is tried again.
    f.lib.inject_failure("fail_item", "BEFORE UPDATE ON board_items");
    f.lib.inject_failure("fail_session", "BEFORE UPDATE ON user_session");
    f.lib.inject_failure("fail_session_insert", "BEFORE INSERT ON user_session");
    f.canvas.find_image(f.item_a)->record.item.x = 1.0f;
    f.canvas.find_image(f.item_b)->record.item.x = 2.0f;
    f.canvas.document.dirty_item_ids = {f.item_a, f.item_b};
    auto moved = f.session();
    moved.camera_zoom = 2.0f;

    // The refused placements don't show in this message, because the session's failure takes
    // precedence.
    EXPECT_EQ(error_of(f.persistence.commit_canvas_changes(&f.lib.library(), f.canvas, moved)),
              "failed to save user session: injected");
    f.lib.exec("DROP TRIGGER fail_item");
    f.lib.exec("DROP TRIGGER fail_session");
    f.lib.exec("DROP TRIGGER fail_session_insert");

    // Nothing is marked again in between, so this commit works from what the failed one left
    // behind.
    ASSERT_EQ(error_of(f.persistence.commit_canvas_changes(&f.lib.library(), f.canvas, moved)), "");
    EXPECT_EQ(f.lib.rows("SELECT x FROM board_items ORDER BY id"), "10.0\n30.0\n") << "the placements are not retried";
    // The count spans both commits: the refused attempt logged nothing, and the one save is the
    // second commit's.
    EXPECT_EQ(f.session_saves(), 1) << "the session is";
    EXPECT_EQ(f.persistence.last_saved_session->camera_zoom, 2.0f);
}

// A group move the library refuses in part: whichever way SQLite refuses (ending the whole transaction, the
// statement, or the statement after its own change), before or after the row is written, the refused
// placements go back on the canvas to where the library keeps them, the others stay moved and stored, and the
// message is the last refusal's.
TEST(DocumentPersistence, RefusedPlacementsGoBackToTheirStoredPlaceAndTheLastRefusalIsReported) {
    // One way of refusing: mode is the action given to RAISE, and timing says whether the trigger
    // runs before or after the row changes.
    struct Case {
        const char* mode;
        const char* timing;
        std::vector<std::size_t> refused;  // positions in the moved group
    };
    const Case cases[] = {
        {"ROLLBACK", "BEFORE", {2}},    {"ROLLBACK", "AFTER", {1, 3}}, {"ABORT", "BEFORE", {0, 4}},
        {"ABORT", "AFTER", {3}},        {"FAIL", "BEFORE", {4, 1}},    {"FAIL", "AFTER", {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(util::format("{} {}", c.mode, c.timing));
        // Each case gets its own library, as triggers left over from an earlier case would go on
        // refusing rows and could clash by name.
        support::TestLibrary lib;
        const auto asset = lib.add_asset(100, 100);
        CanvasState canvas;
        std::vector<std::int64_t> ids;
        // Placement i starts at x = 200 * i, y = 0 and z = i, so number 3 stands at x 600 with z
        // 3.
        for (int i = 0; i < 5; ++i) ids.push_back(lib.add_item(1, asset, i, 200.0f * static_cast<float>(i), 0.0f));
        const auto records = lib->load_board_items().value();
        for (const auto& record : records) {
            canvas.document.images.push_back({record, std::nullopt, {canvas::CanvasTexture::Gui{}}, 1});
        }
        DocumentPersistence persistence;
        // Recording the stored session keeps a session save, whose failure would take precedence,
        // out of the result.
        persistence.last_saved_session = *lib->load_user_session();
        // Each moved down and sent to the back, in reverse, so that a refused one must be restacked too.
        for (int i = 0; i < 5; ++i) {
            auto& item = canvas.find_image(ids[static_cast<std::size_t>(i)])->record.item;
            item.y = 50.0f;
            // Unrefused, the order is fully reversed. With 2 refused, its z returns from -2 to 2
            // while the others hold 0, -1, -3 and -4, so the list must run 4, 3, 1, 0, 2, with the
            // restored one on top.
            item.z_index = -i;
            canvas.mark_item_dirty(item.id);
        }
        for (const std::size_t at : c.refused) {
            // The WHEN clause ties each trigger to one placement, and the message carries that
            // placement's id, so the reported refusal can be identified.
            lib.exec(util::format("CREATE TRIGGER refuse_{} {} UPDATE ON board_items WHEN NEW.id = {} "
                                  "BEGIN SELECT RAISE({}, 'refused {}'); END",
                                  at, c.timing, ids[at], c.mode, ids[at]));
        }
        // Written in list order, so the last refusal is the refused placement furthest down the list.
        const std::size_t last = *std::max_element(c.refused.begin(), c.refused.end());

        EXPECT_EQ(error_of(persistence.commit_canvas_changes(&lib.library(), canvas, *persistence.last_saved_session)),
                  util::format("failed to update board item: refused {}", ids[last]));
        const auto stored = lib->load_board_items().value();
        ASSERT_EQ(stored.size(), canvas.document.images.size());
        for (const auto& record : stored) {
            // Turns the stored id back into its position in the group, so the check doesn't depend
            // on the order in which the rows are loaded.
            const auto at = static_cast<std::size_t>(std::find(ids.begin(), ids.end(), record.item.id) - ids.begin());
            const bool refused = std::find(c.refused.begin(), c.refused.end(), at) != c.refused.end();
            // ROLLBACK also undoes whatever the open transaction has already written. With 2
            // refused that way, placements 0 and 1 must still be found at 50 along with 3 and 4.
            EXPECT_EQ(record.item.y, refused ? 0.0f : 50.0f) << "placement " << at;
            // Compares the whole item, so a restored placement must match in z and x as well as in
            // y.
            EXPECT_EQ(canvas.find_image(record.item.id)->record.item, record.item) << "placement " << at;
        }
        // Restoring a z value is not enough; the image list itself must be put back in ascending
        // z.
        EXPECT_TRUE(std::is_sorted(canvas.document.images.begin(), canvas.document.images.end(),
                                   [](const auto& a, const auto& b) { return a.record.item.z_index < b.record.item.z_index; }))
            << "drawn in stored z order";
        EXPECT_TRUE(canvas.document.dirty_item_ids.empty()) << "the restored placements are not written again";
    }
}

}  // namespace
