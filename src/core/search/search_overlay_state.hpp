// Everything the search overlay shows and edits: query, query image, scope, status, the results on show with
// their selection and paging, the typing pause, the result drag and the result previews. Held by the search
// controller; main (UI) thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "canvas/geometry.hpp"
#include "search/search_asset_preview.hpp"
#include "search/search_result_drag.hpp"
#include "search/search_types.hpp"
#include "semantic_search/service/messages.hpp"

namespace palette {

struct SearchOverlayStatus {
    struct Idle {};
    struct Message {
        std::string text;
    };
    struct Indexing {};
    struct Ready {};
    // The overlay shows "Search error"; the message is kept for whoever looks closer.
    struct Error {
        std::string text;
    };

    std::variant<Idle, Message, Indexing, Ready, Error> value;

    static SearchOverlayStatus message(std::string text) { return {Message{std::move(text)}}; }
    static SearchOverlayStatus error(std::string text) { return {Error{std::move(text)}}; }
    static SearchOverlayStatus ready() { return {Ready{}}; }
    bool is_error() const { return std::holds_alternative<Error>(value); }
    bool is_message() const { return std::holds_alternative<Message>(value); }
};

// The text the overlay shows for a status; Idle and Ready show `fallback`.
std::string palette_status_text(const SearchOverlayStatus& status, std::string_view fallback);

struct SearchSelection {
    std::optional<std::size_t> focus;   // where keyboard moves start from
    std::optional<std::size_t> anchor;  // the fixed end of a Shift range
    std::vector<std::size_t> indices;   // ascending, no duplicates

    bool empty() const { return indices.empty(); }
    bool contains(std::size_t index) const;
    void clear() { *this = {}; }
    void select_only(std::size_t index);
    // Adds or removes the index, but never empties the selection: removing the only index puts it back.
    void toggle(std::size_t index);
};

struct SearchOverlayState {
    using Clock = std::chrono::steady_clock;

    bool open = false;
    std::string query;          // as typed
    std::string applied_query;  // trimmed query of the results on show; emptied to force the next submission
    std::optional<search::SearchImagePivot> image_pivot;
    bool library_scope = false;  // false: "This Board"
    SearchOverlayStatus status;
    std::vector<semantic_search::service::SearchResultGroup> results;  // best first
    bool has_more = false;
    std::size_t result_limit = 5;
    SearchSelection selection;
    bool scroll_to_selection = false;
    std::size_t recent_highlight = 0;
    bool focus_query = false;
    bool opened_this_frame = false;
    std::optional<Clock::time_point> last_edit_at;
    std::optional<SearchResultDragState> drag;
    std::optional<canvas::geometry::Rect> panel_rect;  // last frame's, painted without a drag outside
    std::map<std::int64_t, SearchAssetPreviewEntry> previews;
};

}  // namespace palette
