// The fake application state of the board switch tests.
#include "support/fake_app_host.hpp"

#include "storage/db.hpp"
#include "util/format.hpp"

namespace support {

// Stands in for the application during a board switch: the host's actions append a line to
// `calls`, so that a test can check their order, and then carry out their effect on the canvas,
// the status or the storage. Some entries also hold the undo and image counts found on entry,
// which show what the caller had cleared by then. The loading steps share `board`:
// load_active_board_viewport takes it from storage and restore_active_board_import_placeholders
// looks placeholders up by it, so the viewport has to load first. Closing the overlay runs the
// logging callback before anything changes, and a null canvas still leaves it closed.
void FakeSearchOverlay::close_overlay(canvas::CanvasState* canvas) {
    if (on_close) on_close(canvas);
    open = false;
    if (!canvas) return;
    canvas->clear_search_drag_preview();
    canvas->clear_move_preview_placeholders();
    canvas->interaction.search_result_item_ids.clear();
    canvas->interaction.search_focus_item_id.reset();
}

// The callback keeps `this`, so the host must stay at the same address for as long as its overlay
// can be closed.
FakeAppHost::FakeAppHost() {
    search.on_close = [this](canvas::CanvasState* given) {
        // Compares addresses, so the entry tells this host's own canvas from null or from another
        // canvas.
        calls.push_back(util::format("close_overlay(canvas={}, undo={}, images={})", given == &canvas,
                                     crops.undo_stack.size(), canvas.document.images.size()));
    };
}

// Logs nothing, so the save and the viewport load can use it without adding a current_user_session
// entry that their caller did not cause.
data::session::UserSession FakeAppHost::snapshot() const {
    data::session::UserSession session;
    session.camera_pan_x = canvas.pan.x;
    session.camera_pan_y = canvas.pan.y;
    session.camera_zoom = canvas.zoom;
    session.canvas_background = canvas.background;
    session.active_board_id = board;
    return session;
}

data::session::UserSession FakeAppHost::current_user_session() const {
    // A false positive of GCC 12's optimiser in the inlined libstdc++ copy: the sizes are exact.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
    calls.push_back("current_user_session");
#pragma GCC diagnostic pop
    return snapshot();
}

void FakeAppHost::save_user_session() {
    calls.push_back(util::format("save_user_session(board={})", board));
    if (!storage) return;
    data::session::UserSession session = snapshot();
    // A failed save leaves last_saved_session as it was, so the unsaved state is not mistaken for
    // a stored one; the error adds a set_status entry after the save's own.
    if (auto saved = storage->save_user_session(session); !saved) {
        set_status(saved.error());
        return;
    }
    document.last_saved_session = std::move(session);
}

void FakeAppHost::set_status(std::string text) {
    // A false positive of GCC 12's optimiser in the inlined libstdc++ copy: the sizes are exact.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
    calls.push_back("set_status(" + text + ")");
#pragma GCC diagnostic pop
    // The move comes after the log entry because it may leave `text` empty.
    status = std::move(text);
}

void FakeAppHost::load_active_board_viewport() {
    calls.push_back(util::format("load_active_board_viewport(undo={}, images={})", crops.undo_stack.size(),
                                 canvas.document.images.size()));
    if (!storage) return;
    auto loaded = storage->load_session_viewport();
    if (!loaded) {
        set_status(loaded.error());
        return;
    }
    board = loaded->active_board_id;
    canvas.pan = {loaded->viewport.pan_x, loaded->viewport.pan_y};
    // A stored zoom outside the canvas limits becomes the nearer limit.
    canvas.zoom = canvas::geometry::clamp(loaded->viewport.zoom, canvas::CanvasState::kMinZoom,
                                          canvas::CanvasState::kMaxZoom);
    canvas.background = loaded->viewport.background;
    // Taken after the assignments above, so the saved state holds the clamped zoom that the canvas
    // has, not the stored one.
    document.last_saved_session = snapshot();
}

void FakeAppHost::restore_active_board_import_placeholders() {
    // A false positive of GCC 12's optimiser in the inlined libstdc++ copy: the sizes are exact.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
    calls.push_back("restore_active_board_import_placeholders");
#pragma GCC diagnostic pop
    const auto found = placeholders.find(board);
    if (found == placeholders.end()) return;
    for (const auto& p : found->second) {
        canvas.add_import_placeholder(p.request_id, p.label, p.center.x, p.center.y, p.size.x, p.size.y);
    }
}

void FakeAppHost::enqueue_existing_items() {
    // A false positive of GCC 12's optimiser in the inlined libstdc++ copy: the sizes are exact.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
    calls.push_back("enqueue_existing_items");
#pragma GCC diagnostic pop
    if (!storage) return;
    // The three loads are independent: a failure is reported and the next load still runs. After
    // several failures `status` holds the last error, while `calls` holds them all.
    if (auto order = storage->load_canvas_stack_order(); order) {
        canvas.document.stack_order = std::move(*order);
        // The order has just come from storage, so there is nothing to write back.
        canvas.document.stack_order_dirty = false;
    } else {
        set_status(order.error());
    }
    if (auto items = storage->load_board_items(); items) {
        // Ids are appended to those of earlier calls, in the order storage gives them.
        for (const auto& item : *items) queued_loads.push_back(item.item.id);
    } else {
        set_status(items.error());
    }
    if (auto annotations = storage->load_canvas_annotations(); annotations) {
        canvas.add_annotations(std::move(*annotations));
    } else {
        set_status(annotations.error());
    }
}

}  // namespace support
