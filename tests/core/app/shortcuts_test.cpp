// The shortcut table's rows and the scan that picks one command a frame, with each row's condition.
#include "app/shortcuts.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using app::KeyPress;
using app::SelectionCounts;
using app::ShortcutAction;
namespace keys = app::keys;

TEST(Shortcuts, TheTableHoldsEveryRowInItsOrderWithTheLinuxTexts) {
    // Fatal on a mismatch, since the fixed indexes 8 and 17 below rely on the size. Adding or
    // moving a row means updating this count and those indexes.
    ASSERT_EQ(app::SHORTCUTS.size(), 19u);
    EXPECT_EQ(app::SHORTCUTS.front().label, "Copy selection");
    EXPECT_EQ(app::SHORTCUTS[8].label, "Delete selection");
    // The same row has a different key text per platform, so the Linux text and the Mac text are
    // checked separately.
    EXPECT_EQ(app::shortcut_text(app::SHORTCUTS[8]), "Delete");
    EXPECT_EQ(app::SHORTCUTS[8].mac_text, "Backspace");
    EXPECT_EQ(app::shortcut_text(app::SHORTCUTS[17]), "Ctrl+Shift+L");
    EXPECT_EQ(app::SHORTCUTS[17].mac_text, "\u21E7\u2318L");
    EXPECT_EQ(app::SHORTCUTS.back().label, "Undo crop");
    // A row without an action is there to be listed, not run; the scan must pass it by, as the
    // Ctrl+Z case in the next test shows.
    EXPECT_EQ(app::SHORTCUTS.back().binding.action, ShortcutAction::None) << "the frame undoes crops itself";
}

TEST(Shortcuts, EachChordRunsItsRowUnderItsCondition) {
    // The first count is images and the second is text boxes, so a note alone satisfies rows that
    // need any selection but not those that need images.
    const SelectionCounts nothing{};
    const SelectionCounts one_image{1, 0};
    const SelectionCounts two_images{2, 0};
    const SelectionCounts one_note{0, 1};
    struct Case {
        const char* label;
        KeyPress press;
        SelectionCounts selection;
        // Empty when no command is to run, whether because no chord matched or because the row's
        // condition failed.
        std::optional<ShortcutAction> run;
        // Set in just one case: Ctrl+Shift+L with a single image. That refusal is reported apart
        // from `run`, while Ctrl+P with one image is refused without a flag.
        bool average_refused = false;
    };
    // KeyPress holds the key, then Ctrl, then Shift. Modifiers must match exactly for Space and D:
    // Ctrl+Shift+D does not duplicate. Backspace ignores them, so Ctrl+Shift+Backspace still
    // deletes. L is split by Shift: without it one image is enough, with it two are needed. The
    // sidebar toggle is the row that runs here with nothing selected.
    const Case cases[] = {
        {"Space focuses", {keys::Space, false, false}, one_note, ShortcutAction::FocusSelection},
        {"Ctrl+Space does not", {keys::Space, true, false}, one_note, std::nullopt},
        {"Shift+Space does not", {keys::Space, false, true}, one_note, std::nullopt},
        {"Backspace deletes", {keys::Backspace, false, false}, one_note, ShortcutAction::DeleteSelection},
        {"Ctrl+Backspace deletes", {keys::Backspace, true, true}, one_image, ShortcutAction::DeleteSelection},
        {"Delete deletes here", {keys::Delete, false, false}, one_image, ShortcutAction::DeleteSelection},
        {"Backspace with nothing", {keys::Backspace, false, false}, nothing, std::nullopt},
        {"Ctrl+D", {keys::D, true, false}, one_note, ShortcutAction::DuplicateSelection},
        {"D alone", {keys::D, false, false}, one_note, std::nullopt},
        {"Ctrl+Shift+D", {keys::D, true, true}, one_note, std::nullopt},
        {"Ctrl+.", {keys::Period, true, false}, one_image, ShortcutAction::MoveSelectionToFront},
        {"Ctrl+,", {keys::Comma, true, false}, one_image, ShortcutAction::MoveSelectionToBack},
        {"Ctrl+, with nothing", {keys::Comma, true, false}, nothing, std::nullopt},
        {"Ctrl+B with nothing", {keys::B, true, false}, nothing, ShortcutAction::ToggleSidebar},
        {"Ctrl+P", {keys::P, true, false}, two_images, ShortcutAction::CompactArrange},
        {"Ctrl+P with one", {keys::P, true, false}, one_image, std::nullopt},
        {"Ctrl+H", {keys::H, true, false}, two_images, ShortcutAction::RowArrange},
        {"Ctrl+J", {keys::J, true, false}, two_images, ShortcutAction::ColumnArrange},
        {"Ctrl+L", {keys::L, true, false}, one_image, ShortcutAction::DefaultAverageArea},
        {"Ctrl+L on a note only", {keys::L, true, false}, one_note, std::nullopt},
        {"Ctrl+Shift+L", {keys::L, true, true}, two_images, ShortcutAction::SelectionAverageArea},
        {"Ctrl+Shift+L with one", {keys::L, true, true}, one_image, std::nullopt, true},
        {"Ctrl+Z is not the table's", {keys::Z, true, false}, one_image, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // One press per case, so a result can only come from that chord and not from the order of
        // rows.
        const std::vector<KeyPress> presses{c.press};
        const auto decision = app::decide_shortcut(presses, c.selection);
        EXPECT_EQ(decision.run, c.run);
        EXPECT_EQ(decision.average_needs_two_images, c.average_refused);
    }
}

TEST(Shortcuts, AtMostOneRowRunsAndTheTableOrderDecides) {
    const SelectionCounts two_images{2, 0};
    // Ctrl+J (column) pressed before Ctrl+D (duplicate): the table's earlier row wins.
    const std::vector<KeyPress> both{{keys::J, true, false}, {keys::D, true, false}};
    // Two images satisfy both rows' conditions, so only their place in the table can decide
    // between them.
    EXPECT_EQ(app::decide_shortcut(both, two_images).run, ShortcutAction::DuplicateSelection);

    // An arrangement that finds too few images still ends the scan: the toggle after it does not run.
    const std::vector<KeyPress> arrange_then_toggle{{keys::B, true, false}, {keys::P, true, false}};
    EXPECT_EQ(app::decide_shortcut(arrange_then_toggle, SelectionCounts{1, 0}).run, ShortcutAction::ToggleSidebar)
        << "the toggle row comes first in the table";
    const std::vector<KeyPress> compact_then_row{{keys::P, true, false}, {keys::H, true, false}};
    // One image is too few for either arrangement, so neither pressed row may come back as the
    // command to run.
    EXPECT_EQ(app::decide_shortcut(compact_then_row, SelectionCounts{1, 0}).run, std::nullopt);

    // A row whose command finds nothing lets the scan go on to the next pressed row.
    const std::vector<KeyPress> focus_then_toggle{{keys::Space, false, false}, {keys::B, true, false}};
    // Focus needs a selection and there is none here, while the toggle has no such condition; a
    // scan that stopped at the first matching chord would return nothing.
    EXPECT_EQ(app::decide_shortcut(focus_then_toggle, SelectionCounts{}).run, ShortcutAction::ToggleSidebar);
}

}  // namespace
