// The panels of the frame: the input shield, the sidebar and the actions it reports, the click that closes it,
// the two confirmation dialogs (Escape cancels them; they and the menu stay in front), the chip that reopens a
// hidden sidebar, and the status line beside it.
#include <imgui.h>

#include <optional>
#include <type_traits>
#include <variant>

#include "app/app.hpp"
#include "app/app_dialogs.hpp"
#include "app/status_line.hpp"
#include "sidebar/sidebar.hpp"
#include "ui_kit.hpp"

namespace app {

void MoodQuiltApp::input_shield_step(const FrameState& frame) {
    if (!frame.sidebar_shown || frame.gates.dialog_pending) return;
    sidebar::show_input_shield(sidebar::panel_rect(frame.window_rect));
}

void MoodQuiltApp::show_sidebar_step(FrameState& frame) {
    const bool interactive = !dialog_pending();
    frame.sidebar = sidebar::show_sidebar(frame.shell.input, frame.window_rect, frame.sidebar_shown, interactive,
                                          sidebar_tab_, settings_, canvas_, board_list_.boards(), active_board_id_);
    if (frame.sidebar.awaiting_focus) frame.shell.viewport.request_repaint();
}

void MoodQuiltApp::apply_sidebar_action(const FrameState& frame) {
    if (!frame.sidebar.action || dialog_pending()) return;
    std::visit(
        [this](const auto& action) {
            using Action = std::decay_t<decltype(action)>;
            if constexpr (std::is_same_v<Action, sidebar::CreateBoard>) {
                create_and_switch_board(true);
            } else if constexpr (std::is_same_v<Action, sidebar::SwitchBoard>) {
                switch_to_board(action.board_id);
            } else if constexpr (std::is_same_v<Action, sidebar::RenameBoard>) {
                rename_board(action.board_id, action.name);
            } else {
                request_board_delete(action.board_id);
            }
        },
        *frame.sidebar.action);
}

void MoodQuiltApp::close_sidebar_on_outside_click(FrameState& frame) {
    frame.dialog_pending_at_outside_click = dialog_pending();
    if (frame.dialog_pending_at_outside_click || !frame.sidebar_shown) return;
    const auto panel = frame.sidebar.panel_rect ? *frame.sidebar.panel_rect : sidebar::panel_rect(frame.window_rect);
    const auto& input = frame.shell.input;
    if (!input.any_click()) return;
    const auto at = input.interaction_position();
    if (at && !panel.contains({at->x, at->y})) sidebar_open_ = false;
}

void MoodQuiltApp::apply_settings_change(const FrameState& frame) {
    if (!frame.sidebar.settings_changed) return;
    sidebar_open_ = true;
    search_->sync_service(settings_.semantic_search_enabled, library(), &canvas_);
    save_user_session();
}

namespace {

// Escape cancels a dialog as its "Cancel" does.
DialogChoice cancelled_by_escape(DialogChoice choice, bool escape) {
    return escape && choice == DialogChoice::None ? DialogChoice::Cancel : choice;
}

}  // namespace

// Escape goes to the dialog in front: the removal dialog, drawn over the delete dialog when both are pending.
void MoodQuiltApp::show_dialogs(const FrameState& frame) {
    const bool escape = frame.shell.input.escape_pressed();
    if (pending_board_delete_) {
        const bool in_front = !pending_asset_removal_;
        switch (cancelled_by_escape(show_delete_board_dialog(pending_board_delete_->name), escape && in_front)) {
            case DialogChoice::Cancel: cancel_board_delete(); break;
            case DialogChoice::Confirm: confirm_board_delete(); break;
            case DialogChoice::None: break;
        }
    }
    if (pending_asset_removal_) show_removal_dialog(escape);
}

void MoodQuiltApp::show_removal_dialog(bool escape) {
    switch (cancelled_by_escape(show_remove_assets_dialog(removal_dialog_title(pending_asset_removal_->size())),
                                escape)) {
        case DialogChoice::Cancel: cancel_asset_removal(); break;
        case DialogChoice::Confirm: confirm_asset_removal(); break;
        case DialogChoice::None: break;
    }
}

// The menu and the dialogs cover every panel and chip, those drawn after them in the frame too (the reopen chip,
// the search overlay), and so take the clicks inside them; the removal dialog lies over the delete dialog.
void MoodQuiltApp::keep_menu_and_dialogs_in_front() {
    ui_kit::bring_to_front(kContextMenuWindow);
    ui_kit::bring_to_front(kDeleteBoardDialogTitle);
    if (pending_asset_removal_) {
        ui_kit::bring_to_front(removal_dialog_title(pending_asset_removal_->size()).c_str());
    }
}

void MoodQuiltApp::show_reopen_chip_step(FrameState& frame) {
    if (frame.sidebar_shown) return;
    frame.reopen_chip_shown = true;
    if (sidebar::show_reopen_chip(frame.shell.input, frame.window_rect, board_list_.boards(), active_board_id_)) {
        sidebar_open_ = !sidebar_open_;
    }
}

// Late in the frame, so that it shows what this frame's steps reported. Drawn into the canvas host's window, which
// stays at the back: the sidebar, the chip and the dialogs cover the line, never the other way round.
void MoodQuiltApp::show_status_line_step(const FrameState& frame) {
    const auto canvas_area = sidebar::canvas_rect(frame.window_rect, frame.sidebar_shown);
    std::optional<float> chip_right;
    if (frame.reopen_chip_shown) {
        chip_right = sidebar::reopen_chip_rect(frame.window_rect, board_list_.boards(), active_board_id_).max.x;
    }
    status_line_rect_ = status_line_area(canvas_area, chip_right);
    ImGui::Begin(kCanvasHostWindow);  // appends to the window drawn in the canvas step
    shown_status_line_ = draw_status_line(status_, status_line_rect_);
    ImGui::End();
}

}  // namespace app
