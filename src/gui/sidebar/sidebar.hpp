// The sidebar panel drawn with ImGui: its tab strip, the boards list, the settings tab, the small shared widgets,
// and the two pieces the frame loop places around it (the chip that reopens a hidden sidebar, the input shield).
// Main thread only; clicks and double clicks come from the frame's input, release-based like ImGui's buttons.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "canvas/geometry.hpp"
#include "data/board_item.hpp"
#include "app/shortcuts.hpp"
#include "data/session.hpp"
#include "sidebar/sidebar_model.hpp"

namespace portlatch {
struct FrameInput;
}

namespace canvas {
class CanvasState;
}

namespace sidebar {

// One frame of the panel over `content_rect` (the whole window, in points). With `visible` false nothing is drawn
// and the response is empty. With `interactive` false (a confirmation dialog is pending) everything is drawn but
// nothing reacts. `boards` is the list read from the library this frame, in ascending id.
SidebarResponse show_sidebar(const portlatch::FrameInput& input, const canvas::geometry::Rect& content_rect,
                             bool visible, bool interactive, SidebarTab& tab,
                             data::session::WorkspaceSettings& settings, canvas::CanvasState& canvas,
                             std::span<const data::board_item::BoardSummary> boards, std::int64_t active_board_id);

// The chip over the bottom-left corner while the sidebar is hidden. Returns true when it was clicked; the
// caller then flips the sidebar's visibility.
bool show_reopen_chip(const portlatch::FrameInput& input, const canvas::geometry::Rect& content_rect,
                      std::span<const data::board_item::BoardSummary> boards, std::int64_t active_board_id);

// Where the chip stands for that text: its bottom-left corner 16 points in from the content's, its size the
// text's in the small style plus its padding.
canvas::geometry::Rect reopen_chip_rect(const canvas::geometry::Rect& content_rect,
                                        std::span<const data::board_item::BoardSummary> boards,
                                        std::int64_t active_board_id);

// Takes the pointer over the panel rectangle so that the canvas drawn after it does not react there. Places
// nothing for a rectangle without area.
void show_input_shield(const canvas::geometry::Rect& panel_rect);

// True while a rename started by a double click still waits for the keyboard focus.
bool rename_awaits_focus();

// The widgets below draw into the current ImGui window at its cursor.

// What a widget of the sidebar reports for this frame.
struct WidgetResponse {
    bool clicked = false;
    bool hovered = false;
    bool changed = false;
};

void paint_sidebar_tabs(SidebarTab& tab);
std::optional<SidebarAction> paint_sidebar_boards(const portlatch::FrameInput& input,
                                                  std::span<const data::board_item::BoardSummary> boards,
                                                  std::int64_t active_board_id);
bool paint_sidebar_options(data::session::WorkspaceSettings& settings, canvas::CanvasState& canvas);
void paint_sidebar_subcard(data::session::WorkspaceSettings& settings, canvas::CanvasState& canvas, bool& changed);
void paint_sidebar_section_header(std::string_view title);
WidgetResponse paint_inline_choice_response(std::string_view label, bool selected);
WidgetResponse paint_switch(bool& value);

// The settings rows; true when a row changed its value this frame. A stored value outside a row's range is
// brought into it when the row is drawn, which counts as a change.
bool paint_settings_section(data::session::WorkspaceSettings& settings, canvas::CanvasState& canvas);
// The three background chips; true only when the mode at the end differs from the one at the start.
bool paint_background_mode_control(canvas::CanvasState& canvas);

// The shortcut help: two groups cut from the keyboard's shortcut table, each row a label and a key pill.
void paint_supported_shortcuts_section();
void paint_shortcut_group(std::string_view title, std::span<const app::ShortcutEntry> rows);
void paint_shortcut_pill(std::string_view key_text);
// The table's rows each group shows, in table order.
std::span<const app::ShortcutEntry> core_action_shortcuts();
std::span<const app::ShortcutEntry> layout_history_shortcuts();

std::optional<BoardRowAction> paint_board_row(const portlatch::FrameInput& input, std::int64_t board_id,
                                              std::string_view name, std::string_view count_text, bool is_active,
                                              const std::optional<std::string>& shortcut_text);
bool paint_create_board_button();

}  // namespace sidebar
