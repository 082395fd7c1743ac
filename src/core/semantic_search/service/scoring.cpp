// Library- and board-scope scoring, the image-pivot search, and the grouping of hits into results.
#include "semantic_search/service/scoring.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "storage/db_cache_tier.hpp"
#include "util/text.hpp"

namespace semantic_search::service {

namespace {

// The setting value the result previews' cache files are looked up under.
constexpr std::uint32_t kPreviewCanvasImageMaxSide = 2000;
constexpr std::uint8_t kOverviewTier = 0;
constexpr std::uint8_t kWorkingTier = 1;
// The most asset ids one liveness lookup binds, below SQLite's limit of 32766 variables.
constexpr std::size_t kMaxLiveLookup = 32000;
// Below this many entries one thread scores faster than starting more.
constexpr std::size_t kEntriesPerThread = 4096;

constexpr std::size_t kInterleaved = 8;

// Eight dot products at once, each summed in index order from -0.0 exactly as `index::dot` sums it, so the scores
// are bit-identical to the plain loop's. A single in-order sum waits on each addition's latency; eight independent
// sums keep the adders busy, which brings one thread to about the memory bandwidth bound (measured: 84 ms for the
// plain loop over 100k × 768 floats, 36 ms interleaved, with four streams in between).
void dot_interleaved(std::span<const float> query, const float* const* entries, float* out) {
    float sums[kInterleaved];
    for (float& sum : sums) sum = -0.0f;
    for (std::size_t i = 0; i < query.size(); ++i) {
        const float q = query[i];
        for (std::size_t k = 0; k < kInterleaved; ++k) sums[k] += q * entries[k][i];
    }
    for (std::size_t k = 0; k < kInterleaved; ++k) out[k] = sums[k];
}

// Scores entries [begin, end) into `scores`; false when an entry's length differs from the query's.
bool score_range(const EmbeddingList& list, std::span<const float> query, std::span<float> scores,
                 std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
        if (list[i].embedding.size() != query.size()) return false;
    }
    std::size_t i = begin;
    for (; i + kInterleaved <= end; i += kInterleaved) {
        const float* entries[kInterleaved];
        for (std::size_t k = 0; k < kInterleaved; ++k) entries[k] = list[i + k].embedding.data();
        dot_interleaved(query, entries, &scores[i]);
    }
    for (; i < end; ++i) scores[i] = index::dot(query, list[i].embedding);
    return true;
}

std::size_t scoring_threads(std::size_t requested, std::size_t entries) {
    std::size_t threads = requested != 0 ? requested : std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(entries / kEntriesPerThread, 1, threads);
}

// The hits whose asset is still live with its original file on disk, in order. The cached list keeps archived
// assets until the next load, and placing a result whose original is gone fails.
util::Result<std::vector<SearchHit>> live_hits(const storage::db::Library& library, std::span<const SearchHit> hits) {
    std::vector<std::int64_t> ids;
    ids.reserve(hits.size());
    for (const auto& hit : hits) ids.push_back(hit.asset_id);
    auto paths = library.asset_original_paths_for_assets(ids);
    if (!paths) return util::fail(std::move(paths.error()));
    std::vector<SearchHit> live;
    for (const auto& hit : hits) {
        auto path = paths->find(hit.asset_id);
        std::error_code error;
        if (path != paths->end() && std::filesystem::is_regular_file(path->second, error)) live.push_back(hit);
    }
    return live;
}

// The cached list, or one loaded now and stored when the cache is still empty.
util::Result<SharedEmbeddingList> cached_or_loaded_list(const SearchContext& context) {
    {
        auto locked = context.embedding_cache.lock();
        if (!locked) return util::fail(std::move(locked.error()));
        if ((*locked)->embeddings) return SharedEmbeddingList((*locked)->embeddings);
    }
    auto loaded = load_decoded_library_embeddings(context.library, context.model_key);
    if (!loaded) return util::fail(std::move(loaded.error()));
    auto locked = context.embedding_cache.lock();
    if (!locked) return util::fail(std::move(locked.error()));
    // The loader's list is built fresh and is ours alone, so it may take the pending joins.
    return store_loaded_list(**locked, std::const_pointer_cast<EmbeddingList>(*loaded));
}

util::Result<std::vector<SearchHit>> search_library(const SearchContext& context, std::span<const float> query,
                                                    std::size_t limit) {
    auto list = cached_or_loaded_list(context);
    if (!list) return util::fail(std::move(list.error()));
    const std::vector<float> unit = index::unit_or_zero(query);
    // Score a few more than asked, so that archived assets still in the list seldom need a second round.
    std::size_t wanted = limit + std::min<std::size_t>(limit, 16);
    for (;;) {
        auto scored = score_embedding_list(**list, unit, wanted);
        if (!scored) return util::fail(std::move(scored.error()));
        auto live = live_hits(context.library, *scored);
        if (!live) return util::fail(std::move(live.error()));
        if (live->size() >= limit || scored->size() < wanted || wanted >= kMaxLiveLookup) {
            if (live->size() > limit) live->resize(limit);
            return live;
        }
        wanted = std::min(wanted * 2, kMaxLiveLookup);
    }
}

// The stored, unnormalised vector of a hit for the refinement; nothing when it has no ready row.
util::Result<std::optional<std::vector<float>>> stored_vector(const SearchContext& context, std::int64_t asset_id) {
    auto blob = context.library.load_asset_embedding(asset_id, context.model_key);
    if (!blob) return util::fail(std::move(blob.error()));
    if (!*blob) return std::optional<std::vector<float>>();
    auto values = index::decode_f32_blob(**blob);
    if (!values) return util::fail(std::move(values.error()));
    if (!index::all_finite(*values)) return std::optional<std::vector<float>>();
    return std::optional<std::vector<float>>(std::move(*values));
}

util::Status refine_hits(const SearchContext& context, std::string_view refine, std::vector<SearchHit>& hits) {
    auto text = text_embedding(refine, context.model_state, context.index_requests, context.text_embeddings);
    if (!text) return util::fail(std::move(text.error()));
    for (auto& hit : hits) {
        auto values = stored_vector(context, hit.asset_id);
        if (!values) return util::fail(std::move(values.error()));
        if (!*values) continue;
        auto score = index::cosine(*text, **values);
        if (!score) return util::fail(std::move(score.error()));
        hit.score = *score;
    }
    index::rank_hits(hits, hits.size());
    return {};
}

}  // namespace

