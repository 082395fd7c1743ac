// The residency coordinator: turns the canvas's tier needs, a board's initial loading and missing cache tiers
// into import worker requests, never sending one twice while it is in flight, and applies the worker's results
// to the canvas, handing crops and failures on to the shell. One per application; GUI thread only, never waits
// for the worker.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/geometry.hpp"
#include "canvas/render_texture.hpp"
#include "data/asset.hpp"
#include "data/board_item.hpp"
#include "data/session.hpp"
#include "image_formats/raster_mime.hpp"
#include "import_items/import_items.hpp"
#include "jobs/import_request.hpp"
#include "jobs/import_result.hpp"
#include "residency/texture_budget.hpp"
#include "util/result.hpp"

namespace residency {

// The record of one image that joined the canvas, for the status line and the performance log.
struct LoadedImportLog {
    data::asset::ImageAsset asset;
    std::int64_t item_id = 0;  // the placement
    std::optional<jobs::import::ExistingLoadDiagnostics> load_diagnostics;
    jobs::import::ImportTrace trace;
    std::optional<std::chrono::steady_clock::duration> ui_duration;  // adding it to the canvas; only with a trace
    jobs::import::ImportKind import_kind = jobs::import::ImportKind::LoadExisting;
};

// An asset to embed for search.
struct IndexRequest {
    std::int64_t asset_id = 0;
    std::filesystem::path original_path;

    bool operator==(const IndexRequest&) const = default;
};

// What became of one loaded image.
struct LoadedImportOutcome {
    std::optional<std::uint64_t> request_id;  // with `board_id`, names the import placeholder to remove
    std::int64_t board_id = 0;
    // "Imported image" for what the user brought in; absent for a load of a placement already on the board and when
    // the item was discarded as stale
    std::optional<std::string> status;
    std::optional<LoadedImportLog> log;   // present when the image joined the canvas
    std::optional<IndexRequest> index_request;
};

// What the coordinator makes of one import result for the shell.
struct ResidencyOutcome {
    struct Loaded {
        LoadedImportOutcome outcome;
    };
    // The worker's crop, unchanged, for the crop flow.
    struct Cropped {
        jobs::import::CroppedCanvasItem item;
    };
    struct Failed {
        std::optional<std::uint64_t> request_id;
        std::int64_t board_id = 0;           // the result's, else the active board
        std::optional<std::string> message;  // failure_status(label, message); none for a load no longer wanted

        bool operator==(const Failed&) const = default;
    };
    struct BackfillFinished {
        std::optional<std::string> message;  // the worker's message when the backfill failed

        bool operator==(const BackfillFinished&) const = default;
    };

    std::variant<Loaded, Cropped, Failed, BackfillFinished> value;
};

// A failed import as the status line shows it: "{label}: {message}", the label once. The file and URL jobs
// already begin their messages with the path or URL, which then does not come twice.
std::string failure_status(std::string_view label, std::string_view message);

class ImageResidencyCoordinator {
public:
    using Backfill = std::pair<std::int64_t, std::uint8_t>;  // asset id, tier

    // `texture_budget_bytes`: what the canvas's image textures may hold before small images go back to their
    // overview tier (texture_budget.hpp); tests inject a small one.
    explicit ImageResidencyCoordinator(std::uint64_t texture_budget_bytes = kTextureBudgetBytes)
        : texture_budget_bytes_(texture_budget_bytes) {}

    // Queues a backfill of the asset's cache tier unless one is in flight. Without a worker: success, nothing
    // done. A refused request is forgotten again and its message returned.
    util::Status queue_backfill(jobs::import::ImportRequestSink* worker, const data::asset::ImageAsset& asset,
                                const data::session::WorkspaceSettings& settings, std::uint8_t tier);

    // Applies one result of the worker (`textures` makes the canvas's textures).
    ResidencyOutcome process_import_result(canvas::render::TextureFactory& textures, canvas::CanvasState& canvas,
                                           jobs::import::ImportRequestSink* worker, std::int64_t active_board_id,
                                           const data::session::WorkspaceSettings& settings,
                                           jobs::import::ImportResult result);

    // Hands a loaded image of the active board to the canvas; items of another board, or for a placement the
    // canvas shows with another asset, are dropped and only the bookkeeping is updated.
    LoadedImportOutcome integrate_loaded_import(canvas::render::TextureFactory& textures, canvas::CanvasState& canvas,
                                                jobs::import::ImportRequestSink* worker, std::int64_t active_board_id,
                                                const data::session::WorkspaceSettings& settings,
                                                jobs::import::LoadedCanvasItem item);

