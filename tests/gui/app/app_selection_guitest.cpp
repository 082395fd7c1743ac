// The keyboard's shortcut table, the selection commands, the context menu and the removal dialog, frame by frame
// on a real library in a temporary folder with input scripted through the window shell's feeder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "gui_support/app_frames.hpp"
#include "support/canvas_fixtures.hpp"
#include "support/files.hpp"

namespace {

using gui_support::AppFrames;

// The harness's window is 960 x 640 with the camera at rest: world = screen - (480, 320).
constexpr float kOriginX = 480;
constexpr float kOriginY = 320;
// The menu's rows: 6 points of margin, 28 points high, 2 apart.
constexpr float kMenuMargin = 6;
constexpr float kRowStep = 30;

// A placement of an asset stored on the board and shown on the canvas, as a finished load leaves it. Added after
// start so that no start-up load of its (absent) file races the test.
std::int64_t place_asset(AppFrames& frames, std::int64_t asset, std::uint32_t width, std::uint32_t height, float x,
                         float y, std::int64_t board = 1) {
    const auto item = frames.library.add_item(board, asset, 0, x, y);
    if (board == frames.app->active_board_id()) {
        support::push_image(frames.app->canvas_state(),
                            {.id = item, .asset_id = asset, .width = width, .height = height, .x = x, .y = y});
    }
    return item;
}

std::int64_t place_image(AppFrames& frames, std::uint32_t width, std::uint32_t height, float x, float y) {
    return place_asset(frames, frames.library.add_asset(width, height), width, height, x, y);
}

// The key with Ctrl held as the keyboard delivers it when asked, then the frames it needs.
void chord(AppFrames& frames, SDL_Keycode key, SDL_Scancode scancode, Uint16 modifiers) {
    if (modifiers & KMOD_CTRL) frames.input.key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
    frames.input.tap(key, scancode, modifiers);
    if (modifiers & KMOD_CTRL) frames.input.key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, false, KMOD_NONE);
    frames.settle();
}

class AppSelectionTest : public ::testing::Test {
protected:
    AppFrames frames;

    canvas::CanvasState& canvas() { return frames.app->canvas_state(); }
    std::int64_t count(const std::string& sql) { return frames.library.scalar(sql); }

    void right_click(float x, float y) {
        frames.move_to(x, y);
        frames.input.button(SDL_BUTTON_RIGHT, true, static_cast<int>(x), static_cast<int>(y));
        frames.input.button(SDL_BUTTON_RIGHT, false, static_cast<int>(x), static_cast<int>(y));
        frames.settle();
    }

    // The centre of the menu's row at this 0-based position, from the menu's drawn window.
    canvas::geometry::Point menu_row(int row) {
        const auto menu = frames.window_rect("##context-menu");
        if (!menu) throw std::runtime_error("the menu is not drawn");
        return {menu->min.x + 60, menu->min.y + kMenuMargin + 14 + kRowStep * static_cast<float>(row)};
    }
    void click_menu_row(int row) {
        const auto at = menu_row(row);
        frames.click(at.x, at.y);
    }
};

// ---- The shortcut table ----

