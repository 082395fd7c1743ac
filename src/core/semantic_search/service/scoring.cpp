// Library- and board-scope scoring, the image-pivot search, and the grouping of hits into results.
#include "semantic_search/service/scoring.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "jobs/import_worker.hpp"
#include "storage/db_cache_tier.hpp"
#include "util/processor_load.hpp"
#include "util/text.hpp"

namespace semantic_search::service {

namespace {

// The setting value the result previews' cache files are looked up under.
constexpr std::uint32_t kPreviewCanvasImageMaxSide = 2000;
constexpr std::uint8_t kOverviewTier = 0;
constexpr std::uint8_t kWorkingTier = 1;
// The most asset ids one liveness lookup binds, below SQLite's limit of 32766 variables.
constexpr std::size_t kMaxLiveLookup = 32000;
// ---- The library scan ----
//
// A library query reads every cached vector once (100,000 images are 307 MB), so it runs at the speed of memory:
// the dot product must cost less than the read, and more threads help only until the memory bus is full.

// Four floats per operation: SSE on x86-64's baseline, NEON on ARM, plain floats where there is neither.
typedef float Lanes __attribute__((vector_size(16)));
constexpr std::size_t kLaneFloats = sizeof(Lanes) / sizeof(float);
// Eight independent sums keep the adders busy while each addition's latency runs out.
constexpr std::size_t kSums = 8;
constexpr std::size_t kStepFloats = kLaneFloats * kSums;

Lanes load_lanes(const float* at) {
    Lanes lanes;
    std::memcpy(&lanes, at, sizeof lanes);  // unaligned: vectors lie wherever the allocator put them
    return lanes;
}

// The dot product as 32 partial sums combined in a fixed order. It differs from the in-order sum of `index::dot`
// within float rounding only, and its order of additions never depends on where a vector lies in memory, so equal
// vectors always score equally and ties keep their list order.
float scan_dot(const float* a, const float* b, std::size_t n) {
    Lanes sums[kSums];
    for (auto& sum : sums) sum = Lanes{-0.0f, -0.0f, -0.0f, -0.0f};
    std::size_t i = 0;
    for (; i + kStepFloats <= n; i += kStepFloats) {
#pragma GCC unroll 8
        for (std::size_t k = 0; k < kSums; ++k) {
            sums[k] += load_lanes(a + i + k * kLaneFloats) * load_lanes(b + i + k * kLaneFloats);
        }
    }
    for (std::size_t width = kSums / 2; width > 0; width /= 2) {
        for (std::size_t k = 0; k < width; ++k) sums[k] += sums[k + width];
    }
    float total = (sums[0][0] + sums[0][1]) + (sums[0][2] + sums[0][3]);
    for (; i < n; ++i) total += a[i] * b[i];
    return total;
}

// Blocks of about this many bytes are the unit the threads take: a block's scores stay in the first-level cache
// while they are sifted into the thread's best hits, and blocks are small enough that a thread slowed by other
// programs leaves its share to the others instead of holding up the query.
constexpr std::size_t kBlockBytes = 256 * 1024;
constexpr std::size_t kMaxScanThreads = 4;
// Below this many bytes a thread's share costs less than starting the thread.
constexpr std::size_t kMinBytesPerThread = 8 * 1024 * 1024;

std::size_t scan_threads(std::size_t requested, std::size_t bytes, std::size_t blocks) {
    std::size_t threads = requested;
    if (threads == 0) {
        threads = scan_thread_count(bytes, jobs::import::available_processors(),
                                    util::processor_load::runnable_threads());
    }
    return std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(blocks, 1));
}

// A hit's place in the ranking: the score under the IEEE-754 total order, best first, then the list position.
struct Ranked {
    std::int32_t key;
    std::uint32_t position;
    float score;
};

bool ranks_before(const Ranked& a, const Ranked& b) { return a.key != b.key ? a.key > b.key : a.position < b.position; }

// The best `limit` of the scores one thread sees, as a heap whose top is the worst of them.
class BestHits {
public:
    explicit BestHits(std::size_t limit) : limit_(limit) {}

