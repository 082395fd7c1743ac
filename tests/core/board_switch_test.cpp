// The board switch against a fake application on a real library: what is committed and saved on the board being
// left, the failures that keep it, and the order in which a successful switch loads the new board.
#include "board_switch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_items/import_items.hpp"
#include "storage/db.hpp"
#include "support/fake_app_host.hpp"
#include "support/fake_texture_factory.hpp"
#include "support/result.hpp"
#include "support/test_library.hpp"
#include "util/format.hpp"

namespace {

using support::error_of;

// Each test starts with board 1 active and work on it that exists only in memory, so a test can
// tell from the library what the switch has written and from the canvas what it has cleared.
// Members are destroyed in reverse order, so `app`, which points into `lib`, goes first; keep it
// declared after `lib` and `textures`.
class BoardSwitch : public ::testing::Test {
protected:
    support::TestLibrary lib;
    support::FakeTextureFactory textures;
    support::FakeAppHost app;
    std::int64_t image = 0;
    std::int64_t other = 0;

    // Board 1 shows one image, moved on the canvas but not yet committed, with a crop to undo and search
    // highlights; board 2 holds a placement, an annotation, a camera and an import in flight.
    void SetUp() override {
        app.storage = &lib.library();
        const auto asset = lib.add_asset(10, 10);
        image = lib.add_item(1, asset);
        jobs::import::LoadedCanvasItem loaded;
        loaded.record = {{image, asset, 0.0f, 0.0f, 1.0f, 0.0f, 0, false}, *lib->load_asset(asset)};
        // Four bytes for a 1 x 1 image, one byte per channel. The pixels need not match the
        // asset's 10 x 10.
        loaded.pixels = std::make_shared<const canvas::PixelBytes>(4, 9);
        loaded.width = 1;
        loaded.height = 1;
        loaded.board_id = 1;
        EXPECT_EQ(error_of(app.canvas.add_loaded_item(textures, std::move(loaded))), "");
        // Changes the canvas copy only: the stored row keeps x = 0 until a commit, so reading 321
        // from the library proves the commit ran. The dirty mark is what makes the commit pick the
        // image up.
        app.canvas.find_image(image)->record.item.x = 321.0f;
        app.canvas.mark_item_dirty(image);
        app.canvas.pan = {5.0f, 6.0f};
        app.crops.undo_stack.emplace_back();
        app.canvas.interaction.search_result_item_ids = {image};

        other = lib.add_board("Other");
        // Zoom 100 is deliberately beyond the canvas limit; after the switch it must read 64.
        lib.exec(util::format("UPDATE boards SET camera_pan_x = 40, camera_pan_y = -8, camera_zoom = 100, "
                              "canvas_background = 'grid' WHERE id = {}", other));
        lib.add_item(other, asset, 0, 1.0f, 2.0f);
        lib.add_annotation(other, "arrow");
        // Keyed by board id, so the import waits off the canvas until its board is opened.
        app.placeholders[other] = {{"photo.jpg", 77, {3.0f, 4.0f}, {50.0f, 60.0f}}};
    }

