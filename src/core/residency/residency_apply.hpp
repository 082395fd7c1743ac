// The frame's side of finished imports: at most four results a frame through the residency coordinator, and
// what each outcome does to the intake, the canvas placeholders, the status line and the "[perf]" lines.
// GUI thread only; never waits for the worker.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/render_svg.hpp"
#include "canvas/render_texture.hpp"
#include "data/session.hpp"
#include "import_intake/import_intake.hpp"
#include "import_items/import_items.hpp"
#include "jobs/import_worker.hpp"
#include "residency/residency.hpp"
#include "storage/db.hpp"

namespace residency {

// The parts of the application state that import outcomes change.
struct ImportOutcomeTarget {
    import_intake::ImportIntake& intake;
    canvas::CanvasState& canvas;
    std::int64_t active_board_id = 0;
    std::string& status;
    // Present exactly under --perf-log; the start-up lines count from it.
    std::optional<std::chrono::steady_clock::time_point> perf_started_at;
    bool& first_startup_image_shown;
    std::ostream& perf_log;  // standard error outside tests
    // Where the placements of the active board are read to keep a finished import clear of them; without it a
    // finished import stays where its job put it.
    const storage::db::Library* library = nullptr;
    // Where the rasters of SVG images go; without it they are dropped.
    canvas::render::SvgRasterCache* svg_rasters = nullptr;
    // Asks the search to embed a newly shown image; returns its message on failure. Empty: nothing is queued.
    std::function<std::optional<std::string>(const IndexRequest&)> queue_index;
};

// Where a finished import of `width` × `height` centred at `center` lands so that it stays clear by `gap` of
// `obstacles` (the board's other placements and the placeholders of imports still in flight): its own centre
// when nothing touches it, else the clear spot nearest to it, by the rule the job placed it with
// (`jobs::import::settle_import_center`). Import jobs run side by side and each places its image against what the
// library held when it ran, so two of them can choose one spot.
canvas::geometry::Point clear_import_center(std::span<const data::board_item::BoardLayoutItem> obstacles,
                                            canvas::geometry::Point center, float width, float height, float gap);

// Removes the import's placeholder, writes its "[perf]" line and puts its status text on the status line (for a
// drop of several files, as the intake's `import_ended` decides).
void apply_loaded_import_outcome(ImportOutcomeTarget& target, const LoadedImportOutcome& outcome);

// Removes the failed import's placeholder and shows "{label}: {message}", or the summary of its drop of several
// files.
void apply_failed_import_outcome(ImportOutcomeTarget& target, const ResidencyOutcome::Failed& failed);

// The "[perf]" line of an image that joined the canvas, as of `now`; none without --perf-log, and none for an
// import whose request carried no start instant. The first start-up load sets `first_startup_image_shown`.
std::optional<std::string> loaded_import_perf_line(const LoadedImportLog& log,
                                                   std::optional<std::chrono::steady_clock::time_point> perf_started_at,
                                                   bool& first_startup_image_shown,
                                                   std::chrono::steady_clock::time_point now);

// Milliseconds with two decimals, as every "[perf]" field prints them.
std::string format_ms(std::chrono::steady_clock::duration duration);

inline constexpr std::size_t kMaxImportResultsPerFrame = 4;

struct ImportDrain {
    std::size_t count = 0;   // results taken this frame
    double drain_ms = 0.0;   // time spent taking and applying them
    bool request_frame = false;  // the batch was full: more may be waiting
    std::vector<jobs::import::CroppedCanvasItem> cropped;  // for the crop flow, in arrival order
};

// Takes up to four results without waiting and applies each outcome in order: loads to the canvas, failures and
// failed backfills to the status line, SVG rasters to the raster cache; crops are handed back.
ImportDrain drain_import_results(ImageResidencyCoordinator& residency, jobs::import::ImportWorker& worker,
                                 canvas::render::TextureFactory& textures,
                                 const data::session::WorkspaceSettings& settings, ImportOutcomeTarget& target);

}  // namespace residency
