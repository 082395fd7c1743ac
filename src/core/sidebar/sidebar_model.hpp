// What the sidebar reports to the frame loop, and the sidebar's pure rules: panel, shield and canvas rectangles,
// board names, count texts, shortcut texts and their display form. No ImGui here, so all of it is testable bare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "canvas/geometry.hpp"
#include "data/board_item.hpp"

namespace sidebar {

enum class SidebarTab { Boards = 0, Settings = 1 };

// What the user asked for in one frame; the frame loop carries it out.
struct CreateBoard {
    bool operator==(const CreateBoard&) const = default;
};
struct SwitchBoard {
    std::int64_t board_id = 0;
    bool operator==(const SwitchBoard&) const = default;
};
struct RenameBoard {
    std::int64_t board_id = 0;
    std::string name;  // exactly as typed; the library trims it
    bool operator==(const RenameBoard&) const = default;
};
struct DeleteBoard {
    std::int64_t board_id = 0;
    bool operator==(const DeleteBoard&) const = default;
};
using SidebarAction = std::variant<CreateBoard, SwitchBoard, RenameBoard, DeleteBoard>;

struct SidebarResponse {
    std::optional<SidebarAction> action;              // at most one per frame, the last one produced
    std::optional<canvas::geometry::Rect> panel_rect;  // present exactly when the panel was shown
    bool settings_changed = false;
    // A rename field waits for the keyboard focus ImGui hands over a frame later: the next frame must come
    // without waiting for input, or the field would sit without its caret and the first key typed would be lost.
    bool awaiting_focus = false;
};

// One board row's result, before the list attaches the row's board id.
struct BoardRowSwitch {
    bool operator==(const BoardRowSwitch&) const = default;
};
struct BoardRowRename {
    std::string name;
    bool operator==(const BoardRowRename&) const = default;
};
struct BoardRowDelete {
    bool operator==(const BoardRowDelete&) const = default;
};
using BoardRowAction = std::variant<BoardRowSwitch, BoardRowRename, BoardRowDelete>;

SidebarAction to_sidebar_action(const BoardRowAction& row_action, std::int64_t board_id);

// Shell geometry, in points.
inline constexpr float kPanelWidth = 268;
inline constexpr float kPanelTopInset = 40;
inline constexpr float kPanelBottomInset = 16;

// The panel along the left edge of the content rectangle; a content rectangle too short for the insets gives a
// panel of height 0.
canvas::geometry::Rect panel_rect(const canvas::geometry::Rect& content);
// Where the input shield goes: the panel, unless it has no area.
std::optional<canvas::geometry::Rect> shield_rect(const canvas::geometry::Rect& panel);
// The part of the content rectangle the canvas owns: narrowed by the panel's width while the sidebar is open.
canvas::geometry::Rect canvas_rect(const canvas::geometry::Rect& content, bool sidebar_open);

// The name cut to `max_chars` Unicode scalar values, the last three being "..." when it had to be cut.
std::string truncate_board_name(std::string_view name, std::size_t max_chars);
inline constexpr std::size_t kChipNameMaxChars = 28;

// The first "Board {n}", n from 2, that no live board is named exactly (archived boards free their names).
std::string next_free_board_name(std::span<const data::board_item::Board> boards);

// "1 image", else "{n} images".
std::string board_count_text(std::int64_t item_count);

// The key text that switches to the board at this 1-based position of the list: the command modifier with the
// digits 1 to 9, then 0 for the tenth; none from the eleventh on.
std::optional<std::string> board_row_shortcut_text(std::size_t position);

// The display form of a key text: "C + Drag" as written, "Ctrl+1" as "Ctrl 1", "⇧⌘L" as "⇧ ⌘ L".
std::string display_shortcut_label(std::string_view key_text);

// Key texts of this platform. macOS names the command key "Cmd" and shows the sign; elsewhere it is Ctrl.
#if defined(__APPLE__)
inline constexpr std::string_view kCommandKeyName = "Cmd";
inline constexpr std::string_view kToggleSidebarKeyText = "\u2318B";
#else
inline constexpr std::string_view kCommandKeyName = "Ctrl";
inline constexpr std::string_view kToggleSidebarKeyText = "Ctrl+B";
#endif

// The name of the board with that id in the list, else "My Board".
std::string active_board_name(std::span<const data::board_item::BoardSummary> boards, std::int64_t active_board_id);
// The chip that reopens a hidden sidebar: the active board's name cut to 28 characters, two spaces, and the
// display form of the toggle key.
std::string reopen_chip_text(std::span<const data::board_item::BoardSummary> boards, std::int64_t active_board_id);

}  // namespace sidebar
