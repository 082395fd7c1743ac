// Where the semantic search joins the application: the service's start with the library, new images queued for
// indexing, and the results the overlay drops on the board. The logic lives in the search module.
#include "app/app.hpp"
#include "search/result_drop.hpp"

namespace app {

void MoodQuiltApp::start_search_service() {
    search_->sync_service(settings_.semantic_search_enabled, library(), &canvas_);
}

std::optional<std::string> MoodQuiltApp::queue_for_indexing(const std::optional<residency::IndexRequest>& request) {
    if (!request) return std::nullopt;
    auto queued = search_->queue_asset_index(request->asset_id, request->original_path);
    if (!queued) return queued.error();
    return std::nullopt;
}

void MoodQuiltApp::place_search_results(const FrameState& frame, const search::SearchDropRequest& request) {
    const search::ResultDropContext context{
        .library = library(),
        .worker = import_worker_.get(),
        .intake = import_intake_,
        .canvas = canvas_,
        .active_board_id = active_board_id_,
        .settings = settings_,
        .max_texture_side = max_texture_side_,
        .window_rect = frame.window_rect,
    };
    auto outcome = search::place_search_results(context, request);
    if (!outcome) return;
    if (outcome->placed) persist_canvas_changes();
    status_ = std::move(outcome->status);
    if (outcome->placed) search_->close_overlay(&canvas_);
}

}  // namespace app
