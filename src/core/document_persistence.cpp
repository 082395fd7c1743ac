// The commit of canvas changes: archive removed annotations, write dirty placements and annotations, replace
// a changed stacking order, then save the session when it changed. No transaction spans the steps; the
// placements share one, and those it refused are put back on the canvas as stored.
#include "document_persistence.hpp"

#include "canvas/canvas.hpp"
#include "storage/db.hpp"

namespace document_persistence {

namespace {

// A placement the library refused goes back on the canvas to where the library keeps it, so that what is shown
// is what the next start shows. When even the read fails the canvas stays as it is; the write's message stands.
void restore_stored_placements(const storage::db::Library& library, canvas::CanvasState& canvas,
                               const std::vector<data::board_item::BoardItem>& written) {
    std::vector<std::int64_t> ids;
    ids.reserve(written.size());
    for (const auto& item : written) ids.push_back(item.id);
    if (auto stored = library.load_board_item_records(ids)) canvas.restore_item_records(*stored);
}

}  // namespace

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
    if (auto written = library->update_board_items(changes.dirty_items); !written) {
        restore_stored_placements(*library, canvas, changes.dirty_items);
        keep_failure(std::move(written));
    }
    for (const auto& annotation : changes.dirty_annotations) keep_failure(library->update_canvas_annotation(annotation));
    if (changes.stack_order) keep_failure(library->save_canvas_stack_order(*changes.stack_order));

    if (last_saved_session && *last_saved_session == session) return result;
    if (auto saved = library->save_user_session(session); !saved) return saved;
    last_saved_session = std::move(session);
    return result;
}

}  // namespace document_persistence
