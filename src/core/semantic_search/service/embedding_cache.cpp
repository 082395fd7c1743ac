// The decoded-embedding cache: loading and normalising the library's rows, joining new vectors in place, and the
// single loader thread.
#include "semantic_search/service/embedding_cache.hpp"

#include <algorithm>
#include <utility>

#include "semantic_search/index/ranking.hpp"
#include "util/spawn.hpp"

namespace semantic_search::service {

namespace {

// Inserts or replaces by asset id, keeping the list in ascending asset id.
void put_sorted(EmbeddingList& list, DecodedAssetEmbedding entry) {
    // Finds the first entry whose id is not below the new one, so the list must already be
    // ascending. With ids 2, 5, 9, an entry for 5 lands on 5 and replaces it, while one for 6
    // lands on 9 and is inserted before it.
    auto at = std::lower_bound(list.begin(), list.end(), entry.asset_id,
                               [](const DecodedAssetEmbedding& e, std::int64_t id) { return e.asset_id < id; });
    if (at != list.end() && at->asset_id == entry.asset_id) {
        *at = std::move(entry);
    } else {
        list.insert(at, std::move(entry));
    }
}

// Returns the list still mutable so that store_loaded_list can merge pending joins into it before
// it is shared. Rows keep the order the library returns them in, which has to be ascending asset
// id for put_sorted to work on the result.
util::Result<std::shared_ptr<EmbeddingList>> load_list(const storage::db::Library& library,
                                                       std::string_view model_key) {
    auto rows = library.load_library_embeddings(model_key);
    if (!rows) return util::fail(std::move(rows.error()));
    auto list = std::make_shared<EmbeddingList>();
    list->reserve(rows->size());
    for (const auto& row : *rows) {
        auto values = index::decode_f32_blob(row.embedding);
        if (!values) return util::fail(std::move(values.error()));
        // Rows written before non-finite vectors were refused: a NaN would top every ranking.
        if (!index::all_finite(*values)) continue;
        list->push_back({row.asset_id, index::unit_or_zero(*values)});
    }
    return list;
}

}  // namespace

SharedEmbeddingCache make_embedding_cache() {
    return std::make_shared<Guarded<SearchEmbeddingCache>>("semantic-search embedding cache");
}

util::Result<std::vector<float>> normalized_embedding_blob(std::span<const std::uint8_t> blob) {
    auto values = index::decode_f32_blob(blob);
    if (!values) return util::fail(std::move(values.error()));
    if (!index::all_finite(*values)) return util::fail("embedding has non-finite values");
    return index::unit_or_zero(*values);
}

util::Result<SharedEmbeddingList> load_decoded_library_embeddings(const storage::db::Library& library,
                                                                  std::string_view model_key) {
    auto list = load_list(library, model_key);
    if (!list) return util::fail(std::move(list.error()));
    // Converts to a pointer to const; the list is not put into the cache here.
    return SharedEmbeddingList(std::move(*list));
}

SharedEmbeddingList store_loaded_list(SearchEmbeddingCache& cache, std::shared_ptr<EmbeddingList> loaded) {
    // The list already cached wins and the loaded one is dropped, since later joins have gone
    // straight into the cached one.
    if (cache.embeddings) return cache.embeddings;
    // Applied in the order they were queued, so an asset indexed twice ends with its later vector,
    // and a joined vector replaces the row the load read.
    for (auto& entry : cache.pending_joins) put_sorted(*loaded, std::move(entry));
    cache.pending_joins.clear();
    cache.embeddings = std::move(loaded);
    return cache.embeddings;
}

void clear_search_embedding_cache(Guarded<SearchEmbeddingCache>& cache) {
    auto locked = cache.lock();
    if (!locked) return;
    (*locked)->embeddings.reset();
    (*locked)->pending_joins.clear();
    // Raised under the same lock as the resets, so a loader that finds the list gone also finds
    // the new generation.
    ++(*locked)->generation;
}

void join_search_embedding_cache(Guarded<SearchEmbeddingCache>& cache, std::int64_t asset_id,
                                 std::vector<float> normalized) {
    auto locked = cache.lock();
    if (!locked) return;
    SearchEmbeddingCache& current = **locked;
    DecodedAssetEmbedding entry{asset_id, std::move(normalized)};
    if (!current.embeddings) {
        // The generation stays as it is: a running load may miss this row, but the queued entry is
        // laid over its list when that is stored, so no second read is needed.
        current.pending_joins.push_back(std::move(entry));
        return;
    }
    // A search scoring the list holds a reference: it gets to keep the list it started with.
    if (current.embeddings.use_count() > 1) current.embeddings = std::make_shared<EmbeddingList>(*current.embeddings);
    put_sorted(*current.embeddings, std::move(entry));
}

void warm_cache_worker(const storage::db::Library& library, const std::string& model_key,
                       Guarded<SearchEmbeddingCache>& cache, std::uint64_t generation) {
    for (;;) {
        // Read before the lock is taken, so searches and joins go on during the load.
        auto loaded = load_list(library, model_key);
        auto locked = cache.lock();
        if (!locked) return;
        SearchEmbeddingCache& current = **locked;
        // Started at generation 3 and cleared once meanwhile, the loader finds 4 and no list,
        // takes 4 as its own and reads again. `warming` stays true through the repeat, which keeps
        // a second loader from starting.
        if (current.generation != generation && !current.embeddings) {
            // Cleared while loading: what was read may hold rows that are gone; read again.
            generation = current.generation;
            continue;
        }
        // Cleared after a failed load too, so that a later warm call can try again.
        current.warming = false;
        // A generation that still differs here means another list was stored after the clear; this
        // load is then discarded.
        if (loaded && current.generation == generation) store_loaded_list(current, std::move(*loaded));
        return;
    }
}

CacheWarmer::CacheWarmer(storage::db::Library library, std::string model_key, SharedEmbeddingCache cache)
    : library_(std::move(library)), model_key_(std::move(model_key)), cache_(std::move(cache)) {}

// Destroying a std::thread that is still joinable ends the process, so the loader is waited for
// first.
CacheWarmer::~CacheWarmer() { join(); }

bool CacheWarmer::warm_search_embedding_cache() {
    std::uint64_t generation = 0;
    {
        auto locked = cache_->lock();
        if (!locked) return false;
        // Tested and set under one lock, so two calls cannot both start a loader.
        if ((*locked)->embeddings || (*locked)->warming) return false;
        (*locked)->warming = true;
        generation = (*locked)->generation;
    }
    // The previous loader cleared `warming` as its last step, so it has finished or is just returning.
    join();
    // The thread works on its own copies and shares ownership of the cache, so it uses nothing of
    // this object. Assigning over a joinable std::thread would terminate, hence the join before
    // it.
    loader_ = util::spawn_or_abort([library = library_, model_key = model_key_, cache = cache_, generation] {
        warm_cache_worker(library, model_key, *cache, generation);
    });
    return true;
}

void CacheWarmer::join() {
    // Not joinable before the first start or after an earlier join, so repeated calls do nothing.
    if (loader_.joinable()) loader_.join();
}

}  // namespace semantic_search::service