TEST_F(AppSelectionTest, EachChordRunsItsRowUnderTheFramesGates) {
    struct Case {
        const char* label;
        SDL_Keycode key;
        SDL_Scancode scancode;
        Uint16 modifiers;
        std::size_t images_selected;
        bool board_dialog = false;
        std::function<void(AppFrames&)> focus;  // gives a text field the focus first
        std::string status;                     // "before" when nothing reports
        std::size_t images_after = 2;
        bool sidebar_after = false;
    };
    const Case cases[] = {
        {"Ctrl+D duplicates", SDLK_d, SDL_SCANCODE_D, KMOD_LCTRL, 1, false, {}, "Duplicated 1 item", 3},
        {"Ctrl+D with nothing", SDLK_d, SDL_SCANCODE_D, KMOD_LCTRL, 0, false, {}, "before", 2},
        {"Ctrl+D under a dialog", SDLK_d, SDL_SCANCODE_D, KMOD_LCTRL, 1, true, {}, "Duplicated 1 item", 3},
        {"Ctrl+B under a dialog", SDLK_b, SDL_SCANCODE_B, KMOD_LCTRL, 0, true, {}, "before", 2, true},
        {"Ctrl+H with two", SDLK_h, SDL_SCANCODE_H, KMOD_LCTRL, 2, false, {}, "Arranged 2 images in a row"},
        {"Ctrl+P with one", SDLK_p, SDL_SCANCODE_P, KMOD_LCTRL, 1, false, {}, "before"},
        {"Ctrl+Shift+L with one", SDLK_l, SDL_SCANCODE_L, KMOD_LCTRL | KMOD_LSHIFT, 1, false, {},
         "Select 2 or more images to average their area"},
        {"Ctrl+Shift+L with two", SDLK_l, SDL_SCANCODE_L, KMOD_LCTRL | KMOD_LSHIFT, 2, false, {},
         "Averaged area across 2 images"},
        {"Ctrl+L with none", SDLK_l, SDL_SCANCODE_L, KMOD_LCTRL, 0, false, {}, "before"},
        {"Ctrl+L with one", SDLK_l, SDL_SCANCODE_L, KMOD_LCTRL, 1, false, {}, "Applied default average area to 1 image"},
        {"Space focuses", SDLK_SPACE, SDL_SCANCODE_SPACE, KMOD_NONE, 1, false, {}, "Focused selection"},
        {"Ctrl+Space does not", SDLK_SPACE, SDL_SCANCODE_SPACE, KMOD_LCTRL, 1, false, {}, "before"},
        {"Backspace deletes from the board", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_NONE, 1, false, {},
         "Deleted 1 image from board", 1},
        // Last: the box's editor keeps the keyboard.
        {"Ctrl+D in a focused text field", SDLK_d, SDL_SCANCODE_D, KMOD_LCTRL, 1, false,
         [](AppFrames& run) {
             run.app->canvas_state().document.annotations.push_back(
                 support::make_textbox(999, -400, -300, -300, -250));
             run.app->canvas_state().begin_textbox_edit(999);
             for (int i = 0; i < 4 && !ImGui::GetIO().WantTextInput; ++i) run.frame();
             ASSERT_TRUE(ImGui::GetIO().WantTextInput);
         },
         "before", 2},
    };
    // One program for all cases, brought back to rest after each: starting one per case costs most of the time.
    frames.start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        canvas().clear_selection();
        canvas().document.images.clear();
        const std::int64_t ids[] = {place_image(frames, 100, 100, -200, 0), place_image(frames, 300, 300, 200, 0)};
        for (std::size_t i = 0; i < c.images_selected; ++i) canvas().add_to_selection(ids[i]);
        if (c.board_dialog) frames.app->request_board_delete(1);
        if (c.focus) c.focus(frames);
        frames.move_to(600, 600);
        frames.app->set_status("before");
        chord(frames, c.key, c.scancode, c.modifiers);
        EXPECT_EQ(frames.status(), c.status);
        EXPECT_EQ(canvas().document.images.size(), c.images_after);
        EXPECT_EQ(frames.app->sidebar_open(), c.sidebar_after);

        frames.app->cancel_board_delete();
        if (frames.app->sidebar_open()) chord(frames, SDLK_b, SDL_SCANCODE_B, KMOD_LCTRL);
        ASSERT_FALSE(frames.app->sidebar_open());
    }
}

TEST_F(AppSelectionTest, OneRowRunsPerFrameAndAHeldChordRunsOnce) {
    frames.start();
    const auto image = place_image(frames, 100, 100, 0, 0);
    canvas().add_to_selection(image);
    // Ctrl+B and Ctrl+D in one frame: the duplicate row comes first in the table, so the sidebar stays shut.
    frames.input.key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
    frames.input.key(SDLK_b, SDL_SCANCODE_B, true, KMOD_LCTRL);
    frames.input.key(SDLK_d, SDL_SCANCODE_D, true, KMOD_LCTRL);
    frames.input.key(SDLK_b, SDL_SCANCODE_B, false, KMOD_LCTRL);
    frames.input.key(SDLK_d, SDL_SCANCODE_D, false, KMOD_LCTRL);
    frames.settle();
    EXPECT_EQ(frames.status(), "Duplicated 1 item");
    EXPECT_FALSE(frames.app->sidebar_open());
    EXPECT_EQ(canvas().document.images.size(), 2u);

    // Ctrl+D held: the keyboard's repeats run nothing more.
    frames.input.key(SDLK_d, SDL_SCANCODE_D, true, KMOD_LCTRL);
    frames.frame();
    for (int i = 0; i < 6; ++i) {
        frames.input.key(SDLK_d, SDL_SCANCODE_D, true, KMOD_LCTRL, true);
        frames.frame();
    }
    frames.input.key(SDLK_d, SDL_SCANCODE_D, false, KMOD_LCTRL);
    frames.input.key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, false, KMOD_NONE);
    frames.settle();
    EXPECT_EQ(canvas().document.images.size(), 3u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM board_items WHERE archived = 0"), 3);
}

