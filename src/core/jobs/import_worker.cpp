// The import worker: thread counts, the request queue and its lanes, the result channel, the thread body, and
// the worker's start and shutdown.
#include "jobs/import_worker.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <new>
#include <utility>

#include "image_formats/import_guard.hpp"
#include "util/spawn.hpp"

namespace jobs::import {

ImportWorkerConfig import_worker_config_for(std::size_t processors) {
    if (processors < 2) return {.general = 1, .interactive = 0, .background = 0};
    // A batch of dropped photos is decode-bound: every processor but the background thread's serves it.
    return {.general = 0, .interactive = processors - 1, .background = 1};
}

std::size_t available_processors() {
    // A fixed cpu_set_t covers 1024 processors; larger masks need a bigger set or the call fails with EINVAL.
    for (int count = CPU_SETSIZE; count <= (1 << 20); count *= 2) {
        cpu_set_t* set = CPU_ALLOC(count);
        if (set == nullptr) return 1;
        const std::size_t size = CPU_ALLOC_SIZE(count);
        CPU_ZERO_S(size, set);
        const int got = sched_getaffinity(0, size, set);
        const int processors = got == 0 ? CPU_COUNT_S(size, set) : 0;
        const int error = errno;
        CPU_FREE(set);
        if (got == 0) return processors > 0 ? static_cast<std::size_t>(processors) : 1;
        if (error != EINVAL) return 1;
    }
    return 1;
}

RequestDeque request_deque(const ImportRequest& request) {
    if (const auto* load = std::get_if<LoadExistingRequest>(&request)) {
        return load->background ? RequestDeque::Background : RequestDeque::VisibleLoad;
    }
    if (std::holds_alternative<BackfillCacheTierRequest>(request)) return RequestDeque::Background;
    return RequestDeque::Interactive;
}

util::Status RequestQueue::push(ImportRequest request) {
    {
        std::lock_guard lock(mutex_);
        if (state_.shutdown) return util::fail("import worker is shutting down");
        switch (request_deque(request)) {
            case RequestDeque::Interactive: state_.interactive.push_back(std::move(request)); break;
            case RequestDeque::VisibleLoad: state_.visible_load.push_back(std::move(request)); break;
            case RequestDeque::Background: state_.background.push_back(std::move(request)); break;
        }
    }
    // Every waiting thread: the request may suit only some lanes.
    wake_.notify_all();
    return {};
}

std::optional<ImportRequest> RequestQueue::pop(WorkerLane lane) {
    using Deque = std::deque<ImportRequest>;
    // The lane table: the deques each lane serves, in order.
    std::array<Deque*, 3> order{};
    switch (lane) {
        case WorkerLane::General: order = {&state_.interactive, &state_.visible_load, &state_.background}; break;
        case WorkerLane::Interactive: order = {&state_.interactive, &state_.visible_load, nullptr}; break;
        case WorkerLane::Background: order = {&state_.visible_load, &state_.background, nullptr}; break;
    }
    std::unique_lock lock(mutex_);
    for (;;) {
        if (state_.shutdown) return std::nullopt;
        for (Deque* deque : order) {
            if (deque == nullptr || deque->empty()) continue;
            const bool interactive = deque == &state_.interactive;
            if (interactive && state_.interactive_in_hand >= interactive_limit_) continue;
            ImportRequest request = std::move(deque->front());
            deque->pop_front();
            if (interactive) ++state_.interactive_in_hand;
            return request;
        }
        wake_.wait(lock);
    }
}

void RequestQueue::release_interactive() {
    {
        std::lock_guard lock(mutex_);
        if (state_.interactive_in_hand > 0) --state_.interactive_in_hand;
    }
    wake_.notify_all();
}

void RequestQueue::shut_down() {
    {
        std::lock_guard lock(mutex_);
        state_.shutdown = true;
    }
    stop_.request_stop();
    wake_.notify_all();
}

void ResultChannel::send(SentResult result) {
    std::lock_guard lock(mutex_);
    results_.push_back(std::move(result));
}

std::optional<SentResult> ResultChannel::try_receive() {
    std::lock_guard lock(mutex_);
    if (results_.empty()) return std::nullopt;
    SentResult result = std::move(results_.front());
    results_.pop_front();
    return result;
}

namespace {

// Runs the job; an exception becomes the request's failure, so that no job ever ends its thread.
ImportResult run_guarded(ImportWorkerThread& thread, ImportRequest& request) {
    // Taken before the job runs: the job may move parts of the request away.
    ImportResult failure = failure_result(request, std::string());
    const auto fail_with = [&](const std::string& message) {
        if (auto* backfill = std::get_if<ImportResult::BackfillFailed>(&failure.value)) backfill->message = message;
        if (auto* failed = std::get_if<ImportResult::Failed>(&failure.value)) failed->message = message;
        if (auto* raster = std::get_if<ImportResult::SvgRastered>(&failure.value)) raster->raster = util::fail(message);
        return std::move(failure);
    };
    return guard_job(
        [&] {
            return thread.runner(request,
                                 ImportJobContext{thread.library, thread.render_state, thread.queue->stop_token()});
        },
        fail_with);
}

// Decoding a batch of photos keeps every processor busy; the window's thread (and the renderer's threads it
// starts) must still get a processor at once, or frames and input wait behind the decodes. On Linux the nice value
// belongs to the thread, so this lowers only the calling worker thread. Failing to lower it changes nothing else.
void yield_processors_to_the_window() {
    constexpr int kWorkerNice = 10;
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kWorkerNice);
}

}  // namespace

