// Switching the canvas to another board: commit what changed on the board being left, save the session, record
// the new active board, empty everything tied to the old board and load the new one. Main (UI) thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "active_board_load.hpp"
#include "data/session.hpp"
#include "util/result.hpp"

namespace canvas {
class CanvasState;
}
namespace crop_flow {
class CropFlow;
}
namespace document_persistence {
struct DocumentPersistence;
}
namespace search {
class SearchOverlayControl;
}
namespace storage::db {
struct Library;
}

namespace board_switch {

// What the switch uses of the application state; the application implements it, with the two loading steps of
// ActiveBoardLoadHost. Each operation's failure is reported by the application on its status line.
class BoardSwitchHost : public active_board_load::ActiveBoardLoadHost {
public:
    virtual std::int64_t active_board_id() const = 0;
    virtual canvas::CanvasState& canvas_state() = 0;
    virtual crop_flow::CropFlow& crop_flow_state() = 0;
    virtual document_persistence::DocumentPersistence& persistence() = 0;
    // None while storage is unavailable.
    virtual const storage::db::Library* library() const = 0;
    virtual search::SearchOverlayControl& search_overlay() = 0;
    // A snapshot of camera, active board, settings, sidebar and recent searches; reads no database.
    virtual data::session::UserSession current_user_session() const = 0;
    // Stores the current session; a failure goes to the status line.
    virtual void save_user_session() = 0;
    virtual void set_status(std::string text) = 0;
    // Stacking order, placements (their image loads queued) and annotations of the active board.
    virtual void enqueue_existing_items() = 0;
};

// None when the board is already active (nothing saved or loaded); else the active board id afterwards, as the
// viewport load read it back. Fails with "Storage unavailable" or the library's text, the old board still shown.
util::Result<std::optional<std::int64_t>> switch_to_board(BoardSwitchHost& app, std::int64_t board_id);

// Empties everything tied to the board shown and loads the board the library now names active: after a switch
// has recorded it, or after the active board was deleted.
void reload_active_board(BoardSwitchHost& app);

}  // namespace board_switch
