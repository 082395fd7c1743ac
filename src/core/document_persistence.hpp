// The commit of the canvas's pending changes to the library, once per frame, and the memory of the last
// session saved so that an unchanged session is never written again. Owned by the application state next to
// the canvas; UI thread only.
#pragma once

#include <optional>

#include "data/session.hpp"
#include "util/result.hpp"

namespace canvas {
class CanvasState;
}

namespace storage::db {
struct Library;
}

namespace document_persistence {

struct DocumentPersistence {
    std::optional<data::session::UserSession> last_saved_session;

    // Without a library: success, and the canvas keeps its changes. Otherwise the changes are taken from the
    // canvas before anything is written, so a failed write is not repeated unless the canvas marks it again;
    // every write runs even after a failure. The session is saved when it differs from the last one saved,
    // and a failed save is tried again next time. The result is the last failing write's message, unless the
    // session save failed, whose message wins.
    util::Status commit_canvas_changes(const storage::db::Library* library, canvas::CanvasState& canvas,
                                       data::session::UserSession session);
};

}  // namespace document_persistence
