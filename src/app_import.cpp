// Where the import worker joins the application: its start at creation, the frame's import steps, the image
// loads of the active board and the placeholders of imports in flight. Until the worker is part of the state
// each join point does nothing, so the frame keeps its order when they are filled.
#include "app.hpp"

namespace app {

// Join point: the worker starts at creation with a copy of the library, the texture queue as its render state
// and a frame requester calling `repaint_`.
void MoodQuiltApp::start_import_worker() {}

// Join point: whether the import worker exists (exactly when the library opened, once it is built).
bool MoodQuiltApp::import_worker_present() const { return false; }

// Join point, frame step 2: at most 4 import results, through the residency coordinator to the canvas.
void MoodQuiltApp::take_import_results(portlatch::Frame& frame) { (void)frame; }

// Join point, frame step 8: placeholder previews of the files and URLs dragged over the window.
void MoodQuiltApp::show_hovered_sources(portlatch::Frame& frame) { (void)frame; }

// Join point, frame step 9: a reserved place, a placeholder and an import request per dropped file or URL.
void MoodQuiltApp::take_dropped_sources(portlatch::Frame& frame) { (void)frame; }

// Join point, frame step 16: the canvas's tier needs go to the residency coordinator.
void MoodQuiltApp::dispatch_tier_needs() {}

// Join point of `enqueue_existing_items`: one load request per placement, nearest to the nominal view first.
void MoodQuiltApp::queue_existing_image_loads(const std::vector<data::board_item::BoardItemWithAsset>& items) {
    (void)items;
}

// Join point of `restore_active_board_import_placeholders`: the intake's placeholders of the active board go
// back on the canvas in stored order.
void MoodQuiltApp::restore_import_placeholders_from_intake() {}

// Join point, paste step, second link: an http or https URL on the clipboard becomes a URL import. False until
// then, so the paste goes on to the clipboard image.
bool MoodQuiltApp::handle_clipboard_url_import_at(const canvas::geometry::Rect& window_rect, std::string_view text,
                                                  canvas::geometry::Point world) {
    (void)window_rect;
    (void)text;
    (void)world;
    return false;
}

// Join point, paste step, last link: an image on the clipboard becomes a clipboard-image import.
void MoodQuiltApp::handle_external_clipboard_image_paste_at(const canvas::geometry::Rect& window_rect,
                                                            canvas::geometry::Point world) {
    (void)window_rect;
    (void)world;
}

}  // namespace app
