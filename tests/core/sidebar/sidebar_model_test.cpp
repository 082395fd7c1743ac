// The sidebar's pure rules: panel geometry, board names, count and shortcut texts and their display form.
#include "sidebar/sidebar_model.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using canvas::geometry::Rect;
using data::board_item::Board;
using data::board_item::BoardSummary;

// Rect lists its min corner, then its max corner. The expected numbers fix a panel width of 268, a
// top inset of 40 and a bottom inset of 16, so a content height of 640 ends the panel at 624.
TEST(SidebarGeometry, PanelSitsOnTheLeftEdgeBetweenTheInsets) {
    const Rect content{{0, 0}, {960, 640}};
    EXPECT_EQ(sidebar::panel_rect(content), (Rect{{0, 40}, {268, 624}}));
    // shield_rect returns an optional, so this equality also requires that a shield exists.
    EXPECT_EQ(sidebar::shield_rect(sidebar::panel_rect(content)), sidebar::panel_rect(content));
    // With true the canvas gives up the panel's 268 on the left but keeps the full height, because
    // the insets apply to the panel alone.
    EXPECT_EQ(sidebar::canvas_rect(content, true), (Rect{{268, 0}, {960, 640}}));
    EXPECT_EQ(sidebar::canvas_rect(content, false), content);
    // A content rectangle that does not start at the origin moves the panel with it.
    EXPECT_EQ(sidebar::panel_rect(Rect{{10, 20}, {500, 300}}), (Rect{{10, 60}, {278, 284}}));
}

// The two insets together take 40 + 16 = 56. At height 55 the bottom edge would fall at 39, above
// the top edge at 40, so the height is held at zero and the top stays at 40.
TEST(SidebarGeometry, AWindowTooShortGivesAPanelOfHeightZeroAndNoShield) {
    for (float height : {56.0f, 55.0f, 10.0f, 0.0f}) {
        const Rect panel = sidebar::panel_rect(Rect{{0, 0}, {960, height}});
        EXPECT_EQ(panel.height(), 0) << height;
        EXPECT_EQ(panel.min.y, 40) << height;
        EXPECT_FALSE(sidebar::shield_rect(panel).has_value()) << height;
    }
    // One unit above the limit leaves a panel of height 1, which is enough for a shield.
    EXPECT_TRUE(sidebar::shield_rect(sidebar::panel_rect(Rect{{0, 0}, {960, 57}})).has_value());
}

