// The commit of canvas changes: archive removed annotations, write dirty placements and annotations, replace
// a changed stacking order, then save the session when it changed. No transaction spans the steps; the
// placements share one.
#include "document_persistence.hpp"

#include "canvas/canvas.hpp"
#include "storage/db.hpp"

namespace document_persistence {

util::Status DocumentPersistence::commit_canvas_changes(const storage::db::Library* library,
                                                        canvas::CanvasState& canvas,
                                                        data::session::UserSession session) {
    if (!library) return {};

    const canvas::CanvasDocumentChanges changes = canvas.take_document_changes();
    util::Status result;
    auto keep_failure = [&](util::Status status) {
        if (!status) result = std::move(status);
    };

    if (!changes.removed_annotation_ids.empty()) {
        keep_failure(library->archive_canvas_annotations(changes.removed_annotation_ids));
    }
    keep_failure(library->update_board_items(changes.dirty_items));
    for (const auto& annotation : changes.dirty_annotations) keep_failure(library->update_canvas_annotation(annotation));
    if (changes.stack_order) keep_failure(library->save_canvas_stack_order(*changes.stack_order));

    if (last_saved_session && *last_saved_session == session) return result;
    if (auto saved = library->save_user_session(session); !saved) return saved;
    last_saved_session = std::move(session);
    return result;
}

}  // namespace document_persistence
