// The search service behind the controller's backend interface.
#include "search/search_backend.hpp"

#include <variant>

namespace search {

namespace {

namespace service = semantic_search::service;

// Moves out whatever is waiting in the channel, in the order received, and stops at the first
// try_receive that yields nothing. An empty channel gives an empty vector rather than a wait, so
// handle_results can call this from the UI thread.
template <class T>
std::vector<T> drain(service::Receiver<T>& receiver) {
    std::vector<T> values;
    while (auto value = receiver.try_receive()) values.push_back(std::move(*value));
    return values;
}

// Owns the service by value, so dropping the backend destroys the service with it. Calls are
// passed straight through, except that the two take_ methods empty a channel into a vector and
// model_failure turns the shared model state into an optional text.
class ServiceBackend final : public SearchBackend {
public:
    ServiceBackend(const storage::db::Library& library, service::ServiceOptions options)
        : service_(library, std::move(options)) {}

    util::Status enqueue_search_with_limit_in_scope(std::uint64_t request_id, bool library_scope,
                                                    std::string_view query, std::size_t limit) override {
        return service_.enqueue_search_with_limit_in_scope(request_id, library_scope, query, limit);
    }
    util::Status enqueue_search_with_image_pivot_with_limit_in_scope(std::uint64_t request_id, bool library_scope,
                                                                     std::int64_t asset_id,
                                                                     std::optional<std::string_view> refine_query,
                                                                     std::size_t limit) override {
        return service_.enqueue_search_with_image_pivot_with_limit_in_scope(request_id, library_scope, asset_id,
                                                                            refine_query, limit);
    }
    util::Status send_index_request(service::IndexRequest request) override {
        return service_.index_requests().send(std::move(request));
    }
    std::vector<service::IndexResult> take_index_events() override { return drain(service_.index_results()); }
    std::vector<service::SearchQueryResult> take_search_replies() override {
        return drain(service_.search_results());
    }
    bool model_ready() const override { return service_.model_ready(); }
    std::optional<std::string> model_failure() const override {
        auto state = service_.model_state()->lock();
        if (!state) return state.error();
        // The text is put into the returned optional before `state` goes out of scope, so the
        // caller keeps nothing that points into the locked state. Any other state gives nullopt,
        // which means "not failed" and not "ready"; model_ready answers that.
        if (const auto* failed = std::get_if<service::ModelState::Failed>(&(*state)->value)) return failed->message;
        return std::nullopt;
    }
    const storage::db::Library& library() const override { return service_.library(); }
    std::string_view model_key() const override { return service_.model_key(); }

private:
    service::SemanticSearchService service_;
};

}  // namespace

SearchBackendFactory service_backend_factory(service::ServiceOptions options) {
    // The lambda is not mutable, so each call hands the backend a copy of the captured options.
    // The factory can therefore be called again, as sync_service does when the search is switched
    // off and on.
    return [options = std::move(options)](const storage::db::Library& library) -> std::unique_ptr<SearchBackend> {
        return std::make_unique<ServiceBackend>(library, options);
    };
}

}  // namespace search
