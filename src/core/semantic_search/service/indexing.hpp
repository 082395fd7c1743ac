// Indexing: one asset's embedding computed from its stored original (or a stored downscale of it) and stored
// under the model's key, and the index worker's loop around it (model loads, single assets, backfills). Runs on
// the index worker only.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "semantic_search/model/model_spec.hpp"
#include "semantic_search/service/channel.hpp"
#include "semantic_search/service/embedding_cache.hpp"
#include "semantic_search/service/messages.hpp"
#include "semantic_search/service/model_state.hpp"
#include "storage/db.hpp"
#include "util/result.hpp"

namespace semantic_search::service {

// Everything the index worker holds for its life.
struct IndexWorkerContext {
    storage::db::Library library;
    model::ModelSpec model_spec;
    ModelLoader loader;
    Sender<IndexResult> index_results;
    SharedModelState model_state;
    SharedEmbeddingCache embedding_cache;
    // Set when the service is dropped: a backfill stops between assets instead of running to its end.
    std::shared_ptr<std::atomic<bool>> stopping;
};

// Records "pending", makes sure the model is loaded, embeds the stored original and stores it as "ready".
// With `reduced` (a stored downscale that still covers the model's input) the picture is read from that file,
// and from the original only when it cannot be. Returns the stored (finite, unnormalised) vector. The caller
// records a failure.
util::Result<std::vector<float>> index_asset(const IndexWorkerContext& context, std::int64_t asset_id,
                                             const std::filesystem::path& original_path,
                                             const std::optional<std::filesystem::path>& reduced = std::nullopt);

// Whether assets of this MIME type get embeddings: only those with raster derivatives (not SVG).
bool indexable_mime_type(std::string_view mime_type);

// The index worker's thread body: one request at a time until every sender of `requests` is gone.
void index_worker_loop(Receiver<IndexRequest> requests, IndexWorkerContext context);

}  // namespace semantic_search::service
