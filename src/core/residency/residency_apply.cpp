// Finished imports in the frame: taking results, keeping new images clear of the others, removing placeholders,
// the status line and the "[perf]" lines.
#include "residency/residency_apply.hpp"

#include <cstdio>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "import_intake/import_intake_drop.hpp"
#include "jobs/import_layout.hpp"
#include "util/decimals.hpp"
#include "util/format.hpp"

namespace residency {

namespace {

using Clock = std::chrono::steady_clock;
using jobs::import::ImportKind;

// " total_ms=… ui_ms=…", or nothing when the request carried no start instant.
std::string timing_fields(const LoadedImportLog& log, Clock::time_point now) {
    const auto& trace = log.trace;
    if (!trace.started_at) return {};
    return util::format(" total_ms={} queue_ms={} decode_ms={} store_ms={} preview_ms={} worker_ms={} ui_ms={}",
                        format_ms(now - *trace.started_at), format_ms(trace.queue_wait), format_ms(trace.decode),
                        format_ms(trace.store), format_ms(trace.preview), format_ms(trace.total),
                        format_ms(log.ui_duration.value_or(Clock::duration::zero())));
}

std::string source_fields(const LoadedImportLog& log) {
    if (!log.load_diagnostics) return {};
    const auto& source = *log.load_diagnostics;
    const std::string megabytes = util::fixed_decimals(static_cast<double>(source.file_size) / 1024.0 / 1024.0, 2);
    return util::format(" source_kind={} source_mb={} backfilled_cache={} source={} source_dims={}x{}",
                        jobs::import::as_str(source.source_kind), megabytes, source.tier_written, source.path,
                        source.width, source.height);
}

std::optional<std::string> startup_line(const LoadedImportLog& log, const std::string& timings,
                                        Clock::time_point perf_started_at, bool& first_startup_image_shown,
                                        Clock::time_point now) {
    const std::string since_start = format_ms(now - perf_started_at);
    if (!first_startup_image_shown) {
        first_startup_image_shown = true;
        return util::format("[perf] startup_first_image_ms={}{}\n", since_start, timings);
    }
    return util::format("[perf] startup_image_visible startup_ms={} item_id={} asset_id={} file={}{}{}{}\n",
                        since_start, log.item_id, log.asset.id, log.asset.filename, source_fields(log),
                        timings.empty() ? "" : " ", timings);
}

// The active board's placements as the library holds them, read once per drain: reading them for every finished
// import of a batch would cost a database read each.
struct StoredLayout {
    std::optional<util::Result<std::vector<data::board_item::BoardLayoutItem>>> items;
    std::unordered_set<std::int64_t> ids;