// The limit covers the whole result, dots included: 29 letters with a limit of 28 keep 25 and add
// three dots. Counting bytes instead would shorten accented or Japanese names too early and could
// cut a character in half.
TEST(SidebarNames, TruncateCountsUnicodeScalarValues) {
    struct Case {
        std::string name;
        std::size_t max;
        std::string expected;
    };
    // A name that fits is returned unchanged, even at exactly the limit. A limit below three still
    // yields the full "...", so the result can then be longer than the limit.
    const std::vector<Case> cases = {
        {"Short", 28, "Short"},
        {std::string(28, 'a'), 28, std::string(28, 'a')},
        {std::string(29, 'a'), 28, std::string(25, 'a') + "..."},
        {"Ünïcødé boards", 10, "Ünïcødé..."},          // 7 two-byte-or-one characters kept whole
        {"日本語のボード名です", 5, "日本..."},
        {"abcdef", 3, "..."},
        {"abcdef", 0, "..."},
        {"abc", 3, "abc"},
        {"", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(sidebar::truncate_board_name(c.name, c.max), c.expected) << c.name;
}

// The search fills gaps rather than counting on from the highest number: with "Board 2" and "Board
// 4" taken, the answer is "Board 3". It starts at 2 even when the list is empty.
TEST(SidebarNames, NextFreeNameIsTheFirstUnusedNumberFromTwo) {
    struct Case {
        std::vector<Board> boards;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{}, "Board 2"},
        {{{1, "My Board", false}}, "Board 2"},
        {{{1, "Board 2", false}, {2, "Board 4", false}}, "Board 3"},
        {{{1, "Board 2", false}, {2, "Board 3", false}}, "Board 4"},
        {{{1, "Board 2", true}}, "Board 2"},               // archived names are free again
        {{{1, "board 2", false}}, "Board 2"},              // exact, case-sensitive comparison
        {{{1, "Board 2 ", false}, {2, " Board 2", false}}, "Board 2"},
        {{{1, "Board 1", false}}, "Board 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(sidebar::next_free_board_name(c.boards), c.expected);
}

TEST(SidebarTexts, CountTextAgreesInNumber) {
    EXPECT_EQ(sidebar::board_count_text(0), "0 images");
    EXPECT_EQ(sidebar::board_count_text(1), "1 image");
    EXPECT_EQ(sidebar::board_count_text(2), "2 images");
    EXPECT_EQ(sidebar::board_count_text(1234), "1234 images");
}

TEST(SidebarTexts, RowShortcutsCoverTheFirstTenBoards) {
    EXPECT_FALSE(sidebar::board_row_shortcut_text(0).has_value());
    // Positions count from 1, so position and digit agree up to 9. The tenth board takes the 0
    // key, and position 0 or anything past 10 has no shortcut.
    for (std::size_t i = 1; i <= 9; ++i) {
        EXPECT_EQ(sidebar::board_row_shortcut_text(i), std::string(sidebar::kCommandKeyName) + "+" + std::to_string(i));
    }
    EXPECT_EQ(sidebar::board_row_shortcut_text(10), std::string(sidebar::kCommandKeyName) + "+0");
    EXPECT_FALSE(sidebar::board_row_shortcut_text(11).has_value());
    EXPECT_FALSE(sidebar::board_row_shortcut_text(100).has_value());
#if !defined(__APPLE__)
    // The loop builds its expectation from kCommandKeyName and would accept any value of it; these
    // literals pin the actual text.
    EXPECT_EQ(sidebar::board_row_shortcut_text(1), "Ctrl+1");
    EXPECT_EQ(sidebar::kToggleSidebarKeyText, "Ctrl+B");
#endif
}

// Modifier symbols and plus-joined keys both become pieces separated by one space. A plus sign
// with spaces around it, as in "C + Drag", is left as it stands.
TEST(SidebarTexts, DisplayFormOfKeyTexts) {
    const std::pair<std::string, std::string> cases[] = {
        {"\u2318C", "\u2318 C"},
        {"\u21E7\u2318L", "\u21E7 \u2318 L"},
        {"\u2318B", "\u2318 B"},
        {"\u2303\u2325X", "\u2303 \u2325 X"},
        {"C + Drag", "C + Drag"},
        {"T + Click/Drag", "T + Click/Drag"},
        {"Ctrl+1", "Ctrl 1"},
        {"Cmd+0", "Cmd 0"},
        {"Ctrl+Shift+L", "Ctrl Shift L"},
        {"Ctrl++B+", "Ctrl B"},  // doubled and trailing plus signs leave no empty piece
        {"+", ""},
        {"Space", "Space"},
        {"Backspace", "Backspace"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(sidebar::display_shortcut_label(text), expected) << text;
}

// The name is shortened to 28 characters, so the long one keeps 25 and gets three dots, followed
// by two spaces and the key. An id not in the list, or an empty list, falls back to "My Board".
TEST(SidebarTexts, ReopenChipShowsTheActiveBoardAndTheToggleKey) {
    const std::vector<BoardSummary> boards = {{1, "Moodboard", false, 3},
                                              {2, "A board with a rather long name indeed", false, 0}};
    const std::string key = sidebar::display_shortcut_label(sidebar::kToggleSidebarKeyText);
    EXPECT_EQ(sidebar::reopen_chip_text(boards, 1), "Moodboard  " + key);
    EXPECT_EQ(sidebar::reopen_chip_text(boards, 2), "A board with a rather lon...  " + key);
    EXPECT_EQ(sidebar::reopen_chip_text(boards, 7), "My Board  " + key);
    EXPECT_EQ(sidebar::reopen_chip_text({}, 1), "My Board  " + key);
#if !defined(__APPLE__)
    EXPECT_EQ(key, "Ctrl B");
#endif
}

// A row's result holds no board id, so the caller supplies it here. The new name passes through
// with its blanks; trimming is left to the library's rename_board.
TEST(SidebarActions, RowResultsCarryTheRowsBoardId) {
    EXPECT_EQ(sidebar::to_sidebar_action(sidebar::BoardRowSwitch{}, 4), sidebar::SidebarAction(sidebar::SwitchBoard{4}));
    EXPECT_EQ(sidebar::to_sidebar_action(sidebar::BoardRowRename{" x "}, 5),
              sidebar::SidebarAction(sidebar::RenameBoard{5, " x "}));
    EXPECT_EQ(sidebar::to_sidebar_action(sidebar::BoardRowDelete{}, 6), sidebar::SidebarAction(sidebar::DeleteBoard{6}));
}

}  // namespace
