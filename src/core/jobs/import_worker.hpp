// The import worker: one queue with three deques in front of a small pool of threads, each thread serving the
// deques of its lane, and a result channel that the frame loop polls without blocking. It runs each request
// through the job runner it is given. Not the jobs themselves.
//
// Threads and ownership: the worker is created, polled and dropped on the main thread. Its threads share with
// the main thread only the request queue (its mutex guards the deques and the shutdown flag, held only to push,
// take or flag) and the result channel (its own mutex, held only to push or take). Each thread holds its own
// copy of the library, the runner and the frame requester, and a shared pointer to the render state.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "jobs/import_request.hpp"
#include "jobs/import_result.hpp"
#include "platform/texture_queue.hpp"
#include "storage/db.hpp"
#include "util/result.hpp"

namespace jobs::import {

// Which deques a thread serves, in order: General all three (interactive, visible-load, background),
// Interactive the first two, Background the last two.
enum class WorkerLane : std::uint8_t { General = 0, Interactive = 1, Background = 2 };

struct ImportWorkerConfig {
    std::size_t general = 0;
    std::size_t interactive = 0;
    std::size_t background = 0;

    bool operator==(const ImportWorkerConfig&) const = default;
};

// One General thread on a single processor; else n − 1 Interactive threads and one Background thread.
// `processors` 0 (unreadable) counts as 1.
ImportWorkerConfig import_worker_config_for(std::size_t processors);

// The processors this process may run on (its affinity mask, which std::thread::hardware_concurrency ignores);
// 1 when that cannot be read.
std::size_t available_processors();

enum class RequestDeque : std::uint8_t { Interactive, VisibleLoad, Background };

// File, clipboard image, URL, crop and SVG raster requests are interactive; loads go to the visible-load or background deque
// by their flag; backfills to the background deque.
RequestDeque request_deque(const ImportRequest& request);

struct RequestQueueState {
    std::deque<ImportRequest> interactive;
    std::deque<ImportRequest> visible_load;
    std::deque<ImportRequest> background;
    // Interactive jobs taken whose results the frame loop has not taken yet: running, or waiting in the channel.
    std::size_t interactive_in_hand = 0;
    bool shutdown = false;
};

// How many interactive jobs may be running or waiting for the frame loop at once. A finished photo import holds
// its pixels (a working tier is 12 MB) until the frame takes it, and the frame takes four at most: without a
// bound, imports that finish faster than frames pile up by the hundred, gigabytes waiting seconds for the window.
// Sixteen keeps every thread busy and the next frames' results ready.
inline constexpr std::size_t kInteractiveJobsInHand = 16;

// The requests waiting for a thread, first in first out per deque. Nothing that can throw runs under its lock
// but the push itself, so no thread ever stops while holding it.
class RequestQueue {
public:
    explicit RequestQueue(std::size_t interactive_jobs_in_hand = kInteractiveJobsInHand)
        : interactive_limit_(std::max<std::size_t>(interactive_jobs_in_hand, 1)) {}

    // Fails with "import worker is shutting down" once shut down; the request is dropped.
    util::Status push(ImportRequest request);
    // Blocks until a request suits `lane` or the queue is shut down (then none, even with requests queued). The
    // interactive deque is served only while fewer interactive jobs than the limit are in hand; taking one puts
    // it in hand until `release_interactive` (its result taken by the frame loop, or lost).
    std::optional<ImportRequest> pop(WorkerLane lane);
    void release_interactive();
    // Sets the flag, asks running jobs to stop (see `stop_token`) and wakes every waiting thread.
    void shut_down();
    // Requested at shutdown: a job that waits on work it can give up (a child process) stops waiting.
    std::stop_token stop_token() const { return stop_.get_token(); }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    RequestQueueState state_;
    std::size_t interactive_limit_;
    std::stop_source stop_;  // thread-safe by itself; not under the mutex
};

// A result with whether its job was interactive (in hand until the frame loop takes it).
struct SentResult {
    ImportResult result;
    bool interactive = false;
};

// Results on their way to the frame loop, in the order threads finish them. It lives until the worker has
// joined its threads, so a job still running at shutdown sends into it and the result goes with the worker.
class ResultChannel {
public:
    void send(SentResult result);
    std::optional<SentResult> try_receive();

private:
    std::mutex mutex_;
    std::deque<SentResult> results_;
};

// What a job gets of its thread.
struct ImportJobContext {
    const storage::db::Library& library;
    const std::shared_ptr<platform::texture_queue::TextureQueue>& render_state;  // null without a GPU
    std::stop_token stop{};  // requested when the worker shuts down; a job may end early, its result unused
};

// Runs one request to its one result. It may throw: the thread turns the exception into the request's failure.
using ImportJobRunner = std::function<ImportResult(ImportRequest& request, const ImportJobContext& context)>;

// Wakes the frame loop so that it takes the result just sent; called from import threads, so it must be
// thread-safe and stay safe until the worker is dropped.
using FrameRequester = std::function<void()>;

// Everything one import thread holds for its life.
struct ImportWorkerThread {
    WorkerLane lane = WorkerLane::General;
    std::shared_ptr<RequestQueue> queue;
    std::shared_ptr<ResultChannel> results;
    storage::db::Library library;
    std::shared_ptr<platform::texture_queue::TextureQueue> render_state;
    ImportJobRunner runner;
    FrameRequester request_frame;
};

// The body of one import thread: pop, run, send, request a frame, until the queue is shut down.
void import_worker_loop(ImportWorkerThread thread);

class ImportWorker final : public ImportRequestSink {
public:
    // Thread counts from `available_processors`.
    ImportWorker(storage::db::Library library, FrameRequester request_frame,
                 std::shared_ptr<platform::texture_queue::TextureQueue> render_state, ImportJobRunner runner);
    // Spawns `general`, then `interactive`, then `background` threads. A thread that cannot be spawned stops the
    // process with "failed to spawn thread".
    ImportWorker(storage::db::Library library, FrameRequester request_frame,
                 std::shared_ptr<platform::texture_queue::TextureQueue> render_state, ImportJobRunner runner,
                 ImportWorkerConfig config);
    // Shuts the queue down and joins the threads, last spawned first: queued requests never run, running jobs
    // finish first (a job that can give its work up, an SVG raster in a child process, does so at once).
    ~ImportWorker() override;

    ImportWorker(const ImportWorker&) = delete;
    ImportWorker& operator=(const ImportWorker&) = delete;

    // Fails with "import worker is shutting down" once the drop began; the request is dropped.
    util::Status enqueue(ImportRequest request) override;
    // The next finished result, without blocking; taking an interactive job's result lets the next one start.
    std::optional<ImportResult> try_receive();

private:
    std::shared_ptr<RequestQueue> queue_;
    std::shared_ptr<ResultChannel> results_;
    std::vector<std::thread> threads_;  // in spawn order
};

}  // namespace jobs::import
