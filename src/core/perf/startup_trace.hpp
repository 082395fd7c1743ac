// The start-up trace: the active board's placements loaded at the "overview" tier in start-up's order, each
// with where its pixels came from and how long it took. Runs on the calling thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "canvas/geometry.hpp"
#include "import_items/import_items.hpp"
#include "storage/db.hpp"
#include "util/result.hpp"

namespace jobs::import {

struct StartupTraceEntry {
    double startup_ms = 0.0;  // from the start of the trace to the end of this load
    std::int64_t item_id = 0;
    std::int64_t asset_id = 0;
    std::string file;
    ExistingLoadSourceKind source_kind = ExistingLoadSourceKind::Original;
    std::uint64_t source_bytes = 0;
    bool backfilled_cache = false;
    std::uint32_t source_width = 0;
    std::uint32_t source_height = 0;
    std::uint32_t preview_width = 0;
    std::uint32_t preview_height = 0;
    double decode_ms = 0.0;
    double preview_ms = 0.0;
    double worker_ms = 0.0;
    std::filesystem::path source;
};

// Loads every live placement of the active board, nearest to `view` first; a missing overview tier is written
// on the way. The first failed load ends the trace with its message.
util::Result<std::vector<StartupTraceEntry>> startup_trace(const storage::db::Library& library,
                                                           const canvas::geometry::Rect& view,
                                                           std::uint32_t max_side);

}  // namespace jobs::import