    // One overview load per placement, nearest to `view` first, with a trace starting now when `traced`. The
    // first refusal ends it with its message. These loads are not tracked as in flight.
    util::Status queue_startup_existing_loads(jobs::import::ImportRequestSink& worker,
                                              std::vector<data::board_item::BoardItemWithAsset> placements,
                                              const canvas::geometry::Rect& view, std::int64_t board_id,
                                              const data::session::WorkspaceSettings& settings,
                                              std::size_t max_texture_side, bool traced);

    // Takes all of the canvas's pending tier requests and queues a background load for each one not already in
    // flight at that tier or higher. Without a worker, and while the overview loads of an opening board are still
    // on their way, the requests stay on the canvas. Once no import is on its way to the canvas, it also has the
    // working tiers that imports left for later written, a few at a time. Returns the last refusal.
    util::Status dispatch_pending_tier_requests(jobs::import::ImportRequestSink* worker, canvas::CanvasState& canvas,
                                                std::int64_t active_board_id,
                                                const data::session::WorkspaceSettings& settings,
                                                std::size_t max_texture_side);

    // Holds the canvas drawn on `canvas_rect` to the texture budget, before the tier requests are dispatched:
    // takes back the raises of images drawn no larger than their overview, and reloads at the overview tier the
    // images whose sharper textures must go. Without a worker nothing is done. Returns the last refusal. New
    // imports that arrive after it keep their working tier only when drawn larger than that on the canvas as
    // drawn here.
    util::Status apply_texture_budget(jobs::import::ImportRequestSink* worker, canvas::CanvasState& canvas,
                                      const canvas::geometry::Rect& canvas_rect, std::int64_t active_board_id,
                                      const data::session::WorkspaceSettings& settings, std::size_t max_texture_side);

    // The placement's load is no longer in flight (the shell calls it for an integrated crop).
    void forget_load(std::int64_t placement_id) { loads_in_flight_.erase(placement_id); }

    const std::set<Backfill>& backfills_in_flight() const { return backfills_in_flight_; }
    const std::map<std::int64_t, std::uint8_t>& loads_in_flight() const { return loads_in_flight_; }
    const std::set<std::int64_t>& demotions_in_flight() const { return demotions_in_flight_; }

private:
    // Queues backfills of the working tiers that landed imports left for later, while none of the canvas's
    // imports is on its way; keeps only a few in flight.
    util::Status queue_working_tiers_left_by_imports(jobs::import::ImportRequestSink& worker,
                                                     const canvas::CanvasState& canvas,
                                                     const data::session::WorkspaceSettings& settings);
    ResidencyOutcome::Failed fail_job(canvas::CanvasState& canvas, std::int64_t active_board_id,
                                      jobs::import::ImportResult::Failed failed);

    // The canvas as the budget last saw it drawn; none before the first frame.
    struct BudgetView {
        canvas::geometry::Rect canvas_rect;
        std::size_t max_texture_side = 0;
    };
    // Shows a new import at its overview tier when it lands drawn no larger than that tier shows; else lets the
    // held upload of its working tier go.
    void choose_arrival_tier(const canvas::CanvasState& canvas, const data::session::WorkspaceSettings& settings,
                             jobs::import::LoadedCanvasItem& item) const;
    // What the texture plan weighs now. The overview textures still to come are charged: the board's opening
    // loads not landed and the imports whose placeholders the canvas shows.
    TexturePlanInputs plan_inputs(const canvas::CanvasState& canvas, const data::session::WorkspaceSettings& settings,
                                  std::size_t max_texture_side) const;

    std::set<Backfill> backfills_in_flight_;
    std::map<std::int64_t, std::uint8_t> loads_in_flight_;  // placement id → tier
    std::uint64_t texture_budget_bytes_;
    std::optional<BudgetView> budget_view_;
    // The opening loads of a board not landed yet, by placement, with the size of the asset they show.
    std::map<std::int64_t, std::pair<std::uint32_t, std::uint32_t>> opening_loads_;
    // Overview reloads sent by the budget, by placement; kept apart from `loads_in_flight_`, which only rises.
    std::set<std::int64_t> demotions_in_flight_;
    // Of those, the ones whose placement asked for a sharper tier since: their overview arrives too late and is
    // dropped, so the image does not fall back for a moment.
    std::set<std::int64_t> stale_demotions_;
    // Assets whose import left the working tier file for later, in the order they landed.
    std::deque<data::asset::ImageAsset> working_tiers_to_write_;
};

}  // namespace residency