TEST_F(AppSelectionTest, CtrlASelectsEverythingAndTheSameFramesRowsAreIgnored) {
    const auto line = frames.library.add_annotation(1);
    frames.start();
    place_image(frames, 100, 100, 0, 0);
    frames.input.key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
    frames.input.key(SDLK_a, SDL_SCANCODE_A, true, KMOD_LCTRL);
    frames.input.key(SDLK_b, SDL_SCANCODE_B, true, KMOD_LCTRL);
    frames.input.key(SDLK_a, SDL_SCANCODE_A, false, KMOD_LCTRL);
    frames.input.key(SDLK_b, SDL_SCANCODE_B, false, KMOD_LCTRL);
    frames.input.key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, false, KMOD_NONE);
    frames.settle();
    EXPECT_EQ(canvas().document.selected_item_ids.size(), 1u);
    EXPECT_EQ(canvas().document.selected_annotation_ids, std::vector<std::int64_t>{line});
    EXPECT_FALSE(frames.app->sidebar_open());
}

// ---- The context menu ----

TEST_F(AppSelectionTest, ARightClickOpensTheMenuAtThePointerAndARowRunsOnceAndCloses) {
    frames.start();
    const auto image = place_image(frames, 200, 200, 0, 0);
    right_click(kOriginX + 10, kOriginY + 10);
    ASSERT_TRUE(frames.app->context_menu_anchor());
    EXPECT_FLOAT_EQ(frames.app->context_menu_anchor()->x, kOriginX + 10);
    EXPECT_FLOAT_EQ(frames.app->context_menu_anchor()->y, kOriginY + 10);
    EXPECT_EQ(canvas().document.selected_item_ids, std::vector<std::int64_t>{image}) << "the image under it";
    const auto menu = frames.window_rect("##context-menu");
    ASSERT_TRUE(menu);
    EXPECT_FLOAT_EQ(menu->min.x, kOriginX + 10);
    EXPECT_GE(menu->width(), 250);

    click_menu_row(2);  // "Duplicate"
    EXPECT_EQ(frames.status(), "Duplicated 1 item");
    EXPECT_FALSE(frames.app->context_menu_anchor());
    EXPECT_EQ(canvas().document.images.size(), 2u);
    frames.settle();
    EXPECT_EQ(canvas().document.images.size(), 2u) << "ran once";
}

