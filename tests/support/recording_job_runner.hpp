// A job runner for a real import worker in tests: it records every request the worker's threads hand it,
// answers each with the result the test chose (by default the request's own failure), and counts the frames the
// worker requests, one per result sent, so a test can wait until results are waiting in the channel.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "jobs/import_request.hpp"
#include "jobs/import_result.hpp"
#include "jobs/import_worker.hpp"

namespace support {

class RecordingJobRunner {
public:
    using Answer = std::function<jobs::import::ImportResult(const jobs::import::ImportRequest&)>;

    RecordingJobRunner();

    // Replaces the answer for requests that run from now on.
    void answer_with(Answer answer);

    // A worker with one General thread, so requests run and results arrive in the order queued.
    std::unique_ptr<jobs::import::ImportWorker> make_worker() const;

    // Waits (with a generous deadline, never a measurement) until `count` requests ran and their results were
    // sent; returns the requests run so far.
    std::vector<jobs::import::ImportRequest> wait_for_results(std::size_t count) const;

private:
    // Shared by the worker's thread and the test's; every field is guarded by `mutex`.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<jobs::import::ImportRequest> requests;
        std::size_t results_sent = 0;
        Answer answer;
    };
    std::shared_ptr<State> state_;
};

}  // namespace support
