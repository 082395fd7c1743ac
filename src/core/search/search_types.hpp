// The small values of the search controller: the query image, how a click changes the result selection, and
// the keys of the answer cache. Plain data; main (UI) thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "semantic_search/service/messages.hpp"

namespace search {

// The image a search looks for images like: its asset, and the placement it was taken from.
struct SearchImagePivot {
    std::int64_t asset_id = 0;
    std::int64_t item_id = 0;

    bool operator==(const SearchImagePivot&) const = default;
};

enum class ResultSelectionMode : std::uint8_t { Replace, Toggle, Extend };

// One answer in the cache: texts compared byte for byte.
struct SearchCacheKey {
    std::optional<std::int64_t> image_pivot_asset_id;
    std::string query;  // trimmed
    std::size_t limit = 0;
    bool library_scope = false;

    auto operator<=>(const SearchCacheKey&) const = default;
};

struct SearchCacheEntry {
    std::vector<semantic_search::service::SearchResultGroup> results;  // at most `limit`
    bool has_more = false;
};

// The request whose answer the overlay waits for.
struct ActiveSearchRequest {
    SearchCacheKey key;
    std::string query;  // trimmed
    std::uint64_t request_id = 0;
};

}  // namespace search