util::Result<std::vector<SearchHit>> score_embedding_list(const EmbeddingList& list, std::span<const float> query,
                                                          std::size_t limit, std::size_t threads) {
    std::vector<float> scores(list.size());
    const std::size_t count = scoring_threads(threads, list.size());
    const std::size_t chunk = (list.size() + count - 1) / std::max<std::size_t>(count, 1);
    std::vector<char> matched(count, 1);
    std::vector<std::thread> workers;
    for (std::size_t t = 1; t < count; ++t) {
        const std::size_t begin = std::min(list.size(), t * chunk);
        const std::size_t end = std::min(list.size(), begin + chunk);
        try {
            workers.emplace_back([&, t, begin, end] { matched[t] = score_range(list, query, scores, begin, end); });
        } catch (const std::system_error&) {
            matched[t] = score_range(list, query, scores, begin, end);  // no thread to spare: score it here
        }
    }
    matched[0] = score_range(list, query, scores, 0, std::min(list.size(), chunk));
    for (auto& worker : workers) worker.join();
    if (std::find(matched.begin(), matched.end(), 0) != matched.end()) return util::fail(index::kDimensionMismatchMessage);

    // Best first; equal scores keep list order (ascending asset id), exactly as a stable sort would.
    std::vector<std::uint32_t> order(list.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto better = [&](std::uint32_t a, std::uint32_t b) {
        const auto ka = index::score_order_key(scores[a]);
        const auto kb = index::score_order_key(scores[b]);
        return ka != kb ? ka > kb : a < b;
    };
    const std::size_t kept = std::min(limit, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(), better);
    std::vector<SearchHit> hits;
    hits.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) hits.push_back({list[order[i]].asset_id, scores[order[i]]});
    return hits;
}

