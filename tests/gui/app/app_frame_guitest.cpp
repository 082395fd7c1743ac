// The application frame by frame on a real library in a temporary folder, with input scripted through the window
// shell's feeder: creation, new annotations, the commit, board actions, the gates, the sidebar, copy and paste,
// and the fixes for key repeats and for commands reaching past a focused text field.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "gui_support/app_frames.hpp"
#include "support/poll.hpp"
#include "util/format.hpp"

namespace {

using gui_support::AppFrames;

// Screen points on the canvas, clear of the sidebar and of the chip.
constexpr float kCanvasX = 600;
constexpr float kCanvasY = 300;
// The boards tab: rows 48 points high, 4 apart, the first from y = 93; the name area from x = 52.
constexpr float kFirstNameX = 80;
// The first row spans y = 93 to 141, so 110 falls 17 points into it, at the height of the name.
// Adding kRowStep gives 162, the same height in the second row, which spans 145 to 193.
constexpr float kFirstRowY = 110;
constexpr float kRowStep = 52;
constexpr float kDeleteX = 230;

// GoogleTest builds a new fixture object for each test, so no board, session or setting carries
// over from one test to the next. The constructor does not start the application: a test first
// arranges the library through frames.library, then calls start(), which reads what was arranged.
class AppFrameTest : public ::testing::Test {
protected:
    AppFrames frames;

    // Mutable access to the live canvas, reached through frames.app, so the tests call it after
    // start(). They use it to set a selection or edit an annotation without scripting the pointer.
    canvas::CanvasState& canvas() { return frames.app->canvas_state(); }
    // Asks the database itself rather than the application, so an expectation built on it proves
    // that a change was stored and not merely shown.
    std::int64_t count(const std::string& sql) { return frames.library.scalar(sql); }
    // A new library already holds one board, id 1, named "My Board", so the count starts at 1.
    // Archived boards are left out.
    std::int64_t live_boards() { return count("SELECT COUNT(*) FROM boards WHERE archived = 0"); }
    std::int64_t annotations() { return count("SELECT COUNT(*) FROM canvas_annotations"); }

    // Holds a tool key while the primary button goes down at `from`, moves to `to` and comes up.
    void draw_with(SDL_Keycode key, SDL_Scancode scancode, float x0, float y0, float x1, float y1) {
        // The pointer is placed before the key goes down, so the tool starts over the canvas. Each
        // event is settled before the next is queued, which keeps press, drag and release apart as
        // distinct steps of the gesture.
        frames.move_to(x0, y0);
        frames.input.key(key, scancode, true);
        frames.settle();
        frames.input.button(SDL_BUTTON_LEFT, true, static_cast<int>(x0), static_cast<int>(y0));
        frames.settle();
        // When both points are equal this motion goes nowhere and the gesture amounts to a click,
        // which is how draw_textbox uses it.
        frames.input.motion(static_cast<int>(x1), static_cast<int>(y1));
        frames.settle();
        frames.input.button(SDL_BUTTON_LEFT, false, static_cast<int>(x1), static_cast<int>(y1));
        frames.settle();
        // The key comes up after the button, so the tool is still held when the gesture ends.
        frames.input.key(key, scancode, false);
        frames.settle();
    }

    // A text box drawn with T and a click; its id once the canvas opened it for editing.
    std::int64_t draw_textbox() {
        draw_with(SDLK_t, SDL_SCANCODE_T, kCanvasX, kCanvasY, kCanvasX, kCanvasY);
        // 0 stands for "no box was opened"; the caller compares against it.
        return canvas().interaction.editing_textbox_id.value_or(0);
    }

    // Stores a session that shows the sidebar on its boards tab; arrange before start().
    void store_boards_tab_open() {
        data::session::UserSession stored;
        stored.sidebar_open = true;
        stored.sidebar_tab = "boards";
        // A failed ASSERT returns from this helper and marks the test as failed, but the caller's
        // next line still runs.
        ASSERT_TRUE(frames.library->save_user_session(stored));
    }

    // A double click on the first board's name opens its rename field, which takes the keyboard focus.
    void focus_rename_field() {
        frames.double_click(kFirstNameX, kFirstRowY);
        // The field appears in the next frame, takes the focus in the one after, and ImGui reports it then.
        for (int i = 0; i < 4 && !ImGui::GetIO().WantTextInput; ++i) frames.frame();
        ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the rename field has the focus";
    }

    // A click in the middle of the chip that reopens the hidden sidebar.
    void click_chip() {
        // Runs a frame first so that the chip has been laid out for the present sidebar state. Its
        // rectangle is then looked up by window name, which spares the tests a fixed position for
        // it.
        frames.frame();
        const auto chip = frames.window_rect("##sidebar-reopen-chip");
        ASSERT_TRUE(chip) << "the chip is shown";
        frames.click(chip->center().x, chip->center().y);
    }

