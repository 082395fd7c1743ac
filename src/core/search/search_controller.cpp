// The search controller's operations, each as the overlay and the frame loop call it.
#include "search/search_controller.hpp"

#include <algorithm>
#include <limits>

#include "search/placement_preview.hpp"
#include "util/format.hpp"
#include "util/text.hpp"

namespace search {

namespace {

namespace service = semantic_search::service;
using palette::SearchOverlayStatus;

constexpr const char* kPreparing = "Preparing semantic search…";
constexpr const char* kSearching = "Searching…";

// Only ever shortens: a list at or below the limit is left alone, because a bare resize would pad
// it with empty groups.
void cut_to(std::vector<service::SearchResultGroup>& results, std::size_t limit) {
    if (results.size() > limit) results.resize(limit);
}

}  // namespace

// Returns an owned string, not a view, because the result goes into cache keys and requests that
// outlive the overlay's current text.
std::string trimmed_query(std::string_view query) { return std::string(util::trim_unicode_white_space(query)); }

// Needs exactly one selected item with a record behind it; zero items, two items or an id without
// a record give nullopt. The asset id is what the search is keyed on and sent with, while the item
// id tells which placement was selected.
std::optional<SearchImagePivot> selected_image_pivot(const canvas::CanvasState& canvas) {
    const auto& selected = canvas.document.selected_item_ids;
    if (selected.size() != 1) return std::nullopt;
    const auto record = canvas.record_for_item_id(selected.front());
    if (!record) return std::nullopt;
    return SearchImagePivot{record->asset.id, record->item.id};
}

SearchController::SearchController(SearchBackendFactory make_service) : make_service_(std::move(make_service)) {}

// ---- Answers and the canvas highlight ----

void SearchController::update_canvas_highlight(canvas::CanvasState& canvas) const {
    auto& ids = canvas.interaction.search_result_item_ids;
    ids.clear();
    for (const auto& result : overlay.results) ids.insert(ids.end(), result.item_ids.begin(), result.item_ids.end());
    canvas.interaction.search_focus_item_id.reset();
    const std::size_t focus = focus_index();
    if (focus < overlay.results.size() && !overlay.results[focus].item_ids.empty()) {
        canvas.interaction.search_focus_item_id = overlay.results[focus].item_ids.front();
    }
}

void SearchController::clear_canvas_highlight(canvas::CanvasState& canvas) {
    canvas.interaction.search_result_item_ids.clear();
    canvas.interaction.search_focus_item_id.reset();
}

// Shared end of a fresh reply and a cache hit. Replaces the results, then repairs the selection,
// whose indices belonged to the old list. A null canvas leaves the highlight as it was, for a
// caller that will refresh it later.
void SearchController::apply_answer(std::vector<service::SearchResultGroup> results, bool has_more,
                                    canvas::CanvasState* canvas) {
    overlay.results = std::move(results);
    overlay.has_more = has_more;
    // Taken out even when the answer is empty, so that a selection waiting for this answer cannot
    // be applied to a later, unrelated one.
    const auto pending = std::exchange(pending_selection, std::nullopt);
    if (overlay.results.empty()) {
        overlay.selection.clear();
    } else if (pending) {
        // The awaited index may lie beyond what arrived: index 5 with only 5 results becomes 4,
        // the last one. The subtraction cannot wrap, since the empty list was handled above.
        update_result_selection(std::min(pending->first, overlay.results.size() - 1), pending->second);
        overlay.scroll_to_selection = true;
    } else {
        overlay.selection.select_only(std::min(focus_index(), overlay.results.size() - 1));
    }
    overlay.status = SearchOverlayStatus::ready();
    if (canvas) update_canvas_highlight(*canvas);
}

// Leaves the query, the status and the active request alone; callers reset those themselves where
// they need to. The pending selection goes too, as it refers to an answer that is no longer
// awaited.
void SearchController::clear_results() {
    overlay.results.clear();
    overlay.selection.clear();
    pending_selection.reset();
    overlay.has_more = false;
}

void SearchController::fail(std::string message) {
    // The note is formatted before the message is moved into the status below; the other order
    // would read a moved-from string. A second failure before the note is taken replaces the
    // first.
    status_note_ = util::format("Semantic search: {}", message);
    overlay.status = SearchOverlayStatus::error(std::move(message));
}

// Resetting the active request makes a late reply to it match nothing in apply_reply, so it cannot
// replace the error with results.
void SearchController::clear_results_with_error(std::string message, canvas::CanvasState& canvas) {
    fail(std::move(message));
    active_request.reset();
    clear_results();
    clear_canvas_highlight(canvas);
}

// ---- Submitting ----

void SearchController::record_recent_search(const std::string& trimmed) {
    std::vector<std::string> list{trimmed};
    for (const auto& entry : recent_searches) {
        if (list.size() == kMaxRecentSearches) break;
        if (entry != trimmed) list.push_back(entry);
    }
    // Repeating the newest search changes nothing, so the session is not marked for saving and the
    // highlighted row stays where it is.
    if (list == recent_searches) return;
    recent_searches = std::move(list);
    recent_searches_dirty = true;
    overlay.recent_highlight = 0;
}

// Ids keep counting across searches, prefetches and closed overlays. Replies are matched by id
// alone, so restarting the count could let a late reply pass for the answer to a newer request.
std::uint64_t SearchController::next_request_id() {
    // 0 never names a request.
    last_request_id = last_request_id == std::numeric_limits<std::uint64_t>::max() ? 1 : last_request_id + 1;
    return last_request_id;
}

util::Status SearchController::send(std::uint64_t request_id, const SearchCacheKey& key) {
    // With a limit of 5 the service is asked for 6. Six groups back mean there are more, and
    // apply_reply cuts the list to 5; five or fewer mean the list is complete.
    const std::size_t limit = key.limit + 1;  // one more than shown tells whether there are more
    if (key.image_pivot_asset_id) {
        std::optional<std::string_view> refine;
        // An image search without text passes no refinement at all, rather than an empty one. The
        // view points into `key`, which outlives the call.
        if (!key.query.empty()) refine = key.query;
        return service_->enqueue_search_with_image_pivot_with_limit_in_scope(
            request_id, key.library_scope, *key.image_pivot_asset_id, refine, limit);
    }
    return service_->enqueue_search_with_limit_in_scope(request_id, key.library_scope, key.query, limit);
}

// Tries the cheapest source first: nothing to search, the same search already running, a cached
// answer, a prefetch already on its way, and only then a new request. The result depends only on
// the overlay's query, image, limit and scope, so callers must set these before calling.
void SearchController::submit_query(canvas::CanvasState& canvas) {
    const std::string trimmed = trimmed_query(overlay.query);
    if (trimmed.empty() && !overlay.image_pivot) {
        active_request.reset();
        clear_results();
        overlay.applied_query.clear();
        overlay.status = SearchOverlayStatus::ready();
        clear_canvas_highlight(canvas);
        return;
    }
    // Text typed beside a query image only refines that image search and is not recorded. The
    // early return above guarantees that the text is not empty here.
    if (!overlay.image_pivot) record_recent_search(trimmed);

    // These four values together identify an answer. The limit is part of the key because the same
    // query with a larger page is a different, longer answer.
    SearchCacheKey key{overlay.image_pivot ? std::optional(overlay.image_pivot->asset_id) : std::nullopt, trimmed,
                       overlay.result_limit, overlay.library_scope};
    if (active_request && active_request->key == key) return;  // the same search is on its way
    if (const auto cached = result_cache.find(key); cached != result_cache.end()) {
        // An older search may still be running. Forgetting it keeps its reply from overwriting the
        // cached answer shown now.
        active_request.reset();
        overlay.applied_query = trimmed;
        apply_answer(cached->second.results, cached->second.has_more, &canvas);
        return;
    }
    const auto prefetched = std::find_if(prefetch_requests.begin(), prefetch_requests.end(),
                                         [&](const auto& entry) { return entry.second == key; });
    if (prefetched != prefetch_requests.end()) {
        // Adopts the background request instead of sending it twice: its id becomes the active
        // one, so apply_reply will show the answer and not merely cache it. The key and id are
        // copied before the erase, which invalidates the iterator, and the entry must go so that
        // the id has a single role.
        active_request = ActiveSearchRequest{key, trimmed, prefetched->first};
        prefetch_requests.erase(prefetched);
        overlay.status = SearchOverlayStatus::message(kSearching);
        return;
    }

    const std::uint64_t id = next_request_id();
    if (!service_) {
        overlay.status = SearchOverlayStatus::error("Semantic search unavailable");
        return;
    }
    if (auto sent = send(id, key); !sent) {
        clear_results_with_error(sent.error(), canvas);
        return;
    }
    // Set only after the send succeeded; otherwise the check for an identical running search would
    // wait for a reply that never comes. Overwriting an earlier request is how it is superseded,
    // as its id then no longer matches.
    active_request = ActiveSearchRequest{key, trimmed, id};
    overlay.status = SearchOverlayStatus::message(kSearching);

    // The other scope in the background, so that Tab usually finds its answer waiting.
    SearchCacheKey other = key;
    other.library_scope = !key.library_scope;
    const bool asked = std::any_of(prefetch_requests.begin(), prefetch_requests.end(),
                                   [&](const auto& entry) { return entry.second == other; });
    if (result_cache.contains(other) || asked) return;
    const std::uint64_t prefetch_id = next_request_id();
    // A prefetch that cannot be sent is dropped silently. The visible search is unaffected, and
    // switching scope then sends an ordinary request.
    if (send(prefetch_id, other)) prefetch_requests.emplace(prefetch_id, std::move(other));
}

// Paging starts again at the first page, which is also the limit a prefetch carries when the
// search before it was for the first page. The running request is forgotten because its answer
// belongs to the scope just left.
void SearchController::toggle_scope() {
    overlay.library_scope = !overlay.library_scope;
    overlay.applied_query.clear();
    active_request.reset();
    overlay.result_limit = kResultPage;
    const std::string trimmed = trimmed_query(overlay.query);
    if (!trimmed.empty() || overlay.image_pivot) {
        const SearchCacheKey key{overlay.image_pivot ? std::optional(overlay.image_pivot->asset_id) : std::nullopt,
                                 trimmed, kResultPage, overlay.library_scope};
        if (const auto cached = result_cache.find(key); cached != result_cache.end()) {
            overlay.applied_query = trimmed;
            // No canvas is at hand, so only the overlay changes here. The submit_query that
            // follows builds the same key, finds the same cache entry and brings the canvas
            // highlight up to date.
            apply_answer(cached->second.results, cached->second.has_more, nullptr);
            return;
        }
    }
    clear_results();
}

// ---- Replies and index events ----

void SearchController::apply_index_events(std::vector<service::IndexResult> events, bool& resubmit) {
    for (auto& event : events) {
        const bool has_query = !trimmed_query(overlay.query).empty();
        std::visit(
            [&](auto& value) {
                using T = std::decay_t<decltype(value)>;
                // Decided at compile time for each event type, since the branches read members
                // that the other types need not have.
                if constexpr (std::is_same_v<T, service::IndexResult::AssetIndexed>) {
                    // Answers cached before this image was embedded leave it out: a resubmission served from
                    // them would show the same empty grid for as long as the overlay stays open. Answers still
                    // on their way were computed before it too: a prefetch is forgotten (its reply is then
                    // ignored), and a search that is to be sent again does not wait for its old answer.
                    result_cache.clear();
                    prefetch_requests.clear();
                    if (overlay.open && (has_query || overlay.image_pivot) && overlay.results.empty()) {
                        overlay.applied_query.clear();
                        active_request.reset();
                        resubmit = true;
                    }
                } else if constexpr (std::is_same_v<T, service::IndexResult::Failed>) {
                    // One image that cannot be embedded keeps its "failed" row and is tried again by the next
                    // backfill; the search still answers, so only a failure of the job as a whole is an error.
                    if (!value.asset_id) fail(std::move(value.message));
                } else if constexpr (std::is_same_v<T, service::IndexResult::Progress>) {
                    // Progress must not hide an error the user has yet to read.
                    if (!overlay.status.is_error()) overlay.status = SearchOverlayStatus::message(value.message);
                } else {
                    // Reached by the event types not named above. A typed query is searched again
                    // even if it has results, whereas an image search without text is repeated
                    // only while its grid is empty.
                    if (has_query || (overlay.image_pivot && overlay.results.empty())) {
                        overlay.applied_query.clear();
                        resubmit = true;
                    }
                    // With a request still running, the status is left to its reply, so
                    // "Searching…" does not give way to a ready state too early.
                    if (!active_request && !overlay.status.is_error()) overlay.status = SearchOverlayStatus::ready();
                }
            },
            event.value);
    }
}

// The id decides what a reply is for: the active request's reply reaches the overlay and the
// cache, a prefetch's reply only the cache, and any other is dropped. That last case is how
// superseded searches end, as they are forgotten here and not cancelled in the service.
void SearchController::apply_reply(service::SearchQueryResult reply, canvas::CanvasState& canvas) {
    if (active_request && active_request->request_id == reply.request_id) {
        // Takes the request out before looking at the outcome, so that no path leaves it active.
        // After a loading failure in particular, a submit with the same key would otherwise return
        // early and never be sent.
        const ActiveSearchRequest request = *std::exchange(active_request, std::nullopt);
        if (!reply.result) {
            // The model is still loading: the query is sent again once it is ready.
            if (reply.result.error().kind == service::SearchFailure::Kind::LoadingModel) {
                if (!overlay.status.is_message()) overlay.status = SearchOverlayStatus::message(kPreparing);
                return;
            }
            // Answered, if with a failure: the typing pause must not send the same query again every frame,
            // which would flip the overlay between "Searching…" and the error until the user types.
            overlay.applied_query = request.query;
            clear_results_with_error(std::move(reply.result.error().message), canvas);
            return;
        }
        auto results = std::move(*reply.result);
        const bool has_more = results.size() > overlay.result_limit;
        cut_to(results, overlay.result_limit);
        overlay.applied_query = request.query;
        // Stored as a copy, because the results themselves are moved into the overlay on the next
        // line.
        result_cache[request.key] = SearchCacheEntry{results, has_more};
        apply_answer(std::move(results), has_more, &canvas);
        return;
    }
    const auto prefetch = prefetch_requests.find(reply.request_id);
    if (prefetch == prefetch_requests.end()) return;
    const SearchCacheKey key = prefetch->second;
    prefetch_requests.erase(prefetch);
    // A failed prefetch leaves no trace in the overlay or the cache; the scope is searched
    // normally once the user turns to it.
    if (!reply.result) return;
    auto results = std::move(*reply.result);
    const bool has_more = results.size() > key.limit;
    cut_to(results, key.limit);
    result_cache[key] = SearchCacheEntry{std::move(results), has_more};
}

// Both channels are emptied before anything is applied. Events go first because a newly indexed
// image clears the cache and forgets the prefetches, so an older prefetch reply from the same
// batch is ignored rather than cached again. The new search goes last, when the replies have
// settled the active request.
void SearchController::handle_results(canvas::CanvasState& canvas) {
    if (!service_) return;
    auto events = service_->take_index_events();
    auto replies = service_->take_search_replies();
    bool resubmit = false;
    apply_index_events(std::move(events), resubmit);
    for (auto& reply : replies) apply_reply(std::move(reply), canvas);
    if (resubmit) submit_query(canvas);
}

// ---- Service, opening and closing ----

void SearchController::sync_service(bool enabled, const storage::db::Library* library, canvas::CanvasState* canvas) {
    if (!enabled) {
        service_.reset();
        close_overlay(canvas);
        return;
    }
    if (service_) return;
    if (!library) {
        overlay.status = SearchOverlayStatus::error("Storage unavailable");
        return;
    }
    // The service must exist before the backfill request below is sent through it.
    service_ = make_service_(*library);
    overlay.status = SearchOverlayStatus::message(kPreparing);
    // A failed send is not reported: the next start-up backfills again.
    (void)service_->send_index_request({service::IndexRequest::Backfill{}});
}

// Replaces the whole overlay state, so new fields fall back to their defaults by themselves; only
// the chosen scope is carried over. The cache and the prefetches are dropped as well, so a
// reopened overlay asks the service afresh. A null canvas skips just the canvas clean-up.
void SearchController::close_overlay(canvas::CanvasState* canvas) {
    const bool library_scope = overlay.library_scope;
    overlay = palette::SearchOverlayState{};
    overlay.library_scope = library_scope;
    result_cache.clear();
    active_request.reset();
    prefetch_requests.clear();
    pending_selection.reset();
    if (!canvas) return;
    clear_canvas_highlight(*canvas);
    clear_search_placement_preview(*canvas);
}

// Clears everything first and submits last, since submit_query reads the query, image and limit
// set here. Dropping the edit time keeps the typing pause from acting on text that has just been
// erased.
void SearchController::reset_for_pivot(SearchImagePivot pivot, canvas::CanvasState& canvas) {
    overlay.query.clear();
    overlay.applied_query.clear();
    clear_results();
    overlay.recent_highlight = 0;
    overlay.result_limit = kResultPage;
    overlay.image_pivot = pivot;
    overlay.last_edit_at.reset();
    clear_canvas_highlight(canvas);
    submit_query(canvas);
}

void SearchController::handle_shortcut(bool command_f_pressed, bool enabled, const storage::db::Library* library,
                                       canvas::CanvasState& canvas) {
    if (!enabled || !command_f_pressed) return;
    sync_service(true, library, &canvas);
    // Pressing the shortcut again with the same image selected keeps the current results. Only a
    // different image starts a new search, and a selection without a usable image leaves the
    // overlay's query image in place.
    if (const auto pivot = selected_image_pivot(canvas); pivot && pivot != overlay.image_pivot) {
        reset_for_pivot(*pivot, canvas);
    }
    overlay.open = true;
    overlay.focus_query = true;
    overlay.opened_this_frame = true;
    // An error set by the steps above, such as a missing library or a failed send, has to survive
    // the ready or preparing status chosen below.
    if (overlay.status.is_error()) return;
    // A failed model load is final for the service: say so rather than "Preparing…" for ever.
    if (service_) {
        if (auto failure = service_->model_failure()) {
            fail(std::move(*failure));
            return;
        }
    }
    overlay.status = service_ && service_->model_ready() ? SearchOverlayStatus::ready()
                                                         : SearchOverlayStatus::message(kPreparing);
}

bool SearchController::search_using_selected_image(bool enabled, const storage::db::Library* library,
                                                   canvas::CanvasState& canvas) {
    const auto pivot = selected_image_pivot(canvas);
    // Checked before anything is touched, so that false means nothing has changed.
    if (!pivot) return false;
    sync_service(enabled, library, &canvas);
    reset_for_pivot(*pivot, canvas);
    overlay.open = true;
    overlay.focus_query = true;
    overlay.opened_this_frame = true;
    return true;
}

util::Status SearchController::queue_asset_index(std::int64_t asset_id, const std::filesystem::path& original_path) {
    if (!service_) return util::fail("Semantic search service unavailable; cropped image was not queued for indexing");
    // The index worker skips an asset that already has its embedding: every placement a board loads comes here,
    // and the window must not read the library once per image for it.
    auto sent = service_->send_index_request({service::IndexRequest::IndexAsset{asset_id, original_path}});
    if (!sent) return util::fail(util::format("failed to queue asset indexing: {}", sent.error()));
    // An error stays until the user's next search: a board's images finishing their loads after a failed query
    // must not turn its "Search error" into "Indexing...".
    if (!overlay.status.is_error()) overlay.status = {palette::SearchOverlayStatus::Indexing{}};
    return {};
}

// A placement in progress takes the pointer wherever it is, even with no position known. Otherwise
// the pointer must be inside the panel rectangle; without a pointer or a rectangle the canvas
// keeps its input.
bool SearchController::blocks_canvas_input(std::optional<canvas::geometry::Point> pointer) const {
    if (!overlay.open) return false;
    if (overlay.drag) return true;
    return pointer && overlay.panel_rect && overlay.panel_rect->contains(*pointer);
}

// ---- Query image, recent searches, selection ----

void SearchController::dismiss_image_pivot(canvas::CanvasState& canvas, Clock::time_point now) {
    overlay.image_pivot.reset();
    overlay.applied_query.clear();
    active_request.reset();
    clear_results();
    overlay.recent_highlight = 0;
    overlay.result_limit = kResultPage;
    clear_canvas_highlight(canvas);
    overlay.last_edit_at = now;  // the typed text, if any, is searched after the typing pause
}

// Brings outside entries in line with the rules of the list: trimmed, not empty, distinct and at
// most 8. Of two equal entries the first, newer one stays, so [" a ", "b", "a"] becomes [a, b].
// The dirty flag is cleared because loading a list is not a change to save.
void SearchController::set_recent_searches(const std::vector<std::string>& entries) {
    std::vector<std::string> list;
    for (const auto& entry : entries) {
        if (list.size() == kMaxRecentSearches) break;
        std::string trimmed = trimmed_query(entry);
        if (trimmed.empty() || std::find(list.begin(), list.end(), trimmed) != list.end()) continue;
        list.push_back(std::move(trimmed));
    }
    recent_searches = std::move(list);
    recent_searches_dirty = false;
    overlay.recent_highlight = 0;
}

// Runs as a fresh text search: a query image left in place would turn the text into a refinement
// of it, and an old edit time could start the typing pause again.
void SearchController::submit_recent_search(std::string text, canvas::CanvasState& canvas) {
    overlay.query = std::move(text);
    overlay.image_pivot.reset();
    overlay.last_edit_at.reset();
    overlay.applied_query.clear();
    active_request.reset();
    clear_results();
    overlay.result_limit = kResultPage;
    submit_query(canvas);
}

void SearchController::update_result_selection(std::size_t index, ResultSelectionMode mode) {
    auto& selection = overlay.selection;
    switch (mode) {
        case ResultSelectionMode::Replace: selection.select_only(index); break;
        case ResultSelectionMode::Toggle: selection.toggle(index); break;
        case ResultSelectionMode::Extend: {
            // The range runs from the anchor, or from the first selected index if there is none,
            // and replaces the old selection. With anchor 4, extending to 2 selects 2, 3 and 4;
            // extending next to 6 selects 4, 5 and 6, because the anchor does not move.
            const std::size_t other =
                selection.anchor.value_or(selection.indices.empty() ? index : selection.indices.front());
            selection.indices.clear();
            for (std::size_t i = std::min(other, index); i <= std::max(other, index); ++i) {
                selection.indices.push_back(i);
            }
            selection.focus = index;
            break;
        }
    }
}

// Gives one item per placed result, its first placement, and skips unplaced results and indices
// out of range. The focused result steps in when nothing was collected, which includes a selection
// made up of unplaced results only.
std::vector<std::int64_t> SearchController::selected_result_item_ids() const {
    std::vector<std::int64_t> ids;
    for (const std::size_t index : overlay.selection.indices) {
        if (index < overlay.results.size() && !overlay.results[index].item_ids.empty()) {
            ids.push_back(overlay.results[index].item_ids.front());
        }
    }
    const std::size_t focus = focus_index();
    if (ids.empty() && focus < overlay.results.size() && !overlay.results[focus].item_ids.empty()) {
        ids.push_back(overlay.results[focus].item_ids.front());
    }
    return ids;
}

// Counterpart of selected_result_item_ids: a mixed selection is split between the two, placed
// results yielding items there and unplaced ones assets here. With result 0 placed and 1 not,
// selecting both gives one id in each list.
std::vector<std::int64_t> SearchController::selected_unplaced_result_asset_ids() const {
    std::vector<std::int64_t> ids;
    for (const std::size_t index : overlay.selection.indices) {
        if (index < overlay.results.size() && overlay.results[index].item_ids.empty()) {
            ids.push_back(overlay.results[index].asset_id);
        }
    }
    const std::size_t focus = focus_index();
    if (ids.empty() && focus < overlay.results.size() && overlay.results[focus].item_ids.empty()) {
        ids.push_back(overlay.results[focus].asset_id);
    }
    return ids;
}

// ---- Placing results ----

std::vector<canvas::geometry::Point> SearchController::placeholder_sizes(const std::vector<std::int64_t>& asset_ids,
                                                                         float target_area) const {
    std::vector<canvas::geometry::Point> sizes;
    for (const std::int64_t asset_id : asset_ids) {
        // Sizes follow the order of the asset ids. An id that is not among the current results
        // adds no size, so the list can be shorter than the ids given.
        const auto result = std::find_if(overlay.results.begin(), overlay.results.end(),
                                         [&](const auto& r) { return r.asset_id == asset_id; });
        if (result != overlay.results.end()) sizes.push_back(asset_placeholder_size(result->original_path, target_area));
    }
    return sizes;
}

void SearchController::start_result_drag(std::size_t index, float target_area) {
    // Dragging a selected result takes the whole selection along; dragging one outside it selects
    // that result alone first. This has to come before the ids are gathered, as both lists are
    // read from the selection.
    if (!overlay.selection.contains(index)) overlay.selection.select_only(index);
    auto item_ids = selected_result_item_ids();
    auto asset_ids = selected_unplaced_result_asset_ids();
    if (item_ids.empty() && asset_ids.empty()) return;
    auto sizes = placeholder_sizes(asset_ids, target_area);
    overlay.drag = palette::SearchResultDragState{std::move(item_ids), std::move(asset_ids), std::move(sizes), false,
                                                  false};
}

void SearchController::start_keyboard_placement(std::vector<std::int64_t> item_ids,
                                                std::vector<std::int64_t> asset_ids, canvas::CanvasState& canvas,
                                                std::optional<canvas::geometry::Point> pointer,
                                                const canvas::geometry::Rect& window, float target_area, float gap) {
    if (item_ids.empty() && asset_ids.empty()) return;
    auto sizes = placeholder_sizes(asset_ids, target_area);
    overlay.drag = palette::SearchResultDragState{std::move(item_ids), std::move(asset_ids), std::move(sizes), true,
                                                  true};
    // Without a pointer the view's centre: the anchor is relative to the window's centre.
    const canvas::geometry::Point anchor = pointer ? *pointer - window.center() : canvas::geometry::Point{};
    // Turns the window position into canvas coordinates by removing the pan and then the zoom.
    // With the window's centre at (400, 300), the pointer at (500, 300), pan (20, 0) and zoom 2,
    // the anchor is (100, 0) and the preview lands at (40, 0). The drag state is set beforehand
    // because the preview is built from it.
    update_search_placement_preview(canvas, *overlay.drag, (anchor - canvas.pan) / canvas.zoom, gap);
}

// Ends a placement started by either the drag or the keyboard. The drag state and the canvas
// preview go together, since blocks_canvas_input would keep taking the pointer for as long as the
// drag stayed set in an open overlay.
void SearchController::cancel_pending_placement(canvas::CanvasState& canvas) {
    overlay.drag.reset();
    clear_search_placement_preview(canvas);
}

}  // namespace search
