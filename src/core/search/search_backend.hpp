// What the search controller needs of the search service: sending searches and index jobs, draining the two
// result channels, and the model's state. The service stands behind it in the program; tests put a fake reply
// source there. Main (UI) thread only, like the controller that owns it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "semantic_search/service/messages.hpp"
#include "semantic_search/service/service.hpp"
#include "storage/db.hpp"
#include "util/result.hpp"

namespace search {

class SearchBackend {
public:
    virtual ~SearchBackend() = default;

    virtual util::Status enqueue_search_with_limit_in_scope(std::uint64_t request_id, bool library_scope,
                                                            std::string_view query, std::size_t limit) = 0;
    virtual util::Status enqueue_search_with_image_pivot_with_limit_in_scope(
        std::uint64_t request_id, bool library_scope, std::int64_t asset_id,
        std::optional<std::string_view> refine_query, std::size_t limit) = 0;
    // Fails with the channel's own text ("sending on a closed channel"); the caller words the message.
    virtual util::Status send_index_request(semantic_search::service::IndexRequest request) = 0;

    // Everything sent since the last call, in order; never waits.
    virtual std::vector<semantic_search::service::IndexResult> take_index_events() = 0;
    virtual std::vector<semantic_search::service::SearchQueryResult> take_search_replies() = 0;

    virtual bool model_ready() const = 0;
    // The stored message of a failed model load (final for this service), or the state lock's message.
    virtual std::optional<std::string> model_failure() const = 0;

    virtual const storage::db::Library& library() const = 0;
    virtual std::string_view model_key() const = 0;
};

// Makes the service for a library; called when semantic search is switched on with a library open.
using SearchBackendFactory = std::function<std::unique_ptr<SearchBackend>(const storage::db::Library&)>;

// The search service itself, with `options` (the model files beside the executable by default).
SearchBackendFactory service_backend_factory(semantic_search::service::ServiceOptions options = {});

}  // namespace search
