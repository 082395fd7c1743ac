// The selection commands that go through the board commands (duplicate, delete from the board, front and back),
// the context menu's rows and the removal of assets from the library, each reporting on the status line.
#include <utility>

#include "app/app.hpp"

namespace app {

void MoodQuiltApp::delete_selected_items_from_board() {
    auto context = board_command_context(true);
    auto deleted = active_board_commands::delete_selected_from_board(context);
    if (!deleted) {
        status_ = deleted.error();
    } else if (*deleted) {
        status_ = **deleted;
    }
}

void MoodQuiltApp::duplicate_selection_with_gap() {
    auto context = board_command_context(true);
    auto duplicated = active_board_commands::duplicate_selection(context);
    if (!duplicated) return;  // nothing to duplicate
    if (!*duplicated) {
        status_ = duplicated->error();
        return;
    }
    status_ = (*duplicated)->message;
    if ((*duplicated)->needs_reload) enqueue_existing_items();
}

void MoodQuiltApp::move_selected_canvas_items_to_front() {
    auto context = board_command_context(true);
    if (auto moved = active_board_commands::move_selected_to_front(context); !moved) status_ = moved.error();
}

void MoodQuiltApp::move_selected_canvas_items_to_back() {
    auto context = board_command_context(true);
    if (auto moved = active_board_commands::move_selected_to_back(context); !moved) status_ = moved.error();
}

std::vector<ContextMenuItem> MoodQuiltApp::context_menu_items() const {
    return app::context_menu_items(selection_counts(), true);
}

void MoodQuiltApp::cancel_asset_removal() { pending_asset_removal_.reset(); }

void MoodQuiltApp::confirm_asset_removal() {
    auto pending = std::exchange(pending_asset_removal_, std::nullopt);
    if (!pending) return;
    if (!library_) {
        status_ = "Storage unavailable";
        return;
    }
    if (auto archived = library_->archive_assets(*pending); !archived) {
        status_ = archived.error();
        return;
    }
    canvas_.remove_assets(*pending);
    status_ = removal_status(pending->size());
}

}  // namespace app
