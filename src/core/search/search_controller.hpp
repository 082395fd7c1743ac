// The main-thread half of the semantic search: owns the search service and the overlay state, sends searches
// (or serves them from a cache of earlier answers), applies only the answer to the latest request, keeps the
// recent searches, the result selection and the canvas's search highlight, queues new images for indexing, and
// starts and ends the placement of results. Never waits on the service. Main (UI) thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/geometry.hpp"
#include "search/search_overlay_state.hpp"
#include "search/search_backend.hpp"
#include "search/search_overlay_control.hpp"
#include "search/search_types.hpp"
#include "storage/db.hpp"
#include "util/result.hpp"

namespace search {

inline constexpr std::size_t kResultPage = 5;
inline constexpr std::size_t kMaxRecentSearches = 8;

class SearchController final : public SearchOverlayControl {
public:
    using Clock = palette::SearchOverlayState::Clock;

    explicit SearchController(SearchBackendFactory make_service = service_backend_factory());
    SearchController(const SearchController&) = delete;
    SearchController& operator=(const SearchController&) = delete;

    palette::SearchOverlayState overlay;
    std::optional<ActiveSearchRequest> active_request;
    std::map<SearchCacheKey, SearchCacheEntry> result_cache;
    std::map<std::uint64_t, SearchCacheKey> prefetch_requests;  // background searches of the other scope
    std::uint64_t last_request_id = 0;
    std::vector<std::string> recent_searches;  // newest first, trimmed, distinct, at most 8
    bool recent_searches_dirty = false;        // the frame loop saves the session and clears it
    std::optional<std::pair<std::size_t, ResultSelectionMode>> pending_selection;  // applied with the next answer

    // Creates the service (enabled, with a library) or drops it (disabled, closing the overlay).
    void sync_service(bool enabled, const storage::db::Library* library, canvas::CanvasState* canvas);

    // Applies what the service sent since the last frame.
    void handle_results(canvas::CanvasState& canvas);
    // Sends the search for the current query, image and scope, or serves it from the cache.
    void submit_query(canvas::CanvasState& canvas);
    // Switches between board and library scope; the caller follows it with `submit_query`.
    void toggle_scope();
    void close_overlay(canvas::CanvasState* canvas) override;
    // Ctrl+F: opens the overlay, with the one selected image as the query image.
    void handle_shortcut(bool command_f_pressed, bool enabled, const storage::db::Library* library,
                         canvas::CanvasState& canvas);
    // Opens the overlay searching for images like the one selected image; false (nothing changed) without one.
    bool search_using_selected_image(bool enabled, const storage::db::Library* library, canvas::CanvasState& canvas);
    // Asks for one new asset to be embedded, unless it already is.
    util::Status queue_asset_index(std::int64_t asset_id, const std::filesystem::path& original_path);
    // Why the model, the service or a search failed, worded for the status line ("Semantic search: {}"), once per
    // failure; the overlay itself only says "Search error". The frame loop takes it. It is handed out only while the
    // overlay is open, so a failure in the background (the start-up backfill without a model) does not replace what
    // the user's own last action said; it waits until the user turns to the search.
    std::optional<std::string> take_status_note() {
        if (!overlay.open) return std::nullopt;
        return std::exchange(status_note_, std::nullopt);
    }
    // The overlay takes the pointer: a placement is in progress, or the pointer is over last frame's panel.
    bool blocks_canvas_input(std::optional<canvas::geometry::Point> pointer) const;

    void dismiss_image_pivot(canvas::CanvasState& canvas, Clock::time_point now);
    void set_recent_searches(const std::vector<std::string>& entries);
    void submit_recent_search(std::string text, canvas::CanvasState& canvas);
    void update_result_selection(std::size_t index, ResultSelectionMode mode);
    // The first placements of the selected placed results (else of the focused one, if placed).
    std::vector<std::int64_t> selected_result_item_ids() const;
    // The assets of the selected results without a placement (else the focused one's, if unplaced).
    std::vector<std::int64_t> selected_unplaced_result_asset_ids() const;
    // The index keyboard moves start from: the focus, or 0.
    std::size_t focus_index() const { return overlay.selection.focus.value_or(0); }

    // Sets (or clears) the canvas's search highlight from the results and the focused result.
    void update_canvas_highlight(canvas::CanvasState& canvas) const;
    static void clear_canvas_highlight(canvas::CanvasState& canvas);

    // ---- Placing results ----
    void start_result_drag(std::size_t index, float target_area);
    void start_keyboard_placement(std::vector<std::int64_t> item_ids, std::vector<std::int64_t> asset_ids,
                                  canvas::CanvasState& canvas, std::optional<canvas::geometry::Point> pointer,
                                  const canvas::geometry::Rect& window, float target_area, float gap);
    void cancel_pending_placement(canvas::CanvasState& canvas);

private:
    void apply_answer(std::vector<semantic_search::service::SearchResultGroup> results, bool has_more,
                      canvas::CanvasState* canvas);
    void clear_results();
    void clear_results_with_error(std::string message, canvas::CanvasState& canvas);
    // The overlay's `Error` status for a failure of the search itself, with its reason kept for the status line.
    void fail(std::string message);
    // Empties the query, results and paging for a new query image.
    void reset_for_pivot(SearchImagePivot pivot, canvas::CanvasState& canvas);
    void record_recent_search(const std::string& trimmed);
    std::uint64_t next_request_id();
    util::Status send(std::uint64_t request_id, const SearchCacheKey& key);
    void apply_index_events(std::vector<semantic_search::service::IndexResult> events, bool& resubmit);
    void apply_reply(semantic_search::service::SearchQueryResult reply, canvas::CanvasState& canvas);
    std::vector<canvas::geometry::Point> placeholder_sizes(const std::vector<std::int64_t>& asset_ids,
                                                           float target_area) const;

    SearchBackendFactory make_service_;
    std::unique_ptr<SearchBackend> service_;
    std::optional<std::string> status_note_;
};

// The single selected image on the canvas as a query image; none otherwise (annotations do not count).
std::optional<SearchImagePivot> selected_image_pivot(const canvas::CanvasState& canvas);

// The query with white space removed at both ends.
std::string trimmed_query(std::string_view query);

}  // namespace search
