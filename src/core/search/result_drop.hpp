// Carrying out a drop of search results on the board: placed results are duplicated from their placements next
// to the drop point, the others get new placements with a reserved place, a placeholder and a load of their
// "working" tier; everything new is selected and, when more than one, packed. Main (UI) thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/geometry.hpp"
#include "data/session.hpp"
#include "import_intake/import_intake.hpp"
#include "jobs/import_request.hpp"
#include "search/search_drop.hpp"
#include "storage/db.hpp"

namespace search {

// What the placement needs of the application state.
struct ResultDropContext {
    const storage::db::Library* library = nullptr;  // none while storage is unavailable
    jobs::import::ImportRequestSink* worker = nullptr;  // present whenever the library is
    import_intake::ImportIntake& intake;
    canvas::CanvasState& canvas;
    std::int64_t active_board_id = 0;
    const data::session::WorkspaceSettings& settings;
    std::size_t max_texture_side = 1;
    canvas::geometry::Rect window_rect;  // screen points
};

struct ResultDropOutcome {
    bool placed = false;  // every step succeeded: the caller saves the changes and closes the overlay
    std::string status;   // "Added {} search {}", or the first error
    std::vector<std::int64_t> new_ids;  // duplicates first, then new placements
};

// None for a request that names no result. A failure stops where it happened: what was made before stays, the
// selection is unchanged, and only the failing asset's reservation is taken back.
std::optional<ResultDropOutcome> place_search_results(const ResultDropContext& context,
                                                      const SearchDropRequest& request);

}  // namespace search