TEST_F(AppSelectionTest, EscapeAClickOutsideAndADisabledRowLeaveEverythingAlone) {
    frames.start();
    place_image(frames, 200, 200, 0, 0);
    frames.app->set_status("before");
    right_click(100, 100);  // empty canvas: nothing selected
    ASSERT_TRUE(frames.app->context_menu_anchor());
    EXPECT_TRUE(canvas().document.selected_item_ids.empty());
    click_menu_row(2);  // "Duplicate", disabled: the menu stays
    EXPECT_TRUE(frames.app->context_menu_anchor());
    frames.tap(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(frames.app->context_menu_anchor());

    right_click(kOriginX, kOriginY);
    ASSERT_TRUE(frames.app->context_menu_anchor());
    frames.click(900, 50);
    EXPECT_FALSE(frames.app->context_menu_anchor());
    EXPECT_EQ(frames.status(), "before");
    EXPECT_EQ(canvas().document.images.size(), 1u);
    EXPECT_EQ(canvas().document.selected_item_ids.size(), 1u) << "the closing click reached no canvas";
}

// Opened 5 points from the bottom-left corner, the menu moves up to fit and its last row lies over the chip that
// reopens the sidebar: the menu is drawn above the chip and takes the click on the row's left part.
TEST_F(AppSelectionTest, TheMenuInTheBottomLeftCornerCoversTheChipAndTakesItsClicks) {
    frames.start();
    ASSERT_FALSE(frames.app->sidebar_open()) << "the chip is shown";
    const auto image = place_image(frames, 100, 100, 5 - kOriginX, 635 - kOriginY);
    right_click(5, 635);
    ASSERT_EQ(canvas().document.selected_item_ids, std::vector<std::int64_t>{image});
    frames.frame();
    const auto last_row = menu_row(7);  // "Remove from Library..."
    const canvas::geometry::Point at{frames.window_rect("##context-menu")->min.x + 30, last_row.y};
    const auto chip = frames.window_rect("##sidebar-reopen-chip");
    ASSERT_TRUE(chip);
    ASSERT_TRUE(chip->contains(at)) << "the row's left part lies over the chip";

    frames.click(at.x, at.y);
    ASSERT_TRUE(frames.app->pending_asset_removal()) << "the row ran";
    EXPECT_FALSE(frames.app->context_menu_anchor());
    EXPECT_FALSE(frames.app->sidebar_open()) << "the chip took no click";
}

TEST_F(AppSelectionTest, PasteFromTheMenuLandsAtTheAnchor) {
    const auto line = frames.library.add_annotation(1);  // from its stored points; copied as it stands
    frames.start();
    canvas().document.selected_annotation_ids = {line};
    const auto copied = active_board_commands::copy_selection_to_json(canvas()).value();
    ASSERT_TRUE(copied);
    frames.clipboard().text = copied->json;
    canvas().clear_selection();
    right_click(800, 500);
    click_menu_row(1);  // "Paste"
    EXPECT_EQ(frames.status(), "Pasted 1 item");
    ASSERT_EQ(canvas().document.annotations.size(), 2u);
    const auto& pasted = canvas().document.annotations.back();
    EXPECT_FLOAT_EQ((pasted.start_x + pasted.end_x) / 2, 800 - kOriginX);
    EXPECT_FLOAT_EQ((pasted.start_y + pasted.end_y) / 2, 500 - kOriginY);
}

// ---- Removal from the library ----

TEST_F(AppSelectionTest, RemovalAsksThenArchivesTheAssetsOnEveryBoardAndKeepsTheOriginals) {
    const auto other_board = frames.library.add_board("Other");
    frames.start();
    const auto shared = frames.library.add_asset(200, 200);
    const auto original = frames.library.root() / "originals" / "asset-1.png";
    support::write_file(original, "png bytes");
    const auto here = place_asset(frames, shared, 200, 200, 0, 0);
    place_asset(frames, shared, 200, 200, 300, 0);  // the same asset twice on this board
    place_asset(frames, shared, 200, 200, 0, 0, other_board);
    const auto kept = place_image(frames, 100, 100, -300, 0);

    right_click(kOriginX, kOriginY);
    ASSERT_EQ(canvas().document.selected_item_ids, std::vector<std::int64_t>{here});
    click_menu_row(7);  // "Remove from Library..."
    ASSERT_TRUE(frames.app->pending_asset_removal());
    EXPECT_EQ(*frames.app->pending_asset_removal(), std::vector<std::int64_t>{shared});
    frames.frame();
    auto dialog = frames.window_rect("Remove asset from Library?");
    ASSERT_TRUE(dialog);

    // "Cancel" sits at the bottom-left of the body: window padding 12, body margin 12. Escape does as it does.
    frames.app->set_status("before");
    frames.click(dialog->min.x + 34, dialog->max.y - 34);
    EXPECT_FALSE(frames.app->pending_asset_removal());
    EXPECT_EQ(frames.status(), "before");
    EXPECT_EQ(canvas().document.images.size(), 3u);
    right_click(kOriginX, kOriginY);
    click_menu_row(7);
    ASSERT_TRUE(frames.app->pending_asset_removal());
    frames.tap(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(frames.app->pending_asset_removal()) << "Escape cancels";
    frames.frame();
    EXPECT_FALSE(frames.window_rect("Remove asset from Library?")) << "the dialog went away";
    EXPECT_EQ(frames.status(), "before");
    EXPECT_EQ(canvas().document.images.size(), 3u);

    canvas().document.selected_item_ids = {here, kept};
    right_click(kOriginX, kOriginY);
    click_menu_row(7);
    frames.frame();
    dialog = frames.window_rect("Remove assets from Library?");
    ASSERT_TRUE(dialog) << "two assets";
    // "Remove from Library" follows "Cancel" and a 12-point gap.
    frames.click(dialog->min.x + 140, dialog->max.y - 34);
    EXPECT_FALSE(frames.app->pending_asset_removal());
    EXPECT_EQ(frames.status(), "Removed 2 library assets");
    EXPECT_TRUE(canvas().document.images.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM assets WHERE archived = 0"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM board_items WHERE archived = 0"), 0) << "both boards";
    EXPECT_TRUE(std::filesystem::exists(original));
}

}  // namespace
