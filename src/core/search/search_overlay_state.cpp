// The status texts and the selection rules of the overlay state.
#include "search/search_overlay_state.hpp"

#include <algorithm>

namespace palette {

// Turns a status into display text and edits the result selection. Both selection edits leave
// focus and anchor on the same index, one that is selected, so a later range starts from there.
std::string palette_status_text(const SearchOverlayStatus& status, std::string_view fallback) {
    struct Text {
        std::string_view fallback;
        std::string operator()(const SearchOverlayStatus::Idle&) const { return std::string(fallback); }
        std::string operator()(const SearchOverlayStatus::Message& m) const { return m.text; }
        std::string operator()(const SearchOverlayStatus::Indexing&) const { return "Indexing..."; }
        std::string operator()(const SearchOverlayStatus::Ready&) const { return std::string(fallback); }
        std::string operator()(const SearchOverlayStatus::Error&) const { return "Search error"; }
    };
    return std::visit(Text{fallback}, status.value);
}

// The binary search depends on `indices` being ascending; toggle keeps that by inserting at the
// lower bound.
bool SearchSelection::contains(std::size_t index) const {
    return std::binary_search(indices.begin(), indices.end(), index);
}

void SearchSelection::select_only(std::size_t index) {
    indices = {index};
    focus = index;
    anchor = index;
}

void SearchSelection::toggle(std::size_t index) {
    const auto at = std::lower_bound(indices.begin(), indices.end(), index);
    if (at != indices.end() && *at == index) {
        if (indices.size() > 1) indices.erase(at);
    } else {
        indices.insert(at, index);
    }
    // An index just removed can't hold the focus, so the smallest remaining one takes it: toggling
    // 5 in {2, 5, 9} leaves {2, 9} with focus and anchor at 2.
    const std::size_t next = contains(index) ? index : indices.front();
    focus = next;
    anchor = next;
}

}  // namespace palette
