// The decoded library embeddings that library-scope searches score against: one shared, read-only list in
// ascending asset id, its generation, and the single loader thread that fills it.
//
// Ownership: one cache per search service, behind one poisonable lock shared by the index worker, the search
// worker and the loader thread. The lock is held only to test and set the fields or swap the list, never during a
// database read or a decode. A list handed to a search is never changed again, so readers never wait on a reload.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "semantic_search/service/guarded.hpp"
#include "storage/db.hpp"
#include "util/result.hpp"

namespace semantic_search::service {

struct DecodedAssetEmbedding {
    std::int64_t asset_id = 0;
    std::vector<float> embedding;  // unit length, or all zeros

    bool operator==(const DecodedAssetEmbedding&) const = default;
};

using EmbeddingList = std::vector<DecodedAssetEmbedding>;
using SharedEmbeddingList = std::shared_ptr<const EmbeddingList>;

struct SearchEmbeddingCache {
    // Absent: not loaded. Kept mutable so that the index worker can join a new vector in place while no search
    // holds the list (see `join_search_embedding_cache`); handed out only as a const list.
    std::shared_ptr<EmbeddingList> embeddings;
    // Raised by every change that a load running meanwhile may not have seen; a load stores its list only when
    // the generation it started at is still current.
    std::uint64_t generation = 0;
    // A loader thread is running; at most one runs at a time.
    bool warming = false;
    // Vectors indexed while no list was loaded. A load may have read the table before they were written, so
    // whoever stores a loaded list applies these first.
    std::vector<DecodedAssetEmbedding> pending_joins;
};

using SharedEmbeddingCache = std::shared_ptr<Guarded<SearchEmbeddingCache>>;

SharedEmbeddingCache make_embedding_cache();

// Decodes a stored blob and scales it to unit length; a vector of norm at most float epsilon becomes zeros.
// Non-finite values are refused ("embedding has non-finite values").
util::Result<std::vector<float>> normalized_embedding_blob(std::span<const std::uint8_t> blob);

// Every ready embedding of a live asset under `model_key`, normalised, ascending asset id. A row that does not
// decode fails the load; a row with non-finite values is skipped.
util::Result<SharedEmbeddingList> load_decoded_library_embeddings(const storage::db::Library& library,
                                                                  std::string_view model_key);

// Stores a freshly loaded list when none is loaded, with the pending joins applied; returns the list now cached
// (the one found there when another was stored first). The caller holds the lock.
SharedEmbeddingList store_loaded_list(SearchEmbeddingCache& cache, std::shared_ptr<EmbeddingList> loaded);

// Drops the list and the pending joins and raises the generation. A running loader then loads again.
void clear_search_embedding_cache(Guarded<SearchEmbeddingCache>& cache);

// Puts a freshly indexed asset's normalised vector into the loaded list in place (replacing its earlier entry),
// copying the list only when a search still holds it. With no list loaded the vector waits in `pending_joins`
// for the next list to be stored. This replaces a reload of every embedding after each indexed asset.
void join_search_embedding_cache(Guarded<SearchEmbeddingCache>& cache, std::int64_t asset_id,
                                 std::vector<float> normalized);

// Starts and joins the cache's loader threads. Owned by one thread (the index worker) so that at most one loader
// runs and every loader is joined before the owner ends.
class CacheWarmer {
public:
    CacheWarmer(storage::db::Library library, std::string model_key, SharedEmbeddingCache cache);
    ~CacheWarmer();
    CacheWarmer(const CacheWarmer&) = delete;
    CacheWarmer& operator=(const CacheWarmer&) = delete;

    // Starts a loader when nothing is loaded and none is running; otherwise does nothing. Returns whether it
    // started one.
    bool warm_search_embedding_cache();
    // Waits for the last loader started.
    void join();

private:
    storage::db::Library library_;
    std::string model_key_;
    SharedEmbeddingCache cache_;
    std::thread loader_;
};

// The loader thread's body: loads without the lock and stores the list if the generation did not change
// meanwhile; after a change it loads again, so one loader sees every change made while it ran.
void warm_cache_worker(const storage::db::Library& library, const std::string& model_key,
                       Guarded<SearchEmbeddingCache>& cache, std::uint64_t generation);

}  // namespace semantic_search::service