    const util::Result<std::vector<data::board_item::BoardLayoutItem>>& read(const ImportOutcomeTarget& target,
                                                                            std::int64_t board_id) {
        if (!items) {
            items = target.library->load_board_layout_items_for_board(board_id);
            if (*items) {
                for (const auto& placement : **items) ids.insert(placement.id);
            }
        }
        return *items;
    }
};

data::board_item::BoardLayoutItem layout_of(const canvas::CanvasImage& image) {
    const auto& record = image.record;
    return {record.item.id, record.item.x, record.item.y,
            static_cast<float>(record.asset.width) * record.item.scale,
            static_cast<float>(record.asset.height) * record.item.scale};
}

// The active board's placements as they stand now (the canvas's own positions for the images it holds, which
// may not be committed yet, and the images that joined since the library was read), without the finished item,
// then the placeholders of the other imports in flight.
util::Result<std::vector<data::board_item::BoardLayoutItem>> obstacles_for(const ImportOutcomeTarget& target,
                                                                           StoredLayout& layout,
                                                                           const jobs::import::LoadedCanvasItem& item) {
    const auto& stored = layout.read(target, item.board_id);
    if (!stored) return util::fail(stored.error());
    std::vector<data::board_item::BoardLayoutItem> obstacles;
    obstacles.reserve(stored->size() + target.canvas.interaction.import_placeholders.size());
    for (auto placement : *stored) {
        if (placement.id == item.record.item.id) continue;
        const auto* shown = target.canvas.find_image(placement.id);
        obstacles.push_back(shown ? layout_of(*shown) : placement);
    }
    for (const auto& image : target.canvas.document.images) {
        if (image.id() != item.record.item.id && !layout.ids.contains(image.id())) {
            obstacles.push_back(layout_of(image));
        }
    }
    std::int64_t placeholder_id = 0;
    for (const auto& placeholder : target.canvas.interaction.import_placeholders) {
        if (placeholder.request_id == item.request_id) continue;
        obstacles.push_back({--placeholder_id, placeholder.center.x, placeholder.center.y, placeholder.size.x,
                             placeholder.size.y});
    }
    return obstacles;
}

// Moves a new import of the active board off any spot that another placement or a pending import holds. Returns
// true when it moved. Loads of existing placements are left where the user put them.
// The spot arrives decided: reserved at the drop, carried in the request as its anchor and kept by the job when
// the stored board left it free. Only here can it be taken meanwhile (another import stored there while this one
// ran, or a move the canvas has not committed yet), so only then does it change, by the job's own rule.
bool keep_clear_of_pending_imports(const ImportOutcomeTarget& target, StoredLayout& layout,
                                   jobs::import::LoadedCanvasItem& item) {
    if (!target.library || item.import_kind == jobs::import::ImportKind::LoadExisting) return false;
    if (item.board_id != target.active_board_id) return false;
    const auto obstacles = obstacles_for(target, layout, item);
    if (!obstacles) return false;  // the spot the job chose stands; nothing is lost
    auto& placement = item.record.item;
    const float width = static_cast<float>(item.record.asset.width) * placement.scale;
    const float height = static_cast<float>(item.record.asset.height) * placement.scale;
    const canvas::geometry::Point center{placement.x, placement.y};
    const auto clear = clear_import_center(*obstacles, center, width, height, target.canvas.layout_gap);
    if (clear == center) return false;
    placement.x = clear.x;
    placement.y = clear.y;
    return true;
}

}  // namespace

std::string format_ms(Clock::duration duration) {
    return util::fixed_decimals(std::chrono::duration<double, std::milli>(duration).count(), 2);
}

std::optional<std::string> loaded_import_perf_line(const LoadedImportLog& log,
                                                   std::optional<Clock::time_point> perf_started_at,
                                                   bool& first_startup_image_shown, Clock::time_point now) {
    if (!perf_started_at) return std::nullopt;
    const std::string timings = timing_fields(log, now);
    const auto traced_line = [&](std::string_view label) -> std::optional<std::string> {
        if (timings.empty()) return std::nullopt;
        return util::format("[perf] {}{}\n", label, timings);
    };
    switch (log.import_kind) {
        case ImportKind::File:
            return traced_line("dropped_file_import");
        case ImportKind::ClipboardImage:
            return traced_line("clipboard_import");
        case ImportKind::Url:
            return traced_line("url_import");
        case ImportKind::LoadExisting:
            break;
    }
    return startup_line(log, timings, *perf_started_at, first_startup_image_shown, now);
}

canvas::geometry::Point clear_import_center(std::span<const data::board_item::BoardLayoutItem> obstacles,
                                            canvas::geometry::Point center, float width, float height, float gap) {
    const canvas::geometry::Point half{width / 2.0f, height / 2.0f};
    // The wanted rectangle as the area: the clear spot nearest to where the import meant to land wins.
    return jobs::import::settle_import_center(obstacles, center, {center - half, center + half}, center, width,
                                              height, gap);
}

void apply_loaded_import_outcome(ImportOutcomeTarget& target, const LoadedImportOutcome& outcome) {
    if (outcome.request_id) {
        import_intake::remove_pending_import(target.intake, target.canvas, target.active_board_id, outcome.board_id,
                                             *outcome.request_id);
    }
    // A message of the indexing request shows only when the outcome has no status text of its own.
    std::optional<std::string> index_error;
    if (outcome.index_request && target.queue_index) index_error = target.queue_index(*outcome.index_request);
    if (outcome.log) {
        const auto line = loaded_import_perf_line(*outcome.log, target.perf_started_at,
                                                  target.first_startup_image_shown, Clock::now());
        if (line) target.perf_log << *line << std::flush;
    }
    std::optional<std::string> status = outcome.status;
    if (outcome.request_id) status = target.intake.import_ended(*outcome.request_id, false, std::move(status));
    if (status) {
        target.status = std::move(*status);
    } else if (!outcome.status && index_error) {
        target.status = std::move(*index_error);
    }
}

void apply_failed_import_outcome(ImportOutcomeTarget& target, const ResidencyOutcome::Failed& failed) {
    std::optional<std::string> status = failed.message;
    if (failed.request_id) {
        import_intake::remove_pending_import(target.intake, target.canvas, target.active_board_id, failed.board_id,
                                             *failed.request_id);
        status = target.intake.import_ended(*failed.request_id, true, std::move(status));
    }
    if (status) target.status = std::move(*status);
}

ImportDrain drain_import_results(ImageResidencyCoordinator& residency, jobs::import::ImportWorker& worker,
                                 canvas::render::TextureFactory& textures,
                                 const data::session::WorkspaceSettings& settings, ImportOutcomeTarget& target) {
    const auto started = Clock::now();
    ImportDrain drain;
    StoredLayout layout;
    while (drain.count < kMaxImportResultsPerFrame) {
        auto result = worker.try_receive();
        if (!result) break;
        ++drain.count;
        if (auto* svg = std::get_if<jobs::import::ImportResult::SvgRastered>(&result->value)) {
            if (target.svg_rasters) {
                target.svg_rasters->deliver(textures, svg->uri, svg->width, svg->height, std::move(svg->raster));
            }
            continue;
        }
        auto* loaded = std::get_if<jobs::import::ImportResult::Loaded>(&result->value);
        const bool moved = loaded && keep_clear_of_pending_imports(target, layout, loaded->item);
        const std::int64_t loaded_item_id = loaded ? loaded->item.record.item.id : 0;
        auto outcome = residency.process_import_result(textures, target.canvas, &worker, target.active_board_id,
                                                       settings, std::move(*result));
        std::visit(
            [&](auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, ResidencyOutcome::Loaded>) {
                    apply_loaded_import_outcome(target, value.outcome);
                } else if constexpr (std::is_same_v<T, ResidencyOutcome::Cropped>) {
                    drain.cropped.push_back(std::move(value.item));
                } else if constexpr (std::is_same_v<T, ResidencyOutcome::Failed>) {
                    apply_failed_import_outcome(target, value);
                } else if (value.message) {
                    target.status = *value.message;
                }
            },
            outcome.value);
        // The new spot is committed with the canvas's other changes.
        if (moved && target.canvas.find_image(loaded_item_id)) target.canvas.mark_item_dirty(loaded_item_id);
    }
    drain.drain_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    drain.request_frame = drain.count == kMaxImportResultsPerFrame;
    return drain;
}

}  // namespace residency