util::Result<std::vector<SearchHit>> search_assets(const SearchContext& context, bool library_scope,
                                                   std::span<const float> query, std::size_t limit) {
    if (library_scope) return search_library(context, query, limit);
    return index::search_embeddings_for_scope(context.library, context.model_key, query, limit);
}

util::Result<std::vector<SearchResultGroup>> group_hits(const storage::db::Library& library, bool library_scope,
                                                        std::span<const SearchHit> hits) {
    std::vector<std::int64_t> ids;
    ids.reserve(hits.size());
    for (const auto& hit : hits) ids.push_back(hit.asset_id);

    auto instances = library.board_item_instances_for_assets(ids);
    if (!instances) return util::fail(std::move(instances.error()));
    auto paths = library.asset_original_paths_for_assets(ids);
    if (!paths) return util::fail(std::move(paths.error()));
    std::unordered_map<std::int64_t, std::vector<std::int64_t>> placements;
    for (const auto& [item_id, asset_id] : *instances) placements[asset_id].push_back(item_id);

    const auto cache_path = [&](std::int64_t asset_id) {
        for (const std::uint8_t tier : {kOverviewTier, kWorkingTier}) {
            const auto side = storage::db::cache_tier_max_side(kPreviewCanvasImageMaxSide, tier);
            if (auto path = library.canvas_image_cache_path_for_tier(asset_id, side, tier)) return path;
        }
        return std::optional<std::filesystem::path>();
    };

    std::vector<SearchResultGroup> groups;
    groups.reserve(hits.size());
    for (const auto& hit : hits) {
        auto placed = placements.find(hit.asset_id);
        if (!library_scope && placed == placements.end()) continue;
        SearchResultGroup group{hit.asset_id, hit.score, std::nullopt, cache_path(hit.asset_id), {}, 0};
        if (auto path = paths->find(hit.asset_id); path != paths->end()) group.original_path = path->second;
        if (placed != placements.end()) group.item_ids = placed->second;
        group.item_count = group.item_ids.size();
        groups.push_back(std::move(group));
    }
    return groups;
}

util::Result<std::vector<SearchResultGroup>> run_text_search(const SearchContext& context,
                                                             const SearchRequest::Text& request) {
    const std::string_view trimmed = util::trim_unicode_white_space(request.query);
    if (trimmed.empty()) return std::vector<SearchResultGroup>{};
    auto query = text_embedding(trimmed, context.model_state, context.index_requests, context.text_embeddings);
    if (!query) return util::fail(std::move(query.error()));
    auto hits = search_assets(context, request.library_scope, *query, request.limit);
    if (!hits) return util::fail(std::move(hits.error()));
    return group_hits(context.library, request.library_scope, *hits);
}

util::Result<std::vector<SearchResultGroup>> run_image_pivot_search(const SearchContext& context,
                                                                    const SearchRequest::ImagePivot& request) {
    auto blob = context.library.load_asset_embedding(request.asset_id, context.model_key);
    if (!blob) return util::fail(std::move(blob.error()));
    if (!*blob) return util::fail(kPivotNotIndexedMessage);
    auto pivot = normalized_embedding_blob(**blob);
    if (!pivot) return util::fail(std::move(pivot.error()));

    auto hits = search_assets(context, request.library_scope, *pivot, kPivotCandidates);
    if (!hits) return util::fail(std::move(hits.error()));
    std::erase_if(*hits, [&](const SearchHit& hit) { return hit.asset_id == request.asset_id; });

    if (request.refine_query) {
        const std::string_view refine = util::trim_unicode_white_space(*request.refine_query);
        if (!refine.empty()) {
            if (auto refined = refine_hits(context, refine, *hits); !refined) return util::fail(refined.error());
        }
    }
    if (hits->size() > request.limit) hits->resize(request.limit);
    return group_hits(context.library, request.library_scope, *hits);
}

}  // namespace semantic_search::service
