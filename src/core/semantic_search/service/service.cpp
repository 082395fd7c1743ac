// The search service's construction and ordered shutdown, its two enqueue operations and the search worker.
#include "semantic_search/service/service.hpp"

#include <exception>
#include <utility>

#include "semantic_search/service/indexing.hpp"
#include "semantic_search/service/scoring.hpp"
#include "util/spawn.hpp"
#include "util/format.hpp"

namespace semantic_search::service {

std::uint64_t SearchRequest::request_id() const {
    return std::visit([](const auto& request) { return request.request_id; }, value);
}

SemanticSearchService::SemanticSearchService(storage::db::Library library, ServiceOptions options)
    : library_(std::move(library)),
      model_key_(model::kModelSpec.model_id),
      model_state_(make_model_state()),
      text_embeddings_(make_text_embeddings()),
      embedding_cache_(make_embedding_cache()),
      stopping_(std::make_shared<std::atomic<bool>>(false)) {
    auto [index_sender, index_receiver] = make_channel<IndexRequest>();
    auto [index_result_sender, index_result_receiver] = make_channel<IndexResult>(options.wake);
    auto [search_sender, search_receiver] = make_channel<SearchRequest>();
    auto [search_result_sender, search_result_receiver] = make_channel<SearchQueryResult>(std::move(options.wake));

    // The index worker starts the first cache load itself, so that it owns every loader thread.
    IndexWorkerContext index_context{library_,
                                     model::kModelSpec,
                                     options.model_loader ? std::move(options.model_loader) : default_model_loader(),
                                     std::move(index_result_sender),
                                     model_state_,
                                     embedding_cache_,
                                     stopping_};
    index_worker_ = util::spawn_or_abort(index_worker_loop, std::move(index_receiver), std::move(index_context));

    SearchWorkerContext search_context{library_,          model_key_,       index_sender,    std::move(search_result_sender),
                                       model_state_,      text_embeddings_, embedding_cache_};
    search_worker_ = util::spawn_or_abort(search_worker_loop, std::move(search_receiver), std::move(search_context));

    index_requests_ = std::move(index_sender);
    index_results_ = std::move(index_result_receiver);
    search_requests_ = std::move(search_sender);
    search_results_ = std::move(search_result_receiver);

    // The search worker asks for a load only when none is queued: this one counts.
    if (auto locked = model_state_->lock()) (*locked)->load_requested = true;
    (void)index_requests_.send(IndexRequest{IndexRequest::EnsureModel{}});
}

SemanticSearchService::~SemanticSearchService() {
    // Replies and events from here on have nowhere to go.
    search_results_.close();
    index_results_.close();
    // The search worker ends after its current request and drops its index sender; then ours goes, and the index
    // worker ends after its current job (a backfill stops at the next asset) and joins its cache loader.
    search_requests_.reset();
    if (search_worker_.joinable()) search_worker_.join();
    stopping_->store(true);
    index_requests_.reset();
    if (index_worker_.joinable()) index_worker_.join();
}

util::Status SemanticSearchService::enqueue_search_with_limit_in_scope(std::uint64_t request_id, bool library_scope,
                                                                       std::string_view query, std::size_t limit) {
    SearchRequest request{SearchRequest::Text{std::string(query), request_id, limit, library_scope}};
    if (auto sent = search_requests_.send(std::move(request)); !sent) {
        return util::fail(util::format("failed to queue semantic search: {}", sent.error()));
    }
    return {};
}

util::Status SemanticSearchService::enqueue_search_with_image_pivot_with_limit_in_scope(
    std::uint64_t request_id, bool library_scope, std::int64_t asset_id, std::optional<std::string_view> refine_query,
    std::size_t limit) {
    std::optional<std::string> refine;
    if (refine_query) refine.emplace(*refine_query);
    SearchRequest request{SearchRequest::ImagePivot{asset_id, std::move(refine), request_id, limit, library_scope}};
    if (auto sent = search_requests_.send(std::move(request)); !sent) {
        return util::fail(util::format("failed to queue semantic image search: {}", sent.error()));
    }
    return {};
}

bool SemanticSearchService::model_ready() const {
    auto locked = model_state_->lock();
    return locked && (*locked)->ready();
}

void search_worker_loop(Receiver<SearchRequest> requests, SearchWorkerContext context) {
    const SearchContext search{context.library,         context.model_key,       *context.embedding_cache,
                               *context.model_state,    *context.text_embeddings, context.index_requests};
    while (auto request = requests.receive()) {
        SearchQueryResult reply{request->request_id(), std::vector<SearchResultGroup>{}};
        try {
            if (auto* text = std::get_if<SearchRequest::Text>(&request->value)) {
                reply.result = run_text_search(search, *text);
            } else {
                reply.result = run_image_pivot_search(search, std::get<SearchRequest::ImagePivot>(request->value));
            }
        } catch (const std::exception& error) {
            // A search that throws still gets its one reply; the worker goes on with the next.
            reply.result = util::fail(error.what());
        }
        (void)context.search_results.send(std::move(reply));
    }
}

}  // namespace semantic_search::service
