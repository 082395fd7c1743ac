// The recording job runner's shared state, touched by the worker's thread and the test's.
#include "support/recording_job_runner.hpp"

#include <chrono>
#include <utility>

#include <gtest/gtest.h>

#include "storage/db.hpp"

namespace support {

// Records the requests an import worker runs and answers them from a callback the test can swap.
// The runner and the frame callback hold the state by shared pointer, so a worker may outlive the
// object that made it. The runner stores and answers a request, then the frame callback counts its
// result and wakes the waiting test.
RecordingJobRunner::RecordingJobRunner() : state_(std::make_shared<State>()) {
    state_->answer = [](const jobs::import::ImportRequest& request) {
        return jobs::import::failure_result(request, "not run in tests");
    };
}

void RecordingJobRunner::answer_with(Answer answer) {
    std::lock_guard lock(state_->mutex);
    state_->answer = std::move(answer);
}

std::unique_ptr<jobs::import::ImportWorker> RecordingJobRunner::make_worker() const {
    auto runner = [state = state_](jobs::import::ImportRequest& request, const jobs::import::ImportJobContext&) {
        std::lock_guard lock(state->mutex);
        state->requests.push_back(request);
        // The answer runs with the mutex held, so it must not call this object's methods, which
        // lock the same non-recursive mutex.
        return state->answer(request);
    };
    auto frame_requested = [state = state_] {
        std::lock_guard lock(state->mutex);
        ++state->results_sent;
        state->changed.notify_all();
    };
    // The threads never touch the library: the runner does not read it.
    return std::make_unique<jobs::import::ImportWorker>(storage::db::Library{}, frame_requested, nullptr, runner,
                                                        jobs::import::ImportWorkerConfig{1, 0, 0});
}

std::vector<jobs::import::ImportRequest> RecordingJobRunner::wait_for_results(std::size_t count) const {
    std::unique_lock lock(state_->mutex);
    // Results already counted satisfy the predicate without a wait. On a timeout the test is
    // marked failed, but the requests so far are still returned.
    const bool arrived =
        state_->changed.wait_for(lock, std::chrono::seconds(20), [&] { return state_->results_sent >= count; });
    EXPECT_TRUE(arrived) << "only " << state_->results_sent << " of " << count << " results arrived";
    return state_->requests;
}

}  // namespace support
