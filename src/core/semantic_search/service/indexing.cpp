// Embedding one asset and the index worker's loop: model loads, single assets and backfills, one at a time.
#include "semantic_search/service/indexing.hpp"

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

#include "image_formats/raster_mime.hpp"
#include "semantic_search/index/ranking.hpp"
#include "storage/db_cache_tier.hpp"
#include "util/text.hpp"

namespace semantic_search::service {

namespace {

using storage::db::EmbeddingStatus;

void send(const IndexWorkerContext& context, IndexResult::Failed failed) {
    (void)context.index_results.send(IndexResult{std::move(failed)});
}

// The side of the stored working tiers, from the workspace settings as last saved; none when they cannot be read.
std::optional<std::uint32_t> working_tier_side(const storage::db::Library& library) {
    auto session = library.load_user_session();
    if (!session) return std::nullopt;
    return storage::db::cache_tier_max_side(session->workspace_settings.canvas_image_max_side, 1);
}

// The asset's working tier when it is a reduction of the original that still covers the model's input on both
// axes, and its file exists: the tier of a 12 MP photo decodes in a tenth of the time of the original, and the
// model sees the same picture. Otherwise (a small original, a tier not yet written) the original.
std::optional<std::filesystem::path> reduced_source(const IndexWorkerContext& context,
                                                    const data::asset::ImageAsset& asset,
                                                    std::optional<std::uint32_t> tier_side) {
    if (!tier_side) return std::nullopt;
    const std::uint32_t long_side = std::max(asset.width, asset.height);
    const std::uint32_t short_side = std::min(asset.width, asset.height);
    if (long_side <= *tier_side) return std::nullopt;
    const double reduced_short_side = static_cast<double>(short_side) * *tier_side / long_side;
    if (reduced_short_side < context.model_spec.image_size) return std::nullopt;
    return context.library.canvas_image_cache_path_for_tier(asset.id, *tier_side, 1);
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
               const std::filesystem::path& original_path, std::optional<std::uint32_t> tier_side) {
    const std::string path_text = util::path_to_text(original_path);
    util::Result<std::vector<float>> stored = util::fail("indexing did not run");
    try {
        auto asset = context.library.load_asset(asset_id);
        if (!asset) {
            stored = util::fail(std::move(asset.error()));
        } else if (!indexable_mime_type(asset->mime_type)) {
            return;  // SVG and other types without raster derivatives get no embedding
        } else {
            stored = index_asset(context, asset_id, original_path, reduced_source(context, *asset, tier_side));
        }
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
    const auto tier_side = working_tier_side(context.library);
    for (const auto& job : *jobs) {
        if (context.stopping->load()) return;
        index_one(context, warmer, job.asset_id, job.original_path, tier_side);
    }
}

}  // namespace

bool indexable_mime_type(std::string_view mime_type) {
    return residency::asset_mime_type_supports_raster_derivatives(mime_type);
}

util::Result<std::vector<float>> index_asset(const IndexWorkerContext& context, std::int64_t asset_id,
                                             const std::filesystem::path& original_path,
                                             const std::optional<std::filesystem::path>& reduced) {
    const std::string path_text = util::path_to_text(original_path);
    const std::string_view key = context.model_spec.model_id;
    if (auto pending = context.library.upsert_asset_embedding_status(
            asset_id, key, context.model_spec.embedding_dim, EmbeddingStatus::Pending, std::nullopt, path_text);
        !pending) {
        return util::fail(std::move(pending.error()));
    }
    auto model = ensure_model(*context.model_state, context.model_spec, context.loader, context.index_results);
    if (!model) return util::fail(std::move(model.error()));
    // A reduced copy that fails to decode (damaged, or replaced meanwhile) leaves the original to say why.
    util::Result<std::vector<float>> values = util::fail("no reduced copy");
    if (reduced) values = (*model)->embed_image_path(*reduced);
    if (!values) values = (*model)->embed_image_path(original_path);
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
                    index_one(context, warmer, one->asset_id, one->original_path, working_tier_side(context.library));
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
