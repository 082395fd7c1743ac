// The board switch, in the order that keeps the old board's changes and loads the new board cleanly.
#include "board_switch.hpp"

#include "canvas/canvas.hpp"
#include "crop_flow.hpp"
#include "document_persistence.hpp"
#include "search/search_overlay_control.hpp"
#include "storage/db.hpp"

namespace board_switch {

util::Result<std::optional<std::int64_t>> switch_to_board(BoardSwitchHost& app, std::int64_t board_id) {
    if (board_id == app.active_board_id()) return std::nullopt;

    // The board being left keeps what changed on it, even when the switch then fails; the saved session still
    // names that board.
    if (auto committed = app.persistence().commit_canvas_changes(app.library(), app.canvas_state(),
                                                                 app.current_user_session());
        !committed) {
        app.set_status(std::move(committed.error()));
    }
    app.save_user_session();

    const storage::db::Library* library = app.library();
    if (!library) return util::fail("Storage unavailable");
    if (auto activated = library->set_active_board(board_id); !activated) {
        return util::fail(std::move(activated.error()));
    }

    reload_active_board(app);
    return app.active_board_id();
}

void reload_active_board(BoardSwitchHost& app) {
    app.search_overlay().close_overlay(&app.canvas_state());
    app.crop_flow_state().clear_undo_stack();  // a crop undo never reaches across boards
    app.canvas_state().clear_for_board_switch();
    app.load_active_board_viewport();
    app.restore_active_board_import_placeholders();
    app.enqueue_existing_items();
}

}  // namespace board_switch