    std::int64_t stored_active_board() { return lib->load_session_viewport().value().active_board_id; }
    // Throws if the load fails or there are no items, which fails the test instead of comparing a
    // made-up value.
    float stored_x() { return lib->load_board_items().value().at(0).item.x; }
};

TEST_F(BoardSwitch, SwitchingToTheActiveBoardDoesNothing) {
    const auto switched = board_switch::switch_to_board(app, 1);
    ASSERT_TRUE(switched) << switched.error();
    // Success with nothing in it means no switch was needed; a failure would have come through
    // error().
    EXPECT_FALSE(*switched);
    EXPECT_TRUE(app.calls.empty());
    // The return comes before the commit, so the moved image stays unsaved, and no session row is
    // written either.
    EXPECT_EQ(stored_x(), 0.0f);
    EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM user_session"), 0);
}

TEST_F(BoardSwitch, ASuccessfulSwitchLoadsTheNewBoardInOrder) {
    const auto switched = board_switch::switch_to_board(app, other);
    ASSERT_TRUE(switched) << switched.error();
    EXPECT_EQ(*switched, other);
    // The order matters. The old board's session is saved while board 1 is still active, and the
    // overlay closes while the canvas still holds the old image and crop. Both are cleared before
    // the new viewport loads, hence undo=0 and images=0, so nothing of board 1 can leak into the
    // new board. Placeholders and image loads come last.
    EXPECT_EQ(app.calls, (std::vector<std::string>{
                             "current_user_session",
                             "save_user_session(board=1)",
                             "close_overlay(canvas=true, undo=1, images=1)",
                             "load_active_board_viewport(undo=0, images=0)",
                             "restore_active_board_import_placeholders",
                             "enqueue_existing_items",
                         }));
    // The board left: its change committed, the session saved with its camera.
    EXPECT_EQ(lib.scalar("SELECT CAST(camera_pan_x AS INTEGER) FROM boards WHERE id = 1"), 5);
    EXPECT_EQ(lib.scalar(util::format("SELECT CAST(x AS INTEGER) FROM board_items WHERE id = {}", image)), 321);
    // The new board on the canvas and in the library.
    EXPECT_EQ(stored_active_board(), other);
    EXPECT_EQ(app.board, other);
    EXPECT_EQ(app.canvas.pan, (canvas::geometry::Point{40.0f, -8.0f}));
    EXPECT_EQ(app.canvas.zoom, 64.0f);
    EXPECT_EQ(app.canvas.background, data::board_item::CanvasBackground::Grid);
    // Annotations appear at once, but images only once their pixels are loaded: the one placement
    // on this board is in the queue, not on the canvas.
    EXPECT_TRUE(app.canvas.document.images.empty());
    EXPECT_EQ(app.canvas.document.annotations.size(), 1u);
    EXPECT_EQ(app.queued_loads.size(), 1u);
    ASSERT_EQ(app.canvas.interaction.import_placeholders.size(), 1u);
    EXPECT_EQ(app.canvas.interaction.import_placeholders[0].request_id, 77u);
    EXPECT_TRUE(app.canvas.interaction.search_result_item_ids.empty());
    EXPECT_FALSE(app.search.open);
    // Crop undo entries belong to the images of the board left behind, so they must not survive
    // the switch.
    EXPECT_TRUE(app.crops.undo_stack.empty());
    // Loading the new board's camera is not an unsaved change.
    EXPECT_EQ(app.document.last_saved_session, app.current_user_session());
}

TEST_F(BoardSwitch, ACommitFailureGoesToTheStatusLineAndTheSwitchGoesOn) {
    // Makes each update of board_items fail, so the moved image cannot be stored, while the
    // session and boards tables stay writable.
    lib.inject_failure("no_moves", "BEFORE UPDATE ON board_items");
    const auto switched = board_switch::switch_to_board(app, other);
    ASSERT_TRUE(switched) << switched.error();
    EXPECT_EQ(*switched, other);
    ASSERT_GE(app.calls.size(), 2u);
    EXPECT_NE(app.calls[1].find("set_status("), std::string::npos);
    EXPECT_NE(app.calls[1].find("injected"), std::string::npos);
    // The failure message precedes the save, so the commit is tried first and its error does not
    // stop the session from being saved.
    EXPECT_EQ(app.calls[2], "save_user_session(board=1)");
    EXPECT_EQ(stored_active_board(), other);
}

TEST_F(BoardSwitch, WithoutALibraryTheCanvasIsUntouched) {
    app.storage = nullptr;
    EXPECT_EQ(error_of(board_switch::switch_to_board(app, other)), "Storage unavailable");
    EXPECT_EQ(app.calls, (std::vector<std::string>{"current_user_session", "save_user_session(board=1)"}));
    EXPECT_EQ(app.canvas.document.images.size(), 1u);
    // The image is still marked dirty, so its move can be committed later.
    EXPECT_EQ(app.canvas.document.dirty_item_ids, std::vector<std::int64_t>{image});
    EXPECT_EQ(app.crops.undo_stack.size(), 1u);
    EXPECT_TRUE(app.search.open);
    EXPECT_EQ(stored_active_board(), 1);
}

TEST_F(BoardSwitch, AMissingOrArchivedTargetKeepsTheOldBoardWithItsChangesSaved) {
    const auto archived = lib.add_board("Gone");
    lib.exec(util::format("UPDATE boards SET archived = 1 WHERE id = {}", archived));
    // The second round runs on what the first left behind, so it also shows that a refused switch
    // can be followed by another.
    for (const std::int64_t target : {std::int64_t{99}, archived}) {
        EXPECT_EQ(error_of(board_switch::switch_to_board(app, target)),
                  util::format("cannot activate missing or archived board {}", target));
        EXPECT_EQ(stored_active_board(), 1);
        // Commit and session save come before the new board is activated, so they hold even when
        // activation is refused. Clearing the canvas, the crops and the search comes after it,
        // which is why those are still in place below.
        EXPECT_EQ(stored_x(), 321.0f);
        EXPECT_EQ(app.document.last_saved_session, app.current_user_session());
        EXPECT_EQ(app.canvas.document.images.size(), 1u);
        EXPECT_EQ(app.crops.undo_stack.size(), 1u);
        EXPECT_TRUE(app.search.open);
        EXPECT_EQ(app.board, 1);
    }
}

}  // namespace
