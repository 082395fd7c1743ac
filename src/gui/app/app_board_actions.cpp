// Whole-board actions and the user session: the snapshot, its save and the commit, switching, creating the next
// free board, renaming, the delete dialog's buttons, and queuing the active board's items.
#include <utility>

#include "app/app.hpp"
#include "app/app_view.hpp"
#include "util/format.hpp"

namespace app {

// Builds the snapshot from live state. It fills the same fields that apply_session restores, so a
// field added to one needs adding to the other, or it falls back to its default after a restart.
data::session::UserSession MoodQuiltApp::current_user_session() const {
    data::session::UserSession session;
    session.camera_pan_x = canvas_.pan.x;
    session.camera_pan_y = canvas_.pan.y;
    session.camera_zoom = canvas_.zoom;
    session.canvas_background = canvas_.background;
    session.active_board_id = active_board_id_;
    session.workspace_settings = settings_;
    session.sidebar_open = sidebar_open_;
    // apply_session takes any text other than "boards" as the Settings tab, so this spelling has
    // to match there.
    session.sidebar_tab = sidebar_tab_ == sidebar::SidebarTab::Settings ? "settings" : "boards";
    session.recent_searches = search_->recent_searches;
    return session;
}

// Does nothing without a library. After a failed write last_saved_session keeps its old value, so
// the unsaved state still differs from it and a later commit can try again.
void MoodQuiltApp::save_user_session() {
    if (!library_) return;
    auto session = current_user_session();
    if (auto saved = library_->save_user_session(session); !saved) {
        status_ = saved.error();
        return;
    }
    persistence_.last_saved_session = std::move(session);
}

void MoodQuiltApp::persist_canvas_changes() {
    if (auto committed = persistence_.commit_canvas_changes(library(), canvas_, current_user_session()); !committed) {
        status_ = committed.error();
    }
}

void MoodQuiltApp::switch_to_board(std::int64_t board_id) {
    if (auto switched = board_switch::switch_to_board(*this, board_id); !switched) status_ = switched.error();
}

void MoodQuiltApp::create_and_switch_board(bool show_sidebar) {
    if (!library_) {
        status_ = "Storage unavailable";
        return;
    }
    auto boards = library_->list_boards();
    if (!boards) {
        status_ = boards.error();
        return;
    }
    auto created = library_->create_board(sidebar::next_free_board_name(*boards));
    if (!created) {
        status_ = created.error();
        return;
    }
    switch_to_board(created->id);  // a failure shows only until the status below replaces it
    if (show_sidebar) sidebar_open_ = true;
    status_ = util::format("Created {}", created->name);
}

void MoodQuiltApp::rename_board(std::int64_t board_id, const std::string& name) {
    if (!library_) {
        status_ = "Storage unavailable";
        return;
    }
    auto renamed = library_->rename_board(board_id, name);
    status_ = renamed ? std::string("Renamed board") : renamed.error();
}

// Deletes nothing itself: it only fills pending_board_delete_, which confirm_board_delete acts on.
// When the list can't be read, the dialog opens all the same under the fallback name, with the
// error in the status line.
void MoodQuiltApp::request_board_delete(std::int64_t board_id) {
    std::vector<data::board_item::BoardSummary> boards;
    if (library_) {
        if (auto listed = library_->list_board_summaries(); listed) {
            boards = std::move(*listed);
        } else {
            status_ = listed.error();
        }
    }
    std::string name = "Board";  // the board is gone already: the dialog still asks
    for (const auto& board : boards) {
        if (board.id == board_id) name = board.name;
    }
    pending_board_delete_ = PendingBoardDelete{std::move(name), board_id};
}

void MoodQuiltApp::cancel_board_delete() { pending_board_delete_.reset(); }

void MoodQuiltApp::confirm_board_delete() {
    if (!pending_board_delete_) return;
    // Takes the request out before any step that can fail, so the dialog closes on every path and
    // a second confirmation returns at the check above.
    const PendingBoardDelete pending = std::exchange(pending_board_delete_, std::nullopt).value();
    // Pending edits are written while the board list is still intact: they may belong to a board
    // that stays, and the reload below replaces canvas state.
    persist_canvas_changes();
    save_user_session();
    if (!library_) {
        status_ = "Storage unavailable";
        return;
    }
    const std::int64_t was_active = active_board_id_;
    if (auto deleted = library_->delete_board(pending.board_id); !deleted) {
        status_ = deleted.error();
        return;
    }
    // Only losing the active board needs a reload. With board 3 active, deleting 5 leaves the
    // canvas alone, while deleting 3 reloads it.
    if (pending.board_id == was_active) board_switch::reload_active_board(*this);
    status_ = util::format("Deleted {}", pending.name);
}

// The three reads are independent: a failed one leaves its part of the canvas as it was and the
// rest still run, a later error replacing an earlier one in the status line.
void MoodQuiltApp::enqueue_existing_items() {
    if (!library_) return;
    if (auto order = library_->load_canvas_stack_order(); order) {
        canvas_.document.stack_order = std::move(*order);
        // The order has just come from the library, so there is nothing to write back.
        canvas_.document.stack_order_dirty = false;
    } else {
        status_ = order.error();
    }
    if (auto items = library_->load_board_items(); items) {
        queue_existing_image_loads(*items);
    } else {
        status_ = items.error();
    }
    if (auto annotations = library_->load_canvas_annotations(); annotations) {
        canvas_.add_annotations(std::move(*annotations));
    } else {
        status_ = annotations.error();
    }
}

// The session is a snapshot taken at this call, so build the context right before the command that
// uses it. The sidebar's space is left out only when the caller asks for it and the sidebar is
// open.
active_board_commands::BoardCommandContext MoodQuiltApp::board_command_context(bool leave_out_sidebar) {
    return {
        .session = current_user_session(),
        .canvas = canvas_,
        .persistence = persistence_,
        .library = library(),
        .placement_area = view::nominal_view_world_rect(canvas_.pan, canvas_.zoom, leave_out_sidebar && sidebar_open_),
        .gap = settings_.import_gap,
        .can_reload_items = import_worker_present(),
    };
}

}  // namespace app
