// Finished imports in the frame: taking results, removing placeholders, the status line and the "[perf]" lines.
#include "residency/residency_apply.hpp"

#include <cstdio>
#include <type_traits>
#include <utility>

#include "import_intake/import_intake_drop.hpp"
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

void apply_loaded_import_outcome(ImportOutcomeTarget& target, const LoadedImportOutcome& outcome) {
    if (outcome.request_id) {
        import_intake::remove_pending_import(target.intake, target.canvas, target.active_board_id, outcome.board_id,
                                             *outcome.request_id);
    }
    // The index request waits for the search controller; until it exists there is nothing to embed with.
    if (outcome.log) {
        const auto line = loaded_import_perf_line(*outcome.log, target.perf_started_at,
                                                  target.first_startup_image_shown, Clock::now());
        if (line) target.perf_log << *line << std::flush;
    }
    if (outcome.status) target.status = *outcome.status;
}

void apply_failed_import_outcome(ImportOutcomeTarget& target, const ResidencyOutcome::Failed& failed) {
    if (failed.request_id) {
        import_intake::remove_pending_import(target.intake, target.canvas, target.active_board_id, failed.board_id,
                                             *failed.request_id);
    }
    target.status = failed.message;
}

ImportDrain drain_import_results(ImageResidencyCoordinator& residency, jobs::import::ImportWorker& worker,
                                 canvas::render::TextureFactory& textures,
                                 const data::session::WorkspaceSettings& settings, ImportOutcomeTarget& target) {
    const auto started = Clock::now();
    ImportDrain drain;
    while (drain.count < kMaxImportResultsPerFrame) {
        auto result = worker.try_receive();
        if (!result) break;
        ++drain.count;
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
    }
    drain.drain_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    drain.request_frame = drain.count == kMaxImportResultsPerFrame;
    return drain;
}

}  // namespace residency