void import_worker_loop(ImportWorkerThread thread) {
    yield_processors_to_the_window();
    while (std::optional<ImportRequest> request = thread.queue->pop(thread.lane)) {
        const bool interactive = request_deque(*request) == RequestDeque::Interactive;
        try {
            ImportResult result = run_guarded(thread, *request);
            request.reset();
            thread.results->send({std::move(result), interactive});
        } catch (...) {
            // Only the failure result itself or the channel's push can land here, out of memory: the result is
            // lost, but the thread goes on serving, and the lost job is no longer in hand.
            if (interactive) thread.queue->release_interactive();
            continue;
        }
        if (thread.request_frame) thread.request_frame();
    }
}

ImportWorker::ImportWorker(storage::db::Library library, FrameRequester request_frame,
                           std::shared_ptr<platform::texture_queue::TextureQueue> render_state,
                           ImportJobRunner runner)
    : ImportWorker(std::move(library), std::move(request_frame), std::move(render_state), std::move(runner),
                   import_worker_config_for(available_processors())) {}

ImportWorker::ImportWorker(storage::db::Library library, FrameRequester request_frame,
                           std::shared_ptr<platform::texture_queue::TextureQueue> render_state,
                           ImportJobRunner runner, ImportWorkerConfig config)
    : queue_(std::make_shared<RequestQueue>()), results_(std::make_shared<ResultChannel>()) {
    const std::pair<WorkerLane, std::size_t> lanes[] = {
        {WorkerLane::General, config.general},
        {WorkerLane::Interactive, config.interactive},
        {WorkerLane::Background, config.background},
    };
    threads_.reserve(config.general + config.interactive + config.background);
    for (const auto& [lane, count] : lanes) {
        for (std::size_t i = 0; i < count; ++i) {
            ImportWorkerThread thread{lane, queue_, results_, library, render_state, runner, request_frame};
            threads_.push_back(util::spawn_or_abort(import_worker_loop, std::move(thread)));
        }
    }
}

ImportWorker::~ImportWorker() {
    queue_->shut_down();
    for (auto thread = threads_.rbegin(); thread != threads_.rend(); ++thread) {
        if (thread->joinable()) thread->join();
    }
}

util::Status ImportWorker::enqueue(ImportRequest request) { return queue_->push(std::move(request)); }

std::optional<ImportResult> ImportWorker::try_receive() {
    std::optional<SentResult> sent = results_->try_receive();
    if (!sent) return std::nullopt;
    if (sent->interactive) queue_->release_interactive();
    return std::move(sent->result);
}

}  // namespace jobs::import
