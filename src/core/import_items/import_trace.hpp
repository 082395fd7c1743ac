// The timing trace an import request carries from the moment it is queued to the moment its item joins the
// canvas: plain values, copied from the request into the loaded item.
#pragma once

#include <chrono>
#include <optional>

namespace jobs::import {

// Timings of one request. A job records them only when the caller set `started_at`; it fills in the durations
// and copies the trace into its loaded item, and the residency coordinator measures from `started_at` to the
// moment the item joins the canvas.
struct ImportTrace {
    using Clock = std::chrono::steady_clock;

    Clock::time_point queued_at{};
    std::optional<Clock::time_point> started_at;
    Clock::duration queue_wait{};  // from `queued_at` to the start of the job
    Clock::duration decode{};
    Clock::duration store{};
    Clock::duration preview{};
    Clock::duration total{};  // from the start of the job to its end
};

// A trace queued now; it starts now (timings are recorded) only when `traced`.
inline ImportTrace new_import_trace(bool traced) {
    ImportTrace trace;
    trace.queued_at = ImportTrace::Clock::now();
    if (traced) trace.started_at = trace.queued_at;
    return trace;
}

}  // namespace jobs::import
