// Embedding one asset and the index worker's loop: model loads, single assets and backfills, one at a time.
#include "semantic_search/service/indexing.hpp"

#include <exception>
#include <new>
#include <utility>

#include "image_formats/raster_mime.hpp"
#include "semantic_search/index/ranking.hpp"
#include "util/text.hpp"

namespace semantic_search::service {

namespace {

using storage::db::EmbeddingStatus;

void send(const IndexWorkerContext& context, IndexResult::Failed failed) {
    (void)context.index_results.send(IndexResult{std::move(failed)});
}

// Whether the asset gets an embedding. A failed read is not a reason to skip: the job then fails with it.
util::Result<bool> should_index(const storage::db::Library& library, std::int64_t asset_id) {
    auto asset = library.load_asset(asset_id);
    if (!asset) return util::fail(std::move(asset.error()));
    return indexable_mime_type(asset->mime_type);
}

// Whether the asset has its embedding for the model already. A failed read is no reason to skip: the job reads
// the library again and fails with it.
bool already_embedded(const IndexWorkerContext& context, std::int64_t asset_id) {
    auto stored = context.library.load_asset_embedding(asset_id, context.model_spec.model_id);
    return stored && stored->has_value();
}

// One asset from start to event: the job, then either the cache join or the "failed" row. Runs the job inside a
// catch so that an exception becomes this asset's failure instead of ending the worker.
void index_one(const IndexWorkerContext& context, CacheWarmer& warmer, std::int64_t asset_id,
               const std::filesystem::path& original_path) {
    const std::string path_text = util::path_to_text(original_path);
    util::Result<std::vector<float>> stored = util::fail("indexing did not run");
    try {
        auto wanted = should_index(context.library, asset_id);
        if (wanted && !*wanted) return;  // SVG and other types without raster derivatives get no embedding
        stored = wanted ? index_asset(context, asset_id, original_path) : util::fail(std::move(wanted.error()));
    } catch (const std::bad_alloc&) {
        stored = util::fail("out of memory while indexing");
    } catch (const std::exception& error) {
        stored = util::fail(error.what());
    }
    if (stored) {
        join_search_embedding_cache(*context.embedding_cache, asset_id, index::unit_or_zero(*stored));
        warmer.warm_search_embedding_cache();
        (void)context.index_results.send(IndexResult{IndexResult::AssetIndexed{}});
        return;
    }
    (void)context.library.upsert_asset_embedding_status(asset_id, context.model_spec.model_id, context.model_spec.embedding_dim,
                                                        EmbeddingStatus::Failed, stored.error(), path_text);
    send(context, {stored.error(), asset_id});
}

void backfill(const IndexWorkerContext& context, CacheWarmer& warmer) {
    if (auto model = ensure_model(*context.model_state, context.model_spec, context.loader, context.index_results); !model) {
        send(context, {std::move(model.error()), std::nullopt});
        return;
    }
    auto jobs = context.library.missing_live_canvas_asset_jobs_for_model(context.model_spec.model_id);
    if (!jobs) {
        send(context, {std::move(jobs.error()), std::nullopt});
        return;
    }
    for (const auto& job : *jobs) {
        if (context.stopping->load()) return;
        index_one(context, warmer, job.asset_id, job.original_path);
    }
}

}  // namespace

bool indexable_mime_type(std::string_view mime_type) {
    return residency::asset_mime_type_supports_raster_derivatives(mime_type);
}

util::Result<std::vector<float>> index_asset(const IndexWorkerContext& context, std::int64_t asset_id,
                                             const std::filesystem::path& original_path) {
    const std::string path_text = util::path_to_text(original_path);
    const std::string_view key = context.model_spec.model_id;
    if (auto pending = context.library.upsert_asset_embedding_status(
            asset_id, key, context.model_spec.embedding_dim, EmbeddingStatus::Pending, std::nullopt, path_text);
        !pending) {
        return util::fail(std::move(pending.error()));
    }
    auto model = ensure_model(*context.model_state, context.model_spec, context.loader, context.index_results);
    if (!model) return util::fail(std::move(model.error()));
    auto values = (*model)->embed_image_path(original_path);
    if (!values) return util::fail(std::move(values.error()));
    // A NaN stored here would score NaN, which ranks above every real score.
    if (!index::all_finite(*values)) return util::fail("embedding has non-finite values");
    if (auto written = context.library.upsert_asset_embedding_blob(asset_id, key, *values, path_text); !written) {
        return util::fail(std::move(written.error()));
    }
    return std::move(*values);
}

void index_worker_loop(Receiver<IndexRequest> requests, IndexWorkerContext context) {
    CacheWarmer warmer(context.library, std::string(context.model_spec.model_id), context.embedding_cache);
    warmer.warm_search_embedding_cache();
    while (auto request = requests.receive()) {
        try {
            if (std::holds_alternative<IndexRequest::EnsureModel>(request->value)) {
                (void)ensure_model(*context.model_state, context.model_spec, context.loader, context.index_results);
            } else if (auto* one = std::get_if<IndexRequest::IndexAsset>(&request->value)) {
                if (!already_embedded(context, one->asset_id)) {
                    index_one(context, warmer, one->asset_id, one->original_path);
                }
            } else {
                backfill(context, warmer);
            }
        } catch (const std::exception& error) {
            // The worker outlives any one job; the job's failure is reported like any other.
            send(context, {error.what(), std::nullopt});
        }
    }
}

}  // namespace semantic_search::service
