// The load and backfill jobs over the library's cache tiers.
#include "jobs/import_existing.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "image_formats/image_formats_internal.hpp"
#include "image_formats/import_guard.hpp"
#include "jobs/import_file.hpp"
#include "jobs/import_job_clock.hpp"
#include "jobs/import_texture.hpp"
#include "storage/db_cache_tier.hpp"
#include "util/format.hpp"
#include "util/text.hpp"

namespace jobs::import {

namespace {

namespace fs = std::filesystem;
using image_formats::DecodedImage;
using image_formats::PixelBytes;
using RenderState = std::shared_ptr<platform::texture_queue::TextureQueue>;

// The error_code overload does not throw: a missing or unreadable path simply counts as no file.
bool is_plain_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// The tier file a backfill may shrink instead of decoding the original; none when the original is the source.
std::optional<fs::path> smaller_backfill_source(const storage::db::Library& library, std::int64_t asset_id,
                                                std::uint32_t tier_side, std::uint8_t tier,
                                                std::uint32_t working_side) {
    // Ordered by preference, as the first candidate that exists as a regular file is used. Tier 0
    // can be made from a tier 1 file, tier 1 only from its legacy file, and any other tier leaves
    // the list empty, so the original is decoded.
    std::vector<fs::path> candidates;
    if (tier == 0) {
        // The tier 1 file at the working side comes first, then a tier 1 file stored at the
        // requested side.
        if (auto working = library.canvas_image_cache_path_for_tier(asset_id, working_side, 1)) {
            candidates.push_back(std::move(*working));
        }
        if (auto same_side = library.canvas_image_cache_path_for_tier(asset_id, tier_side, 1)) {
            candidates.push_back(std::move(*same_side));
        }
        // The legacy lookup gives a plain path and not an optional, so whether the file exists is
        // settled only by the check below.
        candidates.push_back(library.legacy_canvas_image_cache_path_for_tier(asset_id, tier_side, 1));
    } else if (tier == 1) {
        candidates.push_back(library.legacy_canvas_image_cache_path_for_tier(asset_id, tier_side, 1));
    }
    for (auto& candidate : candidates) {
        if (is_plain_file(candidate)) return std::move(candidate);
    }
    return std::nullopt;
}

// GIF and WebP may be animated, and only the original holds every frame.
bool may_be_animated(std::string_view mime_type) { return mime_type == "image/gif" || mime_type == "image/webp"; }

// What a raster load found before the pixels are made ready for display.
struct RasterSource {
    // These pixels are the still picture. When animation is set, load_raster takes the pixels and
    // size from the animation and leaves these unused.
    PixelBytes rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<image_formats::AnimatedPreview> animation;
    ExistingLoadDiagnostics diagnostics;
};

// Goes past the cache tiers and decodes the original each time. A GIF or WebP without an animation
// comes back as a plain still, and load_raster then treats it like any other raster.
util::Result<RasterSource> load_animatable_original(const data::asset::ImageAsset& asset, std::size_t bound) {
    auto decoded = image_formats::decode_image_file(asset.original_path);
    if (!decoded) return util::fail(decoded.error());
    auto still = fit_preview({std::move(decoded->rgba), decoded->width, decoded->height}, bound);
    if (!still) return util::fail(still.error());
    // The diagnostics name the original with its own size and byte count, not the fitted size. The
    // closing false says that no cache file was built for this load.
    RasterSource source{std::move(still->rgba), still->width, still->height, std::nullopt,
                        ExistingLoadDiagnostics{asset.original_path, decoded->source_bytes, decoded->source_width,
                                                decoded->source_height, ExistingLoadSourceKind::Original, false}};
    if (decoded->animation) {
        // The frames are scaled from the full decoded size under the same bound as the still, so
        // they do not depend on the fitted copy above.
        auto animation = image_formats::preview_animation_from_frames(decoded->width, decoded->height,
                                                                      decoded->animation->frames, bound);
        if (!animation) return util::fail(animation.error());
        source.animation = std::move(*animation);
    }
    return source;
}

// Wraps the result of load_cache_tier in the shape that load_raster shares with animatable
// originals. The animation stays empty, since a tier file holds a single picture.
util::Result<RasterSource> load_tier(const storage::db::Library& library, const data::asset::ImageAsset& asset,
                                     std::uint32_t tier_side, std::uint8_t tier, std::uint32_t working_side) {
    auto tier_pixels = load_cache_tier(library, asset, tier_side, tier, working_side);
    if (!tier_pixels) return util::fail(std::move(tier_pixels.error()));
    return RasterSource{std::move(tier_pixels->rgba), tier_pixels->width, tier_pixels->height, std::nullopt,
                        std::move(tier_pixels->diagnostics)};
}

// Reads the document and rasterises nothing here: the item gets the SVG's address and bytes as
// content, and its pixels are not set. No tier, texture or render queue is involved.
util::Result<LoadedCanvasItem> load_svg(const LoadExistingRequest& request, LoadedCanvasItem item,
                                        ImportJobClock& clock) {
    const data::asset::ImageAsset& asset = request.record.asset;
    const auto decode_start = clock.now();
    auto document = read_svg_document(asset.original_path);
    if (!document) return util::fail(document.error());
    clock.record(&ImportTrace::decode, decode_start);
    // The content carries the size recorded in the asset, while the item below takes the size read
    // from the document itself. The two may differ.
    item.content.value = ImportedPreviewTexture::Svg{svg_uri(asset.original_path), document->bytes, asset.width,
                                                     asset.height};
    item.width = document->width;
    item.height = document->height;
    return item;
}

// Both sources give a RasterSource, and the paths part again on its animation: a still gets a
// texture as its content, an animation is handed over as frames and its content is left as it was.
util::Result<LoadedCanvasItem> load_raster(const storage::db::Library& library, const LoadExistingRequest& request,
                                           LoadedCanvasItem item, const RenderState& render_state,
                                           ImportJobClock& clock) {
    const data::asset::ImageAsset& asset = request.record.asset;
    const auto pixels_start = clock.now();
    const std::uint32_t tier_side = storage::db::cache_tier_max_side(request.canvas_image_max_side, request.tier);
    // The original is bounded here by both the texture limit and the tier side. A tier file is
    // asked for by tier side alone, and the texture limit is applied to it further down.
    auto source = may_be_animated(asset.mime_type)
                      ? load_animatable_original(asset, texture_side_bound(request.max_texture_side, tier_side))
                      : load_tier(library, asset, tier_side, request.tier,
                                  storage::db::cache_tier_max_side(request.canvas_image_max_side, 1));
    if (!source) return util::fail(source.error());

    if (source->animation) {
        const image_formats::AnimatedPreview& animation = *source->animation;
        // The first frame stands in as the item's pixels. It is not moved out, because the whole
        // animation, first frame included, goes into the item at the end.
        item.pixels = std::make_shared<const PixelBytes>(animation.frames.front().rgba);
        item.width = animation.width;
        item.height = animation.height;
    } else {
        // A tier file may be larger than the texture limit, so it is fitted once more, in memory
        // only. The stored tier file is not changed.
        auto shown = fit_preview({std::move(source->rgba), source->width, source->height}, request.max_texture_side);
        if (!shown) return util::fail(shown.error());
        item.pixels = std::make_shared<const PixelBytes>(std::move(shown->rgba));
        item.width = shown->width;
        item.height = shown->height;
    }
    clock.record(&ImportTrace::decode, pixels_start);

    // Only stills get a texture here. The test reads source->animation, so it has to come before
    // the move below.
    if (!source->animation) {
        auto texture = build_tier_preview_texture(render_state, item.pixels, item.width, item.height, request.tier);
        if (!texture) return util::fail(texture.error());
        item.content = std::move(*texture);
    }
    // Measured from pixels_start like the decode time, so the preview time includes decoding and
    // is not to be added to it.
    clock.record(&ImportTrace::preview, pixels_start);
    item.animation = std::move(source->animation);
    item.load_diagnostics = std::move(source->diagnostics);
    return item;
}

// Takes its own copy of the request because the clock is given that copy's trace, while the
// callers hold a const request.
util::Result<LoadedCanvasItem> load_existing_item(const storage::db::Library& library, LoadExistingRequest request,
                                                  const RenderState& render_state) {
    ImportJobClock clock(request.trace);
    LoadedCanvasItem item;
    item.request_id = request.request_id;
    item.record = request.record;
    item.board_id = request.board_id;
    item.tier = request.tier;
    item.import_kind = ImportKind::LoadExisting;
    auto loaded = original_mime_type_is_svg(request.record.asset.mime_type)
                      ? load_svg(request, std::move(item), clock)
                      : load_raster(library, request, std::move(item), render_state, clock);
    if (!loaded) return loaded;
    // The clock has to finish before the trace is copied into the item; copied earlier, the trace
    // would lack whatever finishing adds. A failed load returns above and carries no trace.
    clock.finish();
    loaded->trace = request.trace;
    return loaded;
}

}  // namespace

// Tier files are always our own JPEG, WebP or PNG, so they are decoded in process only: the operating-system
// fallback would start child processes for nothing on a damaged file.
util::Result<DecodedImage> decode_tier_file(const fs::path& path) {
    // Tier files go through this one reader, whether they are loaded for display or used as the
    // source of a smaller tier.
    auto bytes = image_formats::detail::read_whole_file(path);
    if (!bytes) return util::fail(util::format("failed to open image: {}", bytes.error()));
    return image_formats::decode_image_bytes_with_path_hint(*bytes, util::path_to_text(path), std::nullopt, path);
}

// Picks a source, decodes it, fits it to tier_side, stores the result and returns the same pixels,
// so a caller that wants to show them need not read the new file back.
util::Result<BackfilledImage> backfill_canvas_image_cache(const storage::db::Library& library,
                                                          const data::asset::ImageAsset& asset,
                                                          std::uint32_t tier_side, std::uint8_t tier,
                                                          std::uint32_t working_side) {
    const std::optional<fs::path> smaller = smaller_backfill_source(library, asset.id, tier_side, tier, working_side);
    // A smaller cached file saves decoding the full original. Only when none exists is the
    // original opened, with tier_side passed along to the decoder.
    auto decoded = smaller ? decode_tier_file(*smaller)
                           : image_formats::decode_image_file_fitted(asset.original_path, tier_side);
    if (!decoded) return util::fail(decoded.error());
    // Applied to both sources, since a cached file may be larger than the wanted tier: one stored
    // at the working side still has to shrink to tier_side.
    auto resized = fit_preview({std::move(decoded->rgba), decoded->width, decoded->height}, tier_side);
    if (!resized) return util::fail(resized.error());
    auto written = library.store_canvas_image_cache_for_tier(asset.id, tier_side, tier, resized->rgba,
                                                             resized->width, resized->height);
    if (!written) return util::fail(written.error());
    std::error_code size_error;
    // The file is already written and its pixels are good, so a failed size query does not fail
    // the backfill. The size is then reported as 0, which keeps the error value of file_size out
    // of the diagnostics.
    const std::uintmax_t size = fs::file_size(*written, size_error);
    return BackfilledImage{std::move(resized->rgba), resized->width, resized->height, std::move(*written),
                           size_error ? 0 : static_cast<std::uint64_t>(size),
                           smaller ? *smaller : asset.original_path};
}

// Serves the tier from its file if that decodes, and otherwise rebuilds it. A missing file and a
// damaged one therefore both end in the backfill, and only a failed backfill is reported to the
// caller.
util::Result<TierPixels> load_cache_tier(const storage::db::Library& library, const data::asset::ImageAsset& asset,
                                         std::uint32_t tier_side, std::uint8_t tier, std::uint32_t working_side) {
    if (auto found = library.canvas_image_cache_path_for_tier(asset.id, tier_side, tier)) {
        if (auto decoded = decode_tier_file(*found)) {
            return TierPixels{std::move(decoded->rgba), decoded->width, decoded->height,
                              ExistingLoadDiagnostics{*found, decoded->source_bytes, decoded->width, decoded->height,
                                                      ExistingLoadSourceKind::Cache, false}};
        }
        // Damaged: gone before it is rebuilt, so no later load trips over it again.
        std::error_code ignored;
        // The outcome of the removal is not checked; the rebuild below runs either way.
        fs::remove(*found, ignored);
    }
    auto backfilled = backfill_canvas_image_cache(library, asset, tier_side, tier, working_side);
    if (!backfilled) return util::fail(backfilled.error());
    // The pixels come from memory, not from the file just written. The closing true marks the tier
    // as built during this load, where a cache hit reports false.
    return TierPixels{std::move(backfilled->rgba), backfilled->width, backfilled->height,
                      ExistingLoadDiagnostics{backfilled->path, backfilled->file_size, backfilled->width,
                                              backfilled->height, ExistingLoadSourceKind::Cache, true}};
}

ImportResult load_existing(const storage::db::Library& library, const LoadExistingRequest& request,
                           const RenderState& render_state) {
    // Used twice: for errors returned by the load and as the handler given to guard_job, so both
    // give the same kind of failed result for this request.
    const auto failed = [&](std::string message) { return failure_result(ImportRequest{request}, std::move(message)); };
    return guard_job(
        [&]() -> ImportResult {
            auto item = load_existing_item(library, request, render_state);
            if (!item) return failed(std::move(item.error()));
            return {ImportResult::Loaded{std::move(*item)}};
        },
        failed);
}

// Fills a tier ahead of need. The pixels that the backfill returns are dropped, and only the asset
// id and tier are reported.
ImportResult backfill_cache_tier(const storage::db::Library& library, const BackfillCacheTierRequest& request) {
    const auto failed = [&](std::string message) { return failure_result(ImportRequest{request}, std::move(message)); };
    return guard_job(
        [&]() -> ImportResult {
            const data::asset::ImageAsset& asset = request.record.asset;
            const std::uint32_t side = storage::db::cache_tier_max_side(request.canvas_image_max_side, request.tier);
            // A tier that already has a file counts as done without being decoded here. Damage is
            // noticed later, when load_cache_tier tries to read the file.
            if (library.canvas_image_cache_path_for_tier(asset.id, side, request.tier)) {
                return {ImportResult::BackfillDone{asset.id, request.tier}};
            }
            // The last argument is the tier 1 side, which serves as the working side. For a tier 1
            // request it equals side; for tier 0 it points to the larger file that may be shrunk.
            auto written = backfill_canvas_image_cache(
                library, asset, side, request.tier, storage::db::cache_tier_max_side(request.canvas_image_max_side, 1));
            if (!written) return failed(std::move(written.error()));
            return {ImportResult::BackfillDone{asset.id, request.tier}};
        },
        failed);
}

}  // namespace jobs::import
