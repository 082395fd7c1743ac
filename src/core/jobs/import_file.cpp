// The file import job: the size check, the SVG branch with its trial raster, the raster branch, the sizing rule and
// the SVG key.
#include "jobs/import_file.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "image_formats/image_formats_internal.hpp"
#include "image_formats/import_guard.hpp"
#include "jobs/import_job_clock.hpp"
#include "jobs/import_layout.hpp"
#include "jobs/import_original.hpp"
#include "jobs/import_texture.hpp"
#include "platform/svg_raster.hpp"
#include "storage/db_cache_tier.hpp"
#include "util/format.hpp"
#include "util/regular_file.hpp"
#include "util/siphash.hpp"

namespace jobs::import {

namespace {

namespace fs = std::filesystem;
using RenderState = std::shared_ptr<platform::texture_queue::TextureQueue>;

// Refuses a file above the limit from its size alone. A size that cannot be read is left to the open that follows,
// whose message says why.
util::Status check_file_size(const fs::path& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (!error && size > kImportFileSizeLimit) {
        return util::fail(util::format("{}: image file is too large ({} bytes > {} byte limit)", path,
                                       static_cast<std::uint64_t>(size), kImportFileSizeLimit));
    }
    return {};
}

util::Result<fs::path> store(const storage::db::Library& library, const fs::path& path) {
    auto stored = library.store_original(path);
    if (!stored) return util::fail(util::format("{}: {}", path, stored.error()));
    return stored;
}

util::Result<std::uint64_t> recorded_size(const OriginalSource& source, const fs::path& stored) {
    if (source.file_size) return *source.file_size;
    std::error_code error;
    const std::uintmax_t size = fs::file_size(stored, error);
    if (error) return util::fail(util::format("failed to read {} metadata: {}", source.stored_name, util::error_text(error)));
    return static_cast<std::uint64_t>(size);
}

// Place, store and persist, as both branches do once the source size is known. The spot comes first, so that a
// board that refuses the import leaves no copy behind; a copy that no row names is removed at once rather than
// at the next start.
util::Result<data::board_item::BoardItemWithAsset> place_and_persist(const storage::db::Library& library,
                                                                     const ImportPlacementContext& placement,
                                                                     const OriginalSource& source,
                                                                     std::string_view mime_type, std::uint32_t width,
                                                                     std::uint32_t height, ImportJobClock& clock) {
    const ImportSizing sizing =
        import_sizing(width, height, placement.target_canvas_area, placement.auto_image_scaling);
    auto centre = resolve_import_world(library, placement.board_id, placement.anchor, placement.viewport,
                                       placement.preferred_center, sizing.width, sizing.height, placement.gap);
    if (!centre) return util::fail(centre.error());

    const auto store_start = clock.now();
    auto stored = source.store();
    if (!stored) return util::fail(stored.error());
    auto stored_size = recorded_size(source, *stored);
    if (!stored_size) return util::fail(stored_size.error());
    auto record = library.persist_imported_image_to_board(placement.board_id, *stored, mime_type, width, height,
                                                          centre->x, centre->y, sizing.scale, *stored_size);
    if (!record) {
        (void)library.remove_stored_original(*stored);
        return util::fail(util::format("{}: {}", *stored, record.error()));
    }
    clock.record(&ImportTrace::store, store_start);
    return record;
}

// Draws the document once, in the helper process under its limits, at the size it is placed at (bounded as a
// raster image's working tier and preview are), so that a drawing the canvas could never show is refused before
// anything of it is stored.
// The error is the rasteriser's "cannot rasterize SVG: {}".
util::Status check_svg_draws(const SvgDocument& document, const ImportPlacementContext& placement,
                             std::stop_token stop) {
    const ImportSizing sizing =
        import_sizing(document.width, document.height, placement.target_canvas_area, placement.auto_image_scaling);
    const auto pixels = [](float points) { return static_cast<std::size_t>(std::max(std::lround(points), 1L)); };
    const std::size_t width = pixels(sizing.width);
    const std::size_t height = pixels(sizing.height);
    const auto fitted = image_formats::fitted_texture_size(
        width, height, texture_side_bound(placement.max_texture_side, std::max(placement.canvas_image_max_side, 1u)));
    auto raster = platform::svg_raster::rasterize_in_child(*document.bytes, static_cast<std::uint32_t>(fitted.width),
                                                           static_cast<std::uint32_t>(fitted.height), std::move(stop));
    if (!raster) return util::fail(raster.error());
    return {};
}

// The overview tier from the working tier's pixels already in hand: the board's next open shows every image
// from it, and making it here costs a small resize instead of a second decode of the original later.
// The frame loop shows the import at this tier when the texture budget has no room for its working tier.
std::optional<image_formats::PreviewImage> store_overview_tier(const storage::db::Library& library,
                                                               std::int64_t asset_id,
                                                               std::uint32_t canvas_image_max_side,
                                                               const image_formats::PreviewImage& working) {
    const std::uint32_t overview_side = storage::db::cache_tier_max_side(canvas_image_max_side, 0);
    auto overview = image_formats::preview_image_from_rgba(working.width, working.height, working.rgba, overview_side);
    if (!overview) return std::nullopt;  // as for the working tier, a later backfill makes it
    (void)library.store_canvas_image_cache_for_tier(asset_id, overview_side, 0, overview->rgba, overview->width,
                                                    overview->height);
    return std::move(*overview);
}

// The overview beside a still import's working tier, with its texture; none when it would be no smaller.
std::optional<OverviewPreview> overview_preview(const RenderState& render_state,
                                                std::optional<image_formats::PreviewImage> overview,
                                                const LoadedCanvasItem& item) {
    if (!overview || std::uint64_t{overview->width} * overview->height >= std::uint64_t{item.width} * item.height) {
        return std::nullopt;
    }
    OverviewPreview shown{std::make_shared<const image_formats::PixelBytes>(std::move(overview->rgba)), {},
                          overview->width, overview->height};
    auto texture = build_tier_preview_texture(render_state, shown.pixels, shown.width, shown.height, 0);
    if (!texture) return std::nullopt;
    shown.content = std::move(*texture);
    return shown;
}

LoadedCanvasItem new_item(std::optional<std::uint64_t> request_id, data::board_item::BoardItemWithAsset record,
                          const ImportPlacementContext& placement, ImportKind kind) {
    LoadedCanvasItem item;
    item.request_id = request_id;
    item.record = std::move(record);
    item.trace = placement.trace;
    item.board_id = placement.board_id;
    item.tier = 1;
    item.import_kind = kind;
    return item;
}

util::Result<LoadedCanvasItem> import_svg(const storage::db::Library& library, FileImportRequest& request,
                                          std::optional<std::uint64_t> request_id, ImportJobClock& clock,
                                          std::stop_token stop) {
    const auto decode_start = clock.now();
    auto document = read_svg_document(request.path);
    if (!document) return util::fail(document.error());
    clock.record(&ImportTrace::decode, decode_start);
    const OriginalSource source{[&] { return store(library, request.path); }, std::nullopt, ImportKind::File};
    return import_svg_document(library, request.placement, request_id, std::move(*document), source, clock,
                               std::move(stop));
}

util::Result<LoadedCanvasItem> import_raster(const storage::db::Library& library, FileImportRequest& request,
                                             std::optional<std::uint64_t> request_id, const RenderState& render_state,
                                             ImportJobClock& clock) {
    const auto decode_start = clock.now();
    // Nothing of the import needs more than the working tier, so a large JPEG decodes straight to its size.
    auto decoded = image_formats::decode_image_file_fitted(
        request.path, storage::db::cache_tier_max_side(request.placement.canvas_image_max_side, 1));
    if (!decoded) return util::fail(util::format("{}: {}", request.path, decoded.error()));
    clock.record(&ImportTrace::decode, decode_start);
    const OriginalSource source{[&] { return store(library, request.path); }, decoded->source_bytes,
                                ImportKind::File};
    return import_decoded_image(library, request.placement, request_id, std::move(*decoded), source, render_state,
                                clock);
}

}  // namespace

util::Result<LoadedCanvasItem> import_svg_document(const storage::db::Library& library,
                                                   ImportPlacementContext& placement,
                                                   std::optional<std::uint64_t> request_id, SvgDocument document,
                                                   const OriginalSource& source, ImportJobClock& clock,
                                                   std::stop_token stop) {
    if (auto draws = check_svg_draws(document, placement, std::move(stop)); !draws) return util::fail(draws.error());
    auto record =
        place_and_persist(library, placement, source, "image/svg+xml", document.width, document.height, clock);
    if (!record) return util::fail(record.error());
    clock.finish();

    LoadedCanvasItem item = new_item(request_id, std::move(*record), placement, source.kind);
    // The record names the original by its final name; the stored path may be the pending one.
    item.content.value = ImportedPreviewTexture::Svg{svg_uri(item.record.asset.original_path), document.bytes,
                                                     document.width, document.height};
    item.width = document.width;
    item.height = document.height;
    return item;
}

util::Result<LoadedCanvasItem> import_decoded_image(const storage::db::Library& library,
                                                    ImportPlacementContext& placement,
                                                    std::optional<std::uint64_t> request_id,
                                                    image_formats::DecodedImage decoded_image,
                                                    const OriginalSource& source, const RenderState& render_state,
                                                    ImportJobClock& clock) {
    auto* decoded = &decoded_image;
    auto record = place_and_persist(library, placement, source, decoded->mime_type, decoded->source_width,
                                    decoded->source_height, clock);
    if (!record) return util::fail(record.error());

    // The tier and the preview both come from the one decode, the preview from the smaller tier image, so the
    // full-size pixels are resized once (and handed over, not copied; animations keep their own frames).
    const auto preview_start = clock.now();
    const std::uint32_t working_side = storage::db::cache_tier_max_side(placement.canvas_image_max_side, 1);
    auto cache_image = fit_preview({std::move(decoded->rgba), decoded->width, decoded->height}, working_side);
    if (!cache_image) return util::fail(cache_image.error());
    // A tier that fails to write, or is left for later, is created by the first load or backfill that needs it.
    if (!placement.working_tier_later) {
        (void)library.store_canvas_image_cache_for_tier(record->asset.id, working_side, 1, cache_image->rgba,
                                                        cache_image->width, cache_image->height);
    }
    auto overview = store_overview_tier(library, record->asset.id, placement.canvas_image_max_side, *cache_image);
    auto preview = fit_preview(std::move(*cache_image), placement.max_texture_side);
    if (!preview) return util::fail(preview.error());

    LoadedCanvasItem item = new_item(request_id, std::move(*record), placement, source.kind);
    item.working_tier_pending = placement.working_tier_later;
    item.width = preview->width;
    item.height = preview->height;
    item.pixels = std::make_shared<const image_formats::PixelBytes>(std::move(preview->rgba));
    if (decoded->animation) {
        auto animation = image_formats::preview_animation_from_frames(
            decoded->width, decoded->height, decoded->animation->frames,
            texture_side_bound(placement.max_texture_side, working_side));
        if (!animation) return util::fail(animation.error());
        item.animation = std::move(*animation);
    } else {
        item.overview = overview_preview(render_state, std::move(overview), item);
        // With an overview beside it, the working texture is made only once the frame that takes the item keeps
        // it: most of a large batch lands too small to show it, and each upload would cost that frame dearly.
        auto texture = item.overview ? build_held_preview_texture(render_state, item.pixels, item.width, item.height)
                                     : build_preview_texture(render_state, item.pixels, item.width, item.height);
        if (!texture) return util::fail(texture.error());
        item.content = std::move(*texture);
    }
    clock.record(&ImportTrace::preview, preview_start);
    clock.finish();
    item.trace = placement.trace;
    return item;
}

std::uint32_t svg_side_pixels(double side) {
    if (!(side >= 1.0)) return 1;  // NaN, negative, zero and sides that round to 0
    if (side >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(std::round(side));
}

util::Result<SvgDocument> parse_svg_document(std::vector<std::uint8_t> bytes) {
    if (auto bounded = platform::svg_raster::check_svg_complexity(bytes); !bounded) {
        return util::fail(util::format("failed to parse SVG: {}", bounded.error()));
    }
    const auto size = platform::svg_raster::intrinsic_size(bytes);
    if (!size) return util::fail(util::format("failed to parse SVG: {}", size.error()));
    SvgDocument document;
    document.width = svg_side_pixels(size->width);
    document.height = svg_side_pixels(size->height);
    document.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    return document;
}

util::Result<SvgDocument> read_svg_document(const fs::path& path) {
    auto bytes = image_formats::detail::read_whole_file(path);
    if (!bytes) return util::fail(util::format("failed to open SVG: {}", bytes.error()));
    return parse_svg_document(std::move(*bytes));
}

std::uint64_t stable_svg_uri_key(const fs::path& stored_path) { return util::siphash13(0, 0, stored_path.native()); }

std::string svg_uri(const fs::path& stored_path) {
    return util::format("bytes://asset-svg-{}.svg", stable_svg_uri_key(stored_path));
}

bool original_mime_type_is_svg(std::string_view mime_type) {
    return image_formats::mime_type_is_svg(mime_type);
}

bool import_path_is_svg(const fs::path& path) { return image_formats::path_extension_is(path, "svg"); }

std::size_t texture_side_bound(std::size_t max_texture_side, std::size_t side) {
    return max_texture_side == 0 ? side : std::min(max_texture_side, side);
}

util::Result<image_formats::PreviewImage> fit_preview(image_formats::PreviewImage image, std::size_t max_side) {
    const auto fitted = image_formats::fitted_texture_size(image.width, image.height, max_side);
    if (fitted.width == image.width && fitted.height == image.height) return image;
    return image_formats::preview_image_from_rgba(image.width, image.height, image.rgba, max_side);
}

ImportSizing import_sizing(std::uint32_t source_width, std::uint32_t source_height, float target_canvas_area,
                           bool auto_image_scaling) {
    const float area = std::fmax(target_canvas_area, 1.0f);  // fmax: a NaN setting counts as 1
    const auto width = static_cast<float>(source_width);
    const auto height = static_cast<float>(source_height);
    float scale = 1.0f;
    if (auto_image_scaling && source_width != 0 && source_height != 0) {
        scale = std::min(std::sqrt(area / (width * height)), 1.0f);
    }
    const float room_scale = std::max(scale, 0.01f);
    return {scale, width * room_scale, height * room_scale};
}

util::Result<LoadedCanvasItem> import_path_sync_traced(const storage::db::Library& library, FileImportRequest request,
                                                       std::optional<std::uint64_t> request_id,
                                                       const RenderState& render_state, std::stop_token stop) {
    // Guarded here too: the reports call this directly, without the worker's guard.
    return guard_job(
        [&]() -> util::Result<LoadedCanvasItem> {
            ImportJobClock clock(request.placement.trace);
            // Checked again here: the file may have been swapped since the drop looked at it.
            if (auto regular = util::check_regular_file(request.path); !regular) return util::fail(regular.error());
            if (auto size = check_file_size(request.path); !size) return util::fail(size.error());
            if (import_path_is_svg(request.path)) return import_svg(library, request, request_id, clock, stop);
            return import_raster(library, request, request_id, render_state, clock);
        },
        [](std::string message) -> util::Result<LoadedCanvasItem> { return util::fail(std::move(message)); });
}

ImportResult import_path(const storage::db::Library& library, const FileImportRequest& request,
                         const RenderState& render_state, std::stop_token stop) {
    // The job's body is guarded inside import_path_sync_traced, so a throw arrives here as its failure.
    auto item = import_path_sync_traced(library, request, request.placement.request_id, render_state, std::move(stop));
    if (!item) return failure_result(ImportRequest{request}, std::move(item.error()));
    return {ImportResult::Loaded{std::move(*item)}};
}

}  // namespace jobs::import
