// The import benchmarks behind the performance report: start-up's first visible image, an interactive import
// behind a backlog of loads, and the same through a real import worker. Each builds its own throw-away library
// of generated images, compares the legacy behaviour (no visibility ordering, one queue) with the current one
// and returns milliseconds. They run on the calling thread; the worker benchmark also starts a worker's threads.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "canvas/geometry.hpp"
#include "data/board_item.hpp"
#include "jobs/import_worker.hpp"
#include "storage/db.hpp"
#include "util/result.hpp"

namespace jobs::import {

// The view of all three benchmarks, in world units.
inline constexpr canvas::geometry::Rect kBenchmarkView{{-240.0f, -180.0f}, {240.0f, 180.0f}};

struct StartupPerf {
    double legacy_ms = 0.0;
    double cold_ms = 0.0;
    double warm_ms = 0.0;
};

struct InteractiveImportPerf {
    double legacy_ms = 0.0;
    double current_ms = 0.0;
};

struct WorkerInteractiveImportPerf {
    double legacy_ms = 0.0;
    double current_ms = 0.0;
    std::size_t interactive_workers = 0;
    std::size_t background_workers = 0;
};

util::Result<StartupPerf> startup_perf_report();

// Loads the placements at the "working" tier, in load order when `current`, else as given, until one lands on
// the view; the time until then (or until the last load when none does).
util::Result<double> measure_first_visible_load_ms(const storage::db::Library& library,
                                                   std::vector<data::board_item::BoardItemWithAsset> placements,
                                                   const canvas::geometry::Rect& view, bool current);

util::Result<InteractiveImportPerf> interactive_import_perf_report();

// The time to import the pixels as a clipboard image; the legacy run first loads the whole backlog, as one
// queue made the interactive import wait behind it.
util::Result<double> measure_interactive_import_ms(const storage::db::Library& library,
                                                   std::span<const data::board_item::BoardItemWithAsset> backlog,
                                                   const canvas::geometry::Rect& view,
                                                   std::span<const std::uint8_t> pixels, bool current);

// Legacy: one general thread; current: the worker's own rule for the processors this process may run on.
util::Result<WorkerInteractiveImportPerf> worker_interactive_import_perf_report();

// From the enqueue of a clipboard import, queued behind six background loads, to its result; at most 10 s.
util::Result<double> measure_worker_interactive_import_ms(const ImportWorkerConfig& config);

}  // namespace jobs::import
