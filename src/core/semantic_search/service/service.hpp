// The semantic search service: the background half of the search. It owns the index worker (model loads and
// embeddings of library images) and the search worker (text and image queries), the channels to and from them,
// and the state they share. Not the controller, which creates it, sends requests and polls its two result
// channels once per frame.
//
// Threads and ownership: the service is created, used and dropped on one thread (the GUI thread); it never blocks
// on a worker. Dropping it closes the search requests and the service's index sender, waits for each worker to
// finish its current job (a backfill stops between assets) and joins both workers and the cache loader, so no
// thread outlives the service. The model state, the query-embedding map and the embedding cache are each behind
// their own poisonable lock (see model_state.hpp and embedding_cache.hpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "semantic_search/model/model_spec.hpp"
#include "semantic_search/service/channel.hpp"
#include "semantic_search/service/embedding_cache.hpp"
#include "semantic_search/service/messages.hpp"
#include "semantic_search/service/model_state.hpp"
#include "storage/db.hpp"
#include "util/result.hpp"

namespace semantic_search::service {

struct ServiceOptions {
    // Empty: the files beside the executable, else the model hub configured from the environment.
    ModelLoader model_loader;
    // Runs on a worker thread after each reply and index event is queued. The GUI thread draws frames only when
    // something happens; without this nudge a reply waits unseen until the next key or pointer move.
    std::function<void()> wake;
};

class SemanticSearchService {
public:
    // Starts the index worker, the first cache load and the search worker, and queues a model load. A thread that
    // cannot be started stops the process with "failed to spawn thread".
    explicit SemanticSearchService(storage::db::Library library, ServiceOptions options = {});
    ~SemanticSearchService();
    SemanticSearchService(const SemanticSearchService&) = delete;
    SemanticSearchService& operator=(const SemanticSearchService&) = delete;

    // "failed to queue semantic search: {}" once the search worker is gone; the request is dropped.
    util::Status enqueue_search_with_limit_in_scope(std::uint64_t request_id, bool library_scope,
                                                    std::string_view query, std::size_t limit);
    // "failed to queue semantic image search: {}" once the search worker is gone.
    util::Status enqueue_search_with_image_pivot_with_limit_in_scope(std::uint64_t request_id, bool library_scope,
                                                                     std::int64_t asset_id,
                                                                     std::optional<std::string_view> refine_query,
                                                                     std::size_t limit);

    // The channel ends the controller uses directly: it sends `Backfill` and `IndexAsset` (formatting its own
    // messages) and drains both result channels without blocking.
    const Sender<IndexRequest>& index_requests() const { return index_requests_; }
    Receiver<IndexResult>& index_results() { return index_results_; }
    Receiver<SearchQueryResult>& search_results() { return search_results_; }

    const storage::db::Library& library() const { return library_; }
    std::string_view model_key() const { return model_key_; }
    const SharedModelState& model_state() const { return model_state_; }
    // True once the model is loaded; false while loading, after a failed load, or when the state is poisoned.
    bool model_ready() const;

    // Shared with the workers; exposed for tests and diagnostics.
    const SharedTextEmbeddings& text_embeddings() const { return text_embeddings_; }
    const SharedEmbeddingCache& embedding_cache() const { return embedding_cache_; }

private:
    storage::db::Library library_;
    std::string model_key_;
    SharedModelState model_state_;
    SharedTextEmbeddings text_embeddings_;
    SharedEmbeddingCache embedding_cache_;
    std::shared_ptr<std::atomic<bool>> stopping_;
    Sender<IndexRequest> index_requests_;
    Receiver<IndexResult> index_results_;
    Sender<SearchRequest> search_requests_;
    Receiver<SearchQueryResult> search_results_;
    std::thread index_worker_;
    std::thread search_worker_;
};

// The search worker's thread body: one reply per request, in arrival order, until every sender is gone.
struct SearchWorkerContext {
    storage::db::Library library;
    std::string model_key;
    Sender<IndexRequest> index_requests;
    Sender<SearchQueryResult> search_results;
    SharedModelState model_state;
    SharedTextEmbeddings text_embeddings;
    SharedEmbeddingCache embedding_cache;
};
void search_worker_loop(Receiver<SearchRequest> requests, SearchWorkerContext context);

}  // namespace semantic_search::service
