// The timings an import job writes into its request's trace: measured only when the caller set the trace's start
// instant, so jobs nobody times take no clock readings for it.
#pragma once

#include "jobs/import_request.hpp"

namespace jobs::import {

class ImportJobClock {
public:
    using Clock = ImportTrace::Clock;

    // Notes the job's start and, when the trace is timed, the queue wait.
    explicit ImportJobClock(ImportTrace& trace) : trace_(trace), started_(Clock::now()) {
        if (timed()) trace_.queue_wait = started_ - trace_.queued_at;
    }

    bool timed() const { return trace_.started_at.has_value(); }
    Clock::time_point started() const { return started_; }
    Clock::time_point now() const { return Clock::now(); }

    // Stores the time since `since` into one of the trace's durations.
    void record(Clock::duration ImportTrace::*field, Clock::time_point since) {
        if (timed()) trace_.*field = Clock::now() - since;
    }
    // Stores the time since the job started as its total.
    void finish() { record(&ImportTrace::total, started_); }

private:
    ImportTrace& trace_;
    Clock::time_point started_;
};

}  // namespace jobs::import