    void offer(float score, std::uint32_t position) {
        if (limit_ == 0) return;
        const Ranked hit{index::score_order_key(score), position, score};
        if (heap_.size() < limit_) {
            heap_.push_back(hit);
            std::push_heap(heap_.begin(), heap_.end(), ranks_before);
        } else if (ranks_before(hit, heap_.front())) {
            std::pop_heap(heap_.begin(), heap_.end(), ranks_before);
            heap_.back() = hit;
            std::push_heap(heap_.begin(), heap_.end(), ranks_before);
        }
    }
    const std::vector<Ranked>& hits() const { return heap_; }

private:
    std::size_t limit_;
    std::vector<Ranked> heap_;
};

// One thread's part of the scan: blocks taken in turn until none is left, or an entry whose length differs from
// the query's is met (anywhere, by any thread).
void scan_blocks(const EmbeddingList& list, std::span<const float> query, std::size_t block_entries,
                 std::atomic<std::size_t>& next_block, std::atomic<bool>& mismatch, BestHits& best) {
    std::vector<float> scores(block_entries);
    for (;;) {
        const std::size_t begin = next_block.fetch_add(1, std::memory_order_relaxed) * block_entries;
        if (begin >= list.size() || mismatch.load(std::memory_order_relaxed)) return;
        const std::size_t end = std::min(list.size(), begin + block_entries);
        for (std::size_t i = begin; i < end; ++i) {
            if (list[i].embedding.size() != query.size()) {
                mismatch.store(true, std::memory_order_relaxed);
                return;
            }
            scores[i - begin] = scan_dot(query.data(), list[i].embedding.data(), query.size());
        }
        for (std::size_t i = begin; i < end; ++i) best.offer(scores[i - begin], static_cast<std::uint32_t>(i));
    }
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

SearchOutcome<void> refine_hits(const SearchContext& context, std::string_view refine, std::vector<SearchHit>& hits) {
    auto text = text_embedding(refine, context.model_state, context.index_requests, context.text_embeddings);
    if (!text) return std::unexpected(std::move(text.error()));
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

// Memory bandwidth is full at about four threads on this class of machine (measured: a plain read of 307 MB took
// 8.2 ms on four threads and 15.8 ms on eight, on a busy machine): more threads only wait for cores. A thread
// started where no processor is free waits for one, and the query waits for its share: on a loaded machine three
// threads over 10,000 vectors took 4.1 times as long as the caller alone.
std::size_t scan_thread_count(std::size_t bytes, std::size_t usable_processors, std::optional<std::size_t> runnable) {
    const std::size_t others = runnable && *runnable > 0 ? *runnable - 1 : 0;
    const std::size_t free = usable_processors > others ? usable_processors - others : 0;
    const std::size_t threads = std::min({free, kMaxScanThreads, bytes / kMinBytesPerThread});
    return std::max<std::size_t>(threads, 1);
}

util::Result<std::vector<SearchHit>> score_embedding_list(const EmbeddingList& list, std::span<const float> query,
                                                          std::size_t limit, std::size_t threads) {
    const std::size_t vector_bytes = std::max<std::size_t>(query.size() * sizeof(float), 1);
    const std::size_t block_entries = std::max<std::size_t>(kBlockBytes / vector_bytes, 1);
    const std::size_t blocks = (list.size() + block_entries - 1) / block_entries;
    const std::size_t count = scan_threads(threads, list.size() * vector_bytes, blocks);
    limit = std::min(limit, list.size());

    std::atomic<std::size_t> next_block{0};
    std::atomic<bool> mismatch{false};
    std::vector<BestHits> best(count, BestHits(limit));
    std::vector<std::thread> workers;
    for (std::size_t t = 1; t < count; ++t) {
        try {
            workers.emplace_back([&, t] { scan_blocks(list, query, block_entries, next_block, mismatch, best[t]); });
        } catch (const std::system_error&) {
            break;  // no thread to spare: the others take its blocks
        }
    }
    scan_blocks(list, query, block_entries, next_block, mismatch, best[0]);
    for (auto& worker : workers) worker.join();
    if (mismatch.load()) return util::fail(index::kDimensionMismatchMessage);

    // Best first; equal scores keep list order (ascending asset id), exactly as a stable sort would.
    std::vector<Ranked> ranked;
    for (const auto& thread_best : best) ranked.insert(ranked.end(), thread_best.hits().begin(), thread_best.hits().end());
    std::sort(ranked.begin(), ranked.end(), ranks_before);
    if (ranked.size() > limit) ranked.resize(limit);
    std::vector<SearchHit> hits;
    hits.reserve(ranked.size());
    for (const auto& hit : ranked) hits.push_back({list[hit.position].asset_id, hit.score});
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

SearchOutcome<std::vector<SearchResultGroup>> run_text_search(const SearchContext& context,
                                                              const SearchRequest::Text& request) {
    const std::string_view trimmed = util::trim_unicode_white_space(request.query);
    if (trimmed.empty()) return std::vector<SearchResultGroup>{};
    auto query = text_embedding(trimmed, context.model_state, context.index_requests, context.text_embeddings);
    if (!query) return std::unexpected(std::move(query.error()));
    auto hits = search_assets(context, request.library_scope, *query, request.limit);
    if (!hits) return util::fail(std::move(hits.error()));
    return group_hits(context.library, request.library_scope, *hits);
}

SearchOutcome<std::vector<SearchResultGroup>> run_image_pivot_search(const SearchContext& context,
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
            if (auto refined = refine_hits(context, refine, *hits); !refined) {
                return std::unexpected(std::move(refined.error()));
            }
        }
    }
    if (hits->size() > request.limit) hits->resize(request.limit);
    return group_hits(context.library, request.library_scope, *hits);
}

}  // namespace semantic_search::service