    // Writes a line straight to the library, past the canvas. Called before start(), it is loaded
    // with the board; called later, the canvas does not know of it until the test hands it over.
    std::int64_t add_line_annotation() {
        const auto stored = frames.library->create_canvas_annotation(
            data::annotation::CanvasAnnotationKind::Line, "", data::annotation::CanvasAnnotationTextSize::Medium,
            data::annotation::CanvasAnnotationStrokeWidth::Medium, data::annotation::CanvasAnnotationColor::Default,
            false, -40, -10, 40, 10);
        // GoogleTest's ASSERT macros work only in functions that return void. This one returns the
        // id, so it throws instead, which also ends the calling test.
        if (!stored) throw std::runtime_error(stored.error());
        return stored->id;
    }
};

// ---- Creation ----

TEST_F(AppFrameTest, StoredCameraBackgroundGapAndSnapReachTheCanvas) {
    // The first three values go into the stored session; the last three are what the canvas must
    // hold after start().
    struct Case {
        float zoom;
        float gap;
        float snap;
        float canvas_zoom;
        float canvas_gap;
        float canvas_snap;
    };
    // The first case is in range and passes unchanged. In the second, zoom 0 is raised to 0.01 and
    // the negative gap and snap become 0. In the third, zoom 1000 is cut to 64 while gap and snap
    // stay as stored.
    const Case cases[] = {{2.5f, 30, 10, 2.5f, 30, 10}, {0.0f, -5, -1, 0.01f, 0, 0}, {1000.0f, 24, 15, 64.0f, 24, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom);
        // The session is applied at start-up, so each case needs an application and library of its
        // own; the fixture's frames stay unstarted here.
        AppFrames run;
        data::session::UserSession stored;
        stored.camera_pan_x = 120;
        stored.camera_pan_y = -40;
        stored.camera_zoom = c.zoom;
        stored.canvas_background = data::board_item::CanvasBackground::Grid;
        stored.workspace_settings.import_gap = c.gap;
        stored.workspace_settings.rotation_snap_degrees = c.snap;
        ASSERT_TRUE(run.library->save_user_session(stored));
        run.start();
        const auto& state = run.app->canvas();
        EXPECT_EQ(state.pan, (canvas::geometry::Point{120, -40}));
        EXPECT_EQ(state.zoom, c.canvas_zoom);
        EXPECT_EQ(state.background, data::board_item::CanvasBackground::Grid);
        EXPECT_EQ(state.layout_gap, c.canvas_gap);
        EXPECT_EQ(state.rotation_snap_degrees, c.canvas_snap);
        // In the second case the canvas works with a gap of 0 while the setting still reads -5:
        // the limit is applied on the way to the canvas and not written back into the settings.
        EXPECT_EQ(run.app->settings().import_gap, c.gap) << "the setting keeps the stored value";
    }
}

TEST_F(AppFrameTest, WithoutAStoredSessionTheDefaultsStand) {
    frames.start();
    const auto& state = frames.app->canvas();
    EXPECT_EQ(state.pan, (canvas::geometry::Point{0, 0}));
    EXPECT_EQ(state.zoom, 1.0f);
    EXPECT_EQ(state.background, data::board_item::CanvasBackground::None);
    EXPECT_EQ(state.layout_gap, 24.0f);
    EXPECT_EQ(frames.status(), "Library ready");
}

TEST_F(AppFrameTest, TheAppliedSessionIsTheLastSavedOneSoAnIdleFrameStoresNothing) {
    data::session::UserSession stored;
    // These values differ from the defaults, such as zoom 3 against 1. Had the application kept a
    // default session as its last saved one, the first frame would see a difference and try to
    // save.
    stored.camera_zoom = 3;
    stored.sidebar_open = true;
    stored.recent_searches = {"kites"};
    ASSERT_TRUE(frames.library->save_user_session(stored));
    // Makes updates of the session row fail from here on. It comes after the save above, which has
    // to succeed, and it turns an unwanted write into a failure that would replace the status
    // text.
    frames.library.inject_failure("no_session_write", "BEFORE UPDATE ON user_session");
    frames.start();
    frames.frame();
    frames.frame();
    EXPECT_EQ(frames.status(), "Library ready") << "no session write was tried";
}

TEST_F(AppFrameTest, TheActiveBoardsAnnotationsAndStackingOrderAreLoadedAtCreation) {
    const auto line = add_line_annotation();  // with its stacking entry
    frames.start();
    // No frame has run yet, so the annotation can only have come from start() itself.
    ASSERT_EQ(canvas().document.annotations.size(), 1u);
    EXPECT_EQ(canvas().document.annotations.front().id, line);
    EXPECT_EQ(canvas().document.stack_order.size(), 1u);
    // An order just read from the library matches what is stored, so it must not be marked for
    // writing back.
    EXPECT_FALSE(canvas().document.stack_order_dirty);
}

// ---- New annotations and the commit ----

TEST_F(AppFrameTest, DrawnAnnotationsAreStoredWithTheirStatusAndATextBoxOpensForEditing) {
    frames.start();
    draw_with(SDLK_l, SDL_SCANCODE_L, 500, 200, 700, 260);
    EXPECT_EQ(frames.status(), "Added line");
    draw_with(SDLK_a, SDL_SCANCODE_A, 500, 400, 700, 420);
    EXPECT_EQ(frames.status(), "Added arrow");
    const auto textbox = draw_textbox();
    EXPECT_EQ(frames.status(), "Added textbox");
    EXPECT_NE(textbox, 0);

    // rows() puts text in quotes, separates columns with a bar and ends each row with a newline.
    // Sorting by id gives the order of drawing, so this checks the three kinds and their default
    // styles together.
    EXPECT_EQ(frames.library.rows("SELECT kind, stroke_width, color, background_enabled FROM canvas_annotations "
                                  "ORDER BY id"),
              "'line'|'m'|'default'|0\n'arrow'|'m'|'default'|0\n'textbox'|'m'|'default'|0\n");
    EXPECT_EQ(canvas().document.annotations.size(), 3u);
    // The canvas leaves a finished drawing in pending_annotation until it is stored; an empty
    // value shows that the last one was taken.
    EXPECT_FALSE(canvas().interaction.pending_annotation);
}

TEST_F(AppFrameTest, WithoutALibraryTheDrawnLineStaysPendingAndNothingIsStored) {
    // start() receives an error in place of a library, and the error's text ends up in the status
    // line.
    frames.start(util::fail("no folder"));
    draw_with(SDLK_l, SDL_SCANCODE_L, 500, 200, 700, 260);
    EXPECT_TRUE(canvas().interaction.pending_annotation);
    EXPECT_EQ(frames.status(), "Storage unavailable: no folder");
    // The test's own library still exists beside the application that was denied it, so it can be
    // asked whether something was written.
    EXPECT_EQ(annotations(), 0);
}

TEST_F(AppFrameTest, CanvasChangesAndAChangedSessionReachTheLibraryInTheFrameTheyHappen) {
    frames.start();
    frames.move_to(kCanvasX, kCanvasY);
    frames.input.wheel(0, -2);
    // A single frame handles the wheel and must also save the session; a save put off to a later
    // frame would fail the comparison below.
    frames.frame();
    const auto pan = canvas().pan;
    ASSERT_NE(pan, (canvas::geometry::Point{0, 0}));
    auto stored = frames.library->load_user_session();
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(stored->camera_pan_x, pan.x);
    EXPECT_EQ(stored->camera_pan_y, pan.y);

    const auto line = add_line_annotation();
    // The row was added after start(), so the canvas receives a loaded copy by hand. The board was
    // empty, which makes this annotation the front one.
    canvas().add_annotation(*frames.library->load_canvas_annotations()->begin());
    canvas().document.annotations.front().end_x = 90;
    // Changing the field directly tells the canvas nothing. The mark is what lets the next frame's
    // commit find the annotation and write its new end, 90 instead of 40.
    canvas().mark_annotation_dirty(line);
    frames.frame();
    EXPECT_EQ(count("SELECT CAST(end_x AS INTEGER) FROM canvas_annotations"), 90);
}

// ---- Board actions and their keys ----

TEST_F(AppFrameTest, CtrlNCreatesTheFirstFreeNumberedBoardAndLeavesTheSidebarAsItWas) {
    frames.library.add_board("Board 2");
    frames.library.add_board("board 3");  // differs in case: does not take the number
    const auto archived = frames.library.add_board("Board 4");
    frames.library.exec(util::format("UPDATE boards SET archived = 1 WHERE id = {}", archived));
    frames.start();
    // "Board 2" is taken, so the first press gets number 3. The second finds 2 and 3 taken and 4
    // held by an archived board alone, so it gets 4.
    frames.command_tap(SDLK_n, SDL_SCANCODE_N);
    EXPECT_EQ(frames.status(), "Created Board 3");
    frames.command_tap(SDLK_n, SDL_SCANCODE_N);
    EXPECT_EQ(frames.status(), "Created Board 4") << "an archived board's name is free again";
    const auto newest = count("SELECT MAX(id) FROM boards");
    EXPECT_EQ(frames.app->active_board_id(), newest);
    EXPECT_FALSE(frames.app->sidebar_open());
    EXPECT_EQ(count("SELECT active_board_id FROM user_session"), newest) << "the switch saved the session";
}

TEST_F(AppFrameTest, CtrlDigitSwitchesToThatBoardOfTheListAndNothingPastItsEnd) {
    const auto second = frames.library.add_board("Second");
    frames.library.exec(util::format("UPDATE boards SET camera_pan_x = 30, camera_zoom = 1000 WHERE id = {}", second));
    frames.start();
    // The list has two boards, so digit 3 points past its end and board 1 stays active.
    frames.command_tap(SDLK_3, SDL_SCANCODE_3);
    EXPECT_EQ(frames.app->active_board_id(), 1);
    frames.command_tap(SDLK_2, SDL_SCANCODE_2);
    EXPECT_EQ(frames.app->active_board_id(), second);
    EXPECT_EQ(canvas().pan.x, 30.0f) << "the board's own camera";
    EXPECT_EQ(canvas().zoom, 64.0f) << "clamped";

    // A marker text: whatever message the second press produced would replace it, so finding it
    // again proves that nothing was reported.
    frames.app->set_status("unchanged");
    frames.command_tap(SDLK_2, SDL_SCANCODE_2);
    EXPECT_EQ(frames.app->active_board_id(), second);
    EXPECT_EQ(frames.status(), "unchanged") << "switching to the active board changes nothing";
}

TEST_F(AppFrameTest, CtrlZeroSwitchesToTheTenthBoard) {
    // The library starts with one board, so the nine added below, B2 to B10, make ten. The
    // variable ends up holding the id of the last one, which the digit 0 has to reach.
    std::int64_t tenth = 0;
    // A false positive of GCC 12's optimiser in the inlined libstdc++ copy: the sizes are exact.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
    for (int i = 2; i <= 10; ++i) tenth = frames.library.add_board(util::format("B{}", i));
#pragma GCC diagnostic pop
    frames.start();
    frames.command_tap(SDLK_0, SDL_SCANCODE_0);
    EXPECT_EQ(frames.app->active_board_id(), tenth);
}

TEST_F(AppFrameTest, WithoutALibraryCreatingReadsStorageUnavailable) {
    frames.start(util::fail("no folder"));
    frames.command_tap(SDLK_n, SDL_SCANCODE_N);
    // The action reports the short form, without the reason that start-up appends.
    EXPECT_EQ(frames.status(), "Storage unavailable");
}

TEST_F(AppFrameTest, CtrlNDoesNothingWhileTheDeleteDialogIsPendingOrATextFieldHasTheFocus) {
    store_boards_tab_open();
    frames.start();
    // Opens the request by a direct call, so the test does not depend on where the row's button
    // sits.
    frames.app->request_board_delete(1);
    frames.frame();
    frames.command_tap(SDLK_n, SDL_SCANCODE_N);
    EXPECT_EQ(live_boards(), 1) << "dialog pending";
    frames.app->cancel_board_delete();
    // Lets a frame pass without the dialog before the double click that opens the rename field.
    frames.frame();

    focus_rename_field();
    frames.command_tap(SDLK_n, SDL_SCANCODE_N);
    EXPECT_EQ(live_boards(), 1) << "text field focused";
}

// ---- The delete dialog's buttons ----

TEST_F(AppFrameTest, DeleteRequestNamesTheBoardOrBoardWhenItIsGone) {
    const auto second = frames.library.add_board("Moodboard");
    frames.start();
    frames.app->request_board_delete(second);
    ASSERT_TRUE(frames.app->pending_board_delete());
    EXPECT_EQ(frames.app->pending_board_delete()->name, "Moodboard");
    // A second request replaces the pending one without a cancel in between. No board has id 999,
    // so the name falls back to "Board" while the id is kept as given.
    frames.app->request_board_delete(999);
    EXPECT_EQ(frames.app->pending_board_delete()->name, "Board");
    EXPECT_EQ(frames.app->pending_board_delete()->board_id, 999);
    frames.app->cancel_board_delete();
    EXPECT_FALSE(frames.app->pending_board_delete());
}

TEST_F(AppFrameTest, DeletingAnInactiveBoardLeavesTheCanvasUntouched) {
    const auto line = add_line_annotation();
    const auto second = frames.library.add_board("Other");
    frames.start();
    // The selection lives in the canvas and was set here by hand, so a reload of the board would
    // lose it. Finding it unchanged afterwards shows that the canvas was not reloaded.
    canvas().document.selected_annotation_ids = {line};
    frames.app->request_board_delete(second);
    frames.app->confirm_board_delete();
    EXPECT_EQ(frames.status(), "Deleted Other");
    EXPECT_FALSE(frames.app->pending_board_delete());
    EXPECT_EQ(frames.app->active_board_id(), 1);
    EXPECT_EQ(canvas().document.annotations.size(), 1u);
    EXPECT_EQ(canvas().document.selected_annotation_ids, std::vector<std::int64_t>{line});
    EXPECT_EQ(live_boards(), 1);
}

TEST_F(AppFrameTest, DeletingTheActiveBoardLoadsTheBoardTheLibraryMakesActive) {
    const auto second = frames.library.add_board("Second");
    // The second board gets a zoom and a background unlike those of the first, so the checks at
    // the end can tell whether its own view was loaded.
    frames.library.exec(util::format("UPDATE boards SET camera_zoom = 2, canvas_background = 'grid' WHERE id = {}",
                                     second));
    add_line_annotation();  // on board 1, deleted with it
    frames.start();
    // Confirms that the line was on the canvas beforehand; otherwise the empty canvas after the
    // delete would prove nothing.
    ASSERT_EQ(canvas().document.annotations.size(), 1u);
    frames.app->request_board_delete(1);
    frames.app->confirm_board_delete();
    EXPECT_EQ(frames.status(), "Deleted My Board");
    EXPECT_EQ(frames.app->active_board_id(), second);
    EXPECT_TRUE(canvas().document.annotations.empty());
    EXPECT_EQ(canvas().zoom, 2.0f);
    EXPECT_EQ(canvas().background, data::board_item::CanvasBackground::Grid);
}

TEST_F(AppFrameTest, TheLastBoardIsNotDeletedAndEverythingStaysAsItWas) {
    add_line_annotation();
    frames.start();
    frames.app->save_user_session();  // as the delete does before it asks the library
    // The whole library is compared before and after, so a refused delete that changed some other
    // row would be noticed too.
    const auto before = frames.library.snapshot();
    frames.app->request_board_delete(1);
    frames.app->confirm_board_delete();
    EXPECT_EQ(frames.status(), "cannot delete the last board");
    EXPECT_EQ(frames.library.snapshot(), before);
    EXPECT_EQ(canvas().document.annotations.size(), 1u);
    EXPECT_EQ(frames.app->active_board_id(), 1);
}

// ---- Sidebar and chip ----

TEST_F(AppFrameTest, TheChipOpensTheSidebarAndAClickOutsideClosesIt) {
    frames.start();
    frames.frame();
    ASSERT_FALSE(frames.app->sidebar_open());
    click_chip();
    EXPECT_TRUE(frames.app->sidebar_open());

    // The open sidebar covers the canvas up to x = 268, so x = 100 lies well within it.
    frames.click(100, 300);  // inside the panel
    EXPECT_TRUE(frames.app->sidebar_open());

    frames.app->request_board_delete(1);
    frames.click(kCanvasX, kCanvasY);
    EXPECT_TRUE(frames.app->sidebar_open()) << "not while a dialog is pending";
    frames.app->cancel_board_delete();

    // The same click as before, now with no dialog pending, closes the sidebar. This shows that
    // the dialog, not the position, held it open.
    frames.click(kCanvasX, kCanvasY);
    EXPECT_FALSE(frames.app->sidebar_open());
}

// ---- The boards tab ----

TEST_F(AppFrameTest, NewBoardButtonCreatesSwitchesAndKeepsTheSidebarOpen) {
    store_boards_tab_open();
    frames.start();
    // The only row ends at y = 141 and the button starts 12 points lower, at 153, so 171 falls 18
    // points into it.
    frames.click(134, 171);  // "+  New board", 12 points below the only row
    EXPECT_EQ(frames.status(), "Created Board 2");
    EXPECT_EQ(frames.app->active_board_id(), count("SELECT MAX(id) FROM boards"));
    EXPECT_TRUE(frames.app->sidebar_open());
}

// The list is read again only when the library changed, and every change shows in the very next frame, whether
// this program's own operations made it or any other connection.
TEST_F(AppFrameTest, TheBoardListShowsEachChangeOfTheLibraryInTheNextFrame) {
    using data::board_item::BoardSummary;
    frames.start();
    // Start-up work is finished first, so the changes seen below come from the test's own steps.
    frames.settle();
    // Runs exactly one frame and returns a copy of the list, so a change that took two frames to
    // appear would fail. The copy also lets a call be followed directly by at(1).
    const auto shown_after_one_frame = [&] {
        frames.frame();
        return frames.app->shown_boards();
    };
    EXPECT_EQ(shown_after_one_frame(), (std::vector<BoardSummary>{{1, "My Board", false, 0}}));

    const auto board = frames.library.add_board("Elsewhere");
    EXPECT_EQ(shown_after_one_frame().size(), 2u);
    frames.library.add_item(board, frames.library.add_asset());
    EXPECT_EQ(shown_after_one_frame().at(1).item_count, 1);
    frames.library.exec(util::format("UPDATE boards SET name = 'Renamed' WHERE id = {}", board));
    EXPECT_EQ(shown_after_one_frame().at(1).name, "Renamed");
    // The changes before this one go through the test's library helper; this one uses the
    // library's own rename operation. Both must refresh the list equally fast.
    ASSERT_TRUE(frames.library->rename_board(board, "Twice"));
    EXPECT_EQ(shown_after_one_frame().at(1).name, "Twice");
    frames.command_tap(SDLK_n, SDL_SCANCODE_N);  // a new board, made by the frame itself
    EXPECT_EQ(frames.app->shown_boards().size(), 3u);
}

TEST_F(AppFrameTest, ARowClickSwitchesAndATabClickIsStoredWithTheSession) {
    const auto second = frames.library.add_board("Second");
    store_boards_tab_open();
    frames.start();
    // 110 + 52 + 25 gives y = 187, still inside the second row, which ends at 193. Staying below
    // the name keeps the click clear of the rename field and of "Delete".
    frames.click(150, kFirstRowY + kRowStep + 25);  // the second row, below its name
    EXPECT_EQ(frames.app->active_board_id(), second);

    frames.click(195, 56);  // the "Settings" tab
    EXPECT_EQ(frames.app->sidebar_tab(), sidebar::SidebarTab::Settings);
    EXPECT_EQ(frames.library.rows("SELECT sidebar_tab FROM user_session"), "'settings'\n");
}

TEST_F(AppFrameTest, RenameCommitsOnEnterOrAClickAwayAndEscapeOrNoChangeReportNothing) {
    store_boards_tab_open();
    frames.start();
    focus_rename_field();
    frames.type(" One");
    frames.tap(SDLK_RETURN, SDL_SCANCODE_RETURN);
    EXPECT_EQ(frames.status(), "Renamed board");
    // LIKE yields 1 for a match, and with a single board the query gives one row. The pattern
    // checks just the ending, which leaves open what becomes of the leading space.
    EXPECT_EQ(count("SELECT name LIKE '%One' FROM boards"), 1);

    focus_rename_field();
    frames.type(" Two");
    // This one click does two things: it takes the focus from the field, which commits the name,
    // and it closes the sidebar.
    frames.click(kCanvasX, kCanvasY);
    EXPECT_EQ(frames.status(), "Renamed board");
    EXPECT_EQ(count("SELECT name LIKE '%Two' FROM boards"), 1);
    const auto renamed = frames.library.rows("SELECT name FROM boards");

    click_chip();  // the click away closed the sidebar
    ASSERT_TRUE(frames.app->sidebar_open());
    frames.app->set_status("before");
    focus_rename_field();
    frames.type(" Three");
    // Escape drops the typed text. The field is then opened again and confirmed unchanged, so both
    // ways of leaving it without a new name are checked against the same marker status.
    frames.tap(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    focus_rename_field();
    frames.tap(SDLK_RETURN, SDL_SCANCODE_RETURN);
    EXPECT_EQ(frames.status(), "before");
    EXPECT_EQ(frames.library.rows("SELECT name FROM boards"), renamed);
}

// Every rename starts with the whole name selected, so typed text replaces it: the second rename of a row too,
// although ImGui kept that field's caret from the first.
TEST_F(AppFrameTest, EachRenameReplacesTheWholeName) {
    store_boards_tab_open();
    frames.start();
    // The same row is renamed three times. If the second round typed at the old caret instead of
    // over a full selection, the name would mix both words, such as "SketchesMoodwall", and the
    // exact comparison would fail.
    for (const char* name : {"Sketches", "Moodwall", "Third"}) {
        focus_rename_field();
        frames.type(name);
        frames.tap(SDLK_RETURN, SDL_SCANCODE_RETURN);
        EXPECT_EQ(frames.library.rows("SELECT name FROM boards"), util::format("'{}'\n", name));
    }
}

TEST_F(AppFrameTest, TheRowsDeleteOpensTheDialogWhoseCancelOrEscapeClearsIt) {
    frames.library.add_board("Second");
    store_boards_tab_open();
    frames.start();
    // The click lands at y = 110 + 52 + 7 = 169, the middle of the second row, which spans 145 to
    // 193.
    frames.click(kDeleteX, kFirstRowY + kRowStep + 7);  // "Delete" on the second row
    ASSERT_TRUE(frames.app->pending_board_delete());
    EXPECT_EQ(frames.app->pending_board_delete()->name, "Second");
    // Gives the dialog a frame to be laid out, because the position of "Cancel" is worked out from
    // its rectangle.
    frames.frame();
    const auto dialog = frames.window_rect("Delete board?");
    ASSERT_TRUE(dialog);
    // "Cancel" sits at the bottom-left of the body: window padding 12, body margin 12.
    frames.click(dialog->min.x + 34, dialog->max.y - 34);
    EXPECT_FALSE(frames.app->pending_board_delete());
    EXPECT_EQ(live_boards(), 2);
    // The second half of the test clicks the row's "Delete" again, so the sidebar must survive the
    // closing of the dialog.
    EXPECT_TRUE(frames.app->sidebar_open());

    frames.click(kDeleteX, kFirstRowY + kRowStep + 7);
    ASSERT_TRUE(frames.app->pending_board_delete());
    frames.tap(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(frames.app->pending_board_delete()) << "Escape cancels as Cancel does";
    EXPECT_EQ(live_boards(), 2);
}

// ---- Delete row ----

TEST_F(AppFrameTest, BackspaceAndDeleteBothDeleteTheSelectionWhateverTheModifiers) {
    struct Case {
        const char* label;
        SDL_Keycode key;
        SDL_Scancode scancode;
        Uint16 modifiers;
    };
    // The third case holds Ctrl, which checks that the delete keys are not tied to a bare key
    // press.
    const Case cases[] = {{"Backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_NONE},
                          {"Delete", SDLK_DELETE, SDL_SCANCODE_DELETE, KMOD_NONE},
                          {"Ctrl+Backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_LCTRL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A successful delete uses up the annotation, so each case starts from a new library with
        // one arrow in it.
        AppFrames run;
        const auto stored = run.library->create_canvas_annotation(
            data::annotation::CanvasAnnotationKind::Arrow, "", data::annotation::CanvasAnnotationTextSize::Medium,
            data::annotation::CanvasAnnotationStrokeWidth::Medium, data::annotation::CanvasAnnotationColor::Default,
            false, 0, 0, 50, 50);
        ASSERT_TRUE(stored);
        run.start();
        // Set after start(), once the board holding this annotation has been loaded.
        run.app->canvas_state().document.selected_annotation_ids = {stored->id};
        run.move_to(kCanvasX, kCanvasY);
        run.input.tap(c.key, c.scancode, c.modifiers);
        run.settle();
        EXPECT_EQ(run.status(), "Deleted 1 annotation");
        // The library and the canvas are checked separately: a delete that reached just one of
        // them would bring the arrow back, or leave it on screen.
        EXPECT_EQ(run.library.scalar("SELECT COUNT(*) FROM canvas_annotations"), 0);
        EXPECT_TRUE(run.app->canvas().document.annotations.empty());
    }
}

// ---- Copy and paste ----

TEST_F(AppFrameTest, CopyPutsTheSelectionOnTheClipboardAndPasteLandsAtThePointer) {
    const auto line = add_line_annotation();  // from (-40, -10) to (40, 10): centred on the world origin
    frames.start();
    canvas().document.selected_annotation_ids = {line};
    frames.move_to(kCanvasX, kCanvasY);
    frames.command_tap(SDLK_c, SDL_SCANCODE_C);
    EXPECT_EQ(frames.status(), "Copied 1 item");
    ASSERT_TRUE(frames.clipboard().text);
    EXPECT_NE(frames.clipboard().text->find("\"moodquilt-board-items\""), std::string::npos);

    // The pointer moves between copy and paste, so the result shows which of the two positions
    // counts.
    frames.move_to(800, 500);
    frames.command_tap(SDLK_v, SDL_SCANCODE_V);
    EXPECT_EQ(frames.status(), "Pasted 1 item");
    ASSERT_EQ(canvas().document.annotations.size(), 2u);
    const auto& pasted = canvas().document.annotations.back();
    // World point under the pointer: (pointer - window centre - pan) / zoom.
    EXPECT_FLOAT_EQ((pasted.start_x + pasted.end_x) / 2, 800 - 480);
    // With pan 0 and zoom 1 the pointer at (800, 500) means the world point (320, 180), measured
    // from the window's centre at (480, 320). The centre of the pasted line, not one of its ends,
    // lands there.
    EXPECT_FLOAT_EQ((pasted.start_y + pasted.end_y) / 2, 500 - 320);
    EXPECT_EQ(annotations(), 2);
}

TEST_F(AppFrameTest, APasteWithThePointerOnTheSidebarOrOutsideLandsAtTheVisibleAreasCentre) {
    const auto line = add_line_annotation();
    data::session::UserSession stored;
    stored.sidebar_open = true;
    ASSERT_TRUE(frames.library->save_user_session(stored));
    frames.start();
    canvas().document.selected_annotation_ids = {line};
    frames.move_to(kCanvasX, kCanvasY);
    frames.command_tap(SDLK_c, SDL_SCANCODE_C);

    // The visible area runs from x = 268 to 960: its centre is 614, the window's centre 480.
    frames.move_to(100, 300);  // on the sidebar
    frames.command_tap(SDLK_v, SDL_SCANCODE_V);
    ASSERT_EQ(canvas().document.annotations.size(), 2u);
    const auto& on_sidebar = canvas().document.annotations.back();
    // (268 + 960) / 2 = 614, which is 134 to the right of the window's centre. A paste that
    // ignored the sidebar would land at 0.
    EXPECT_FLOAT_EQ((on_sidebar.start_x + on_sidebar.end_x) / 2, 614 - 480);
    // The sidebar narrows the visible area from the left and not in height, so the vertical centre
    // stays at the world origin.
    EXPECT_FLOAT_EQ((on_sidebar.start_y + on_sidebar.end_y) / 2, 0);
}

// ---- Key repeat and focused text fields ----

TEST_F(AppFrameTest, HoldingCtrlNCreatesExactlyOneBoard) {
    frames.start();
    // The keys are pressed by hand and stay down, which a tap would not do.
    frames.input.key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
    frames.input.key(SDLK_n, SDL_SCANCODE_N, true, KMOD_LCTRL);
    frames.settle();
    for (int i = 0; i < 8; ++i) {
        // The last argument marks the event as a repeat sent by a held key. Each repeat gets its
        // own frame, so the application has eight chances to mistake one for a new press.
        frames.input.key(SDLK_n, SDL_SCANCODE_N, true, KMOD_LCTRL, true);
        frames.frame();
    }
    frames.input.key(SDLK_n, SDL_SCANCODE_N, false, KMOD_LCTRL);
    frames.input.key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, false, KMOD_NONE);
    frames.settle();
    // The first board plus the one made by the initial press; an accepted repeat would raise the
    // count above 2.
    EXPECT_EQ(live_boards(), 2);
}

TEST_F(AppFrameTest, CtrlZInAFocusedTextFieldLeavesTheCropUndoStackAlone) {
    const auto asset = frames.library.add_asset(2, 1);
    frames.library.add_item(1, asset);
    // The undo entry is built by hand instead of by cropping: it holds the placement to restore, a
    // preview of its pixels and the asset that stands for the crop result.
    crop_flow::CropUndoEntry entry;
    entry.previous_item = frames.library->load_board_items().value().front();
    // Eight bytes fit the 2 by 1 preview declared below, at four bytes a pixel.
    entry.previous_preview_pixels = std::make_shared<const canvas::PixelBytes>(canvas::PixelBytes(8));
    entry.previous_preview_width = 2;
    entry.previous_preview_height = 1;
    entry.cropped_asset_id = frames.library.add_asset(1, 1);
    store_boards_tab_open();
    frames.start();
    // The placement's asset has no original file: its start-up load fails in the worker's own time, so it
    // reports before the status is watched.
    const bool reported = support::eventually(
        [&] {
            // The poll has to run the frames itself, since the application does not advance while
            // the test waits.
            frames.frame();
            return frames.status().find("failed to open image") != std::string::npos;
        },
        std::chrono::milliseconds(10));
    ASSERT_TRUE(reported) << frames.status();
    // Added once the start-up load has reported, so that its late message cannot overwrite the
    // marker status set below.
    frames.app->crop_flow_state().undo_stack.push_back(entry);
    focus_rename_field();
    frames.app->set_status("before");
    frames.command_tap(SDLK_z, SDL_SCANCODE_Z);
    EXPECT_EQ(frames.app->crop_flow_state().undo_stack.size(), 1u);
    EXPECT_EQ(frames.status(), "before");

    // Away from the field the same keys reach the crop undo.
    frames.tap(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    ASSERT_FALSE(ImGui::GetIO().WantTextInput);
    // The restored image asks the worker for its working tier; that load's answer leaves the status alone.
    frames.input.key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
    frames.input.tap(SDLK_z, SDL_SCANCODE_Z, KMOD_LCTRL);
    frames.input.key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, false, KMOD_NONE);
    // Runs one frame at a time and stops as soon as the stack is empty, with 20 frames as the
    // limit so that an undo that does not happen fails instead of hanging.
    for (int i = 0; i < 20 && !frames.app->crop_flow_state().undo_stack.empty(); ++i) frames.frame();
    EXPECT_TRUE(frames.app->crop_flow_state().undo_stack.empty());
    EXPECT_EQ(frames.status(), "Undid crop");
}

TEST_F(AppFrameTest, CopyAndPasteInAFocusedTextFieldLeaveTheBoardAlone) {
    const auto line = add_line_annotation();
    store_boards_tab_open();
    frames.start();
    canvas().document.selected_annotation_ids = {line};
    // This is the text a board copy of the selected line would produce, taken before the field has
    // the focus. It serves twice: as the result the first half must not find, and as valid input
    // for the paste in the second.
    const std::string payload = active_board_commands::copy_selection_to_json(canvas()).value()->json;
    focus_rename_field();
    frames.app->set_status("before");

    frames.clipboard().text = "untouched";
    frames.command_tap(SDLK_c, SDL_SCANCODE_C);
    EXPECT_EQ(frames.status(), "before");
    EXPECT_NE(frames.clipboard().text, payload) << "the field's copy, not the board's";

    // A real board payload is needed here: with plain text a paste that wrongly reached the board
    // would add nothing, and the test would pass for the wrong reason.
    frames.clipboard().text = payload;
    frames.command_tap(SDLK_v, SDL_SCANCODE_V);
    EXPECT_EQ(frames.status(), "before");
    EXPECT_EQ(annotations(), 1);
    EXPECT_EQ(canvas().document.annotations.size(), 1u);
}

TEST_F(AppFrameTest, TheHeldToolKeyIsNotTypedIntoTheBoxItOpens) {
    frames.start();
    frames.move_to(kCanvasX, kCanvasY);
    // A keyboard sends a key event and a text event for the same letter, so both are scripted. The
    // text is what could end up in the box.
    frames.input.key(SDLK_t, SDL_SCANCODE_T, true);
    frames.input.text("t");
    frames.settle();
    frames.click(kCanvasX, kCanvasY);
    const auto id = canvas().interaction.editing_textbox_id;
    ASSERT_TRUE(id) << "the click with T held opened a text box";
    // The keyboard repeats the held key, with its text, into the box now focused.
    for (int i = 0; i < 4; ++i) {
        // The box is open and focused by now, so these repeats of T are the ones that must be kept
        // out of it.
        frames.input.key(SDLK_t, SDL_SCANCODE_T, true, KMOD_NONE, true);
        frames.input.text("t");
        frames.frame();
    }
    frames.input.key(SDLK_t, SDL_SCANCODE_T, false);
    frames.settle();
    frames.type("hi t");
    ASSERT_TRUE(canvas().find_annotation(*id));
    // The exact comparison covers both sides: a leaked repeat would add letters, and a T still
    // blocked after its release would leave "hi ".
    EXPECT_EQ(canvas().find_annotation(*id)->text, "hi t") << "typed after the release, T included";
}

TEST_F(AppFrameTest, DeleteOrBackspaceTypedIntoATextFieldDeletesNothingOnTheBoard) {
    const auto line = add_line_annotation();
    store_boards_tab_open();
    frames.start();
    // With the line selected, a delete key that got past the text field would have something to
    // remove, so the unchanged counts below carry weight.
    canvas().document.selected_annotation_ids = {line};
    focus_rename_field();
    frames.app->set_status("before");
    frames.tap(SDLK_DELETE, SDL_SCANCODE_DELETE);
    frames.tap(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
    EXPECT_EQ(frames.status(), "before");
    EXPECT_EQ(annotations(), 1);
    EXPECT_EQ(canvas().document.selected_annotation_ids, std::vector<std::int64_t>{line});
}

}  // namespace
