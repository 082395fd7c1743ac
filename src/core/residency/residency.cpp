// Tier loads and cache backfills in flight, and what each import result does to the canvas.
#include "residency/residency.hpp"

#include <utility>

#include "jobs/import_load_order.hpp"
#include "jobs/import_texture.hpp"
#include "util/format.hpp"

namespace residency {

namespace {

using jobs::import::ImportResult;

constexpr std::uint8_t kOverviewTier = 0;
constexpr std::uint8_t kWorkingTier = 1;
// Working tiers that imports left for later are written a few at a time, so that a tier load the user asks for
// meanwhile waits behind at most these on the background lane, not behind a whole batch.
constexpr std::size_t kWorkingTierWritesInFlight = 2;

jobs::import::LoadExistingRequest load_request(data::board_item::BoardItemWithAsset record, std::int64_t board_id,
                                               const data::session::WorkspaceSettings& settings,
                                               std::size_t max_texture_side, std::uint8_t tier, bool background) {
    jobs::import::LoadExistingRequest request;
    request.record = std::move(record);
    request.board_id = board_id;
    request.max_texture_side = max_texture_side;
    request.canvas_image_max_side = settings.canvas_image_max_side;
    request.tier = tier;
    request.background = background;
    return request;
}

// Only what the user brought in (a file, a URL, the clipboard) reports itself. A load of a placement already on the
// board (a tier raise, a reload under the texture budget, the image of a duplicate or of a placed search result)
// says nothing, so the text of the action that caused it stays on the status line.
std::optional<std::string> imported_status(jobs::import::ImportKind kind) {
    if (kind == jobs::import::ImportKind::LoadExisting) return std::nullopt;
    return "Imported image";
}

}  // namespace

util::Status ImageResidencyCoordinator::queue_backfill(jobs::import::ImportRequestSink* worker,
                                                       const data::asset::ImageAsset& asset,
                                                       const data::session::WorkspaceSettings& settings,
                                                       std::uint8_t tier) {
    if (!worker) return {};
    const Backfill key{asset.id, tier};
    if (!backfills_in_flight_.insert(key).second) return {};

    jobs::import::BackfillCacheTierRequest request;
    request.record.item.asset_id = asset.id;
    request.record.asset = asset;
    request.canvas_image_max_side = settings.canvas_image_max_side;
    request.tier = tier;
    auto queued = worker->enqueue(std::move(request));
    if (!queued) backfills_in_flight_.erase(key);
    return queued;
}

ResidencyOutcome ImageResidencyCoordinator::process_import_result(canvas::render::TextureFactory& textures,
                                                                  canvas::CanvasState& canvas,
                                                                  jobs::import::ImportRequestSink* worker,
                                                                  std::int64_t active_board_id,
                                                                  const data::session::WorkspaceSettings& settings,
                                                                  ImportResult result) {
    if (auto* loaded = std::get_if<ImportResult::Loaded>(&result.value)) {
        return {ResidencyOutcome::Loaded{
            integrate_loaded_import(textures, canvas, worker, active_board_id, settings, std::move(loaded->item))}};
    }
    if (auto* cropped = std::get_if<ImportResult::Cropped>(&result.value)) {
        return {ResidencyOutcome::Cropped{std::move(cropped->item)}};
    }
    if (const auto* done = std::get_if<ImportResult::BackfillDone>(&result.value)) {
        backfills_in_flight_.erase({done->asset_id, done->tier});
        return {ResidencyOutcome::BackfillFinished{}};
    }
    if (auto* failed_backfill = std::get_if<ImportResult::BackfillFailed>(&result.value)) {
        backfills_in_flight_.erase({failed_backfill->asset_id, failed_backfill->tier});
        return {ResidencyOutcome::BackfillFinished{std::move(failed_backfill->message)}};
    }
    return {fail_job(canvas, active_board_id, std::move(std::get<ImportResult::Failed>(result.value)))};
}

std::string failure_status(std::string_view label, std::string_view message) {
    const std::string prefix = util::format("{}: ", label);
    if (message.starts_with(prefix)) return std::string(message);
    return prefix + std::string(message);
}

ResidencyOutcome::Failed ImageResidencyCoordinator::fail_job(canvas::CanvasState& canvas, std::int64_t active_board_id,
                                                             ImportResult::Failed failed) {
    // A tier load for a picture the item no longer shows (an undone crop, say) failed: that file may well be
    // gone, and the item's own load, if any, is still on its way.
    if (failed.item_id && failed.asset_id) {
        const auto* shown = canvas.find_image(*failed.item_id);
        if (shown && shown->asset_id() != *failed.asset_id) {
            return {failed.request_id, failed.board_id.value_or(active_board_id), std::nullopt};
        }
    }
    if (failed.item_id) {
        const std::int64_t id = *failed.item_id;
        loads_in_flight_.erase(id);
        opening_loads_.erase(id);
        demotions_in_flight_.erase(id);
        stale_demotions_.erase(id);
        canvas.render.pending_tier_loads.erase(id);
        canvas.clear_crop_pending(id);
    }
    return {failed.request_id, failed.board_id.value_or(active_board_id),
            failure_status(failed.label, failed.message)};
}

LoadedImportOutcome ImageResidencyCoordinator::integrate_loaded_import(
    canvas::render::TextureFactory& textures, canvas::CanvasState& canvas, jobs::import::ImportRequestSink* worker,
    std::int64_t active_board_id, const data::session::WorkspaceSettings& settings,
    jobs::import::LoadedCanvasItem item) {
    const std::int64_t item_id = item.record.item.id;
    LoadedImportOutcome outcome{item.request_id, item.board_id, std::nullopt, std::nullopt, std::nullopt};
    if (item.import_kind == jobs::import::ImportKind::LoadExisting && item.tier == kOverviewTier &&
        demotions_in_flight_.erase(item_id) > 0 && stale_demotions_.erase(item_id) > 0) {
        return outcome;  // the sharper load sent after it is still in flight and stays recorded
    }
    loads_in_flight_.erase(item_id);
    opening_loads_.erase(item_id);
    const bool working_tier_pending = item.working_tier_pending;
    const std::optional<std::string> imported = imported_status(item.import_kind);

    // A late result for a board no longer shown only cleans up; the item (and its texture) goes with it.
    if (item.board_id != active_board_id) {
        if (working_tier_pending) working_tiers_to_write_.push_back(item.record.asset);
        outcome.status = imported;
        return outcome;
    }
    if (const auto* shown = canvas.find_image(item_id); shown && shown->asset_id() != item.record.asset.id) {
        return outcome;
    }

    const bool raster = asset_mime_type_supports_raster_derivatives(item.record.asset.mime_type);
    if (settings.semantic_search_enabled && raster) {
        outcome.index_request = IndexRequest{item.record.asset.id, item.record.asset.original_path};
    }
    choose_arrival_tier(canvas, settings, item);
    LoadedImportLog log{item.record.asset, item_id, std::move(item.load_diagnostics), item.trace, std::nullopt,
                        item.import_kind};
    const std::uint8_t tier = item.tier;

    const auto started = std::chrono::steady_clock::now();
    const util::Status added = canvas.add_loaded_item(textures, std::move(item));
    if (log.trace.started_at) log.ui_duration = std::chrono::steady_clock::now() - started;

    if (tier == kWorkingTier && raster) {
        // The overview tier is a convenience; failing to queue it must not spoil the import.
        (void)queue_backfill(worker, log.asset, settings, kOverviewTier);
    }
    if (working_tier_pending) {
        // An image shown at its working tier has that tier's file written at once (a crop reads the pixels of
        // the tier it shows back from it); the rest wait until their batch has landed.
        if (tier == kWorkingTier) {
            (void)queue_backfill(worker, log.asset, settings, kWorkingTier);
        } else {
            working_tiers_to_write_.push_back(log.asset);
        }
    }
    // The image joined even without a texture; the upload's message tells the user why it does not show.
    outcome.status = added ? imported : std::optional<std::string>(added.error());
    outcome.log = std::move(log);
    return outcome;
}

void ImageResidencyCoordinator::choose_arrival_tier(const canvas::CanvasState& canvas,
                                                    const data::session::WorkspaceSettings& settings,
                                                    jobs::import::LoadedCanvasItem& item) const {
    auto overview = std::exchange(item.overview, std::nullopt);  // its texture goes unless it is shown
    if (overview && budget_view_ && item.tier == kWorkingTier) {
        const canvas::CanvasImage arriving{item.record, std::nullopt, {}, kWorkingTier};
        if (!shows_more_than_overview(canvas, budget_view_->canvas_rect, arriving, settings.canvas_image_max_side)) {
            // The working tier's held upload is cancelled with its handle, and its pixels go with it; zooming in
            // loads the tier again from the file the import wrote.
            item.pixels = std::move(overview->pixels);
            item.content = std::move(overview->content);
            item.width = overview->width;
            item.height = overview->height;
            item.tier = kOverviewTier;
            return;
        }
    }
    jobs::import::start_held_preview_upload(item.content);
}

TexturePlanInputs ImageResidencyCoordinator::plan_inputs(const canvas::CanvasState& canvas,
                                                         const data::session::WorkspaceSettings& settings,
                                                         std::size_t max_texture_side) const {
    const std::uint32_t side = settings.canvas_image_max_side;
    TexturePlanInputs inputs{texture_budget_bytes_, side, max_texture_side, &loads_in_flight_, &demotions_in_flight_};
    for (const auto& [id, size] : opening_loads_) {
        inputs.arriving_bytes += overview_bytes_for_aspect(size.first, size.second, side, max_texture_side);
    }
    for (const auto& placeholder : canvas.interaction.import_placeholders) {
        inputs.arriving_bytes += overview_bytes_for_aspect(placeholder.size.x, placeholder.size.y, side,
                                                           max_texture_side);
    }
    return inputs;
}

util::Status ImageResidencyCoordinator::queue_startup_existing_loads(
    jobs::import::ImportRequestSink& worker, std::vector<data::board_item::BoardItemWithAsset> placements,
    const canvas::geometry::Rect& view, std::int64_t board_id, const data::session::WorkspaceSettings& settings,
    std::size_t max_texture_side, bool traced) {
    jobs::import::sort_records_by_load_order(placements, view);
    for (auto& record : placements) {
        if (asset_mime_type_supports_raster_derivatives(record.asset.mime_type)) {
            opening_loads_.insert_or_assign(record.item.id, std::pair{record.asset.width, record.asset.height});
        }
        const std::int64_t id = record.item.id;
        auto request = load_request(std::move(record), board_id, settings, max_texture_side, kOverviewTier, false);
        request.trace = jobs::import::new_import_trace(traced);
        if (auto queued = worker.enqueue(std::move(request)); !queued) {
            opening_loads_.erase(id);
            return queued;
        }
    }
    return {};
}

util::Status ImageResidencyCoordinator::dispatch_pending_tier_requests(
    jobs::import::ImportRequestSink* worker, canvas::CanvasState& canvas, std::int64_t active_board_id,
    const data::session::WorkspaceSettings& settings, std::size_t max_texture_side) {
    if (!worker) return {};
    util::Status last = queue_working_tiers_left_by_imports(*worker, canvas, settings);
    // While a board opens, every image shows at its overview before any gets sharper: a raise would take a place
    // in the frame's results and a large upload ahead of the overviews still to come. The drawing asks again.
    if (!opening_loads_.empty()) return last;
    const auto pending = std::exchange(canvas.render.pending_tier_loads, {});
    for (const auto& [id, tier] : pending) {
        if (const auto in_flight = loads_in_flight_.find(id); in_flight != loads_in_flight_.end() &&
                                                               in_flight->second >= tier) {
            continue;
        }
        auto record = canvas.record_for_item_id(id);
        if (!record) continue;
        if (demotions_in_flight_.contains(id)) stale_demotions_.insert(id);
        loads_in_flight_[id] = tier;
        auto queued =
            worker->enqueue(load_request(std::move(*record), active_board_id, settings, max_texture_side, tier, true));
        if (!queued) {
            loads_in_flight_.erase(id);
            last = std::move(queued);
        }
    }
    return last;
}

util::Status ImageResidencyCoordinator::queue_working_tiers_left_by_imports(
    jobs::import::ImportRequestSink& worker, const canvas::CanvasState& canvas,
    const data::session::WorkspaceSettings& settings) {
    if (working_tiers_to_write_.empty() || !canvas.interaction.import_placeholders.empty()) return {};
    std::size_t in_flight = 0;
    for (const auto& [asset_id, tier] : backfills_in_flight_) in_flight += tier == kWorkingTier ? 1 : 0;
    util::Status last;
    while (in_flight < kWorkingTierWritesInFlight && !working_tiers_to_write_.empty()) {
        const data::asset::ImageAsset asset = std::move(working_tiers_to_write_.front());
        working_tiers_to_write_.pop_front();
        if (auto queued = queue_backfill(&worker, asset, settings, kWorkingTier); !queued) {
            last = std::move(queued);  // the first load of the tier writes it instead
        } else {
            ++in_flight;
        }
    }
    return last;
}

util::Status ImageResidencyCoordinator::apply_texture_budget(jobs::import::ImportRequestSink* worker,
                                                             canvas::CanvasState& canvas,
                                                             const canvas::geometry::Rect& canvas_rect,
                                                             std::int64_t active_board_id,
                                                             const data::session::WorkspaceSettings& settings,
                                                             std::size_t max_texture_side) {
    if (!worker) return {};
    budget_view_ = BudgetView{canvas_rect, max_texture_side};
    const TexturePlan plan =
        plan_texture_budget(canvas, canvas_rect, plan_inputs(canvas, settings, max_texture_side));
    util::Status last;
    for (const std::int64_t id : plan.demote) {
        auto record = canvas.record_for_item_id(id);
        if (!record) continue;
        demotions_in_flight_.insert(id);
        auto queued = worker->enqueue(
            load_request(std::move(*record), active_board_id, settings, max_texture_side, kOverviewTier, true));
        if (!queued) {
            demotions_in_flight_.erase(id);
            last = std::move(queued);
        }
    }
    return last;
}

}  // namespace residency
