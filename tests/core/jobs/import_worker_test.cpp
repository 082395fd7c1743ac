// The import worker with gated fake jobs: thread counts, the lane table, order within a deque, shutdown (queued
// requests never run, enqueue refused, running jobs asked to stop), exceptions turned into each kind's failure,
// and one frame per result.
#include "jobs/import_worker.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "support/poll.hpp"

namespace {

using jobs::import::BackfillCacheTierRequest;
using jobs::import::ClipboardImageImportRequest;
using jobs::import::CropImportRequest;
using jobs::import::FileImportRequest;
using jobs::import::import_worker_config_for;
using jobs::import::ImportJobContext;
using jobs::import::ImportRequest;
using jobs::import::ImportResult;
using jobs::import::ImportWorker;
using jobs::import::ImportWorkerConfig;
using jobs::import::LoadExistingRequest;
using jobs::import::RequestQueue;
using jobs::import::UrlImportRequest;
using jobs::import::WorkerLane;
using support::kPatience;

// Board 1 and request 2 come back in the failure that the throwing-job test expects for
// "/drop/a.png".
FileImportRequest file(const std::string& path) {
    FileImportRequest request;
    request.path = path;
    request.placement.board_id = 1;
    request.placement.request_id = 2;
    return request;
}

// `background` decides the deque: a background load queues together with the backfills, a visible
// one in a deque of its own.
LoadExistingRequest load(const std::string& path, bool background) {
    LoadExistingRequest request;
    request.record.asset.original_path = path;
    request.background = background;
    return request;
}

BackfillCacheTierRequest backfill(const std::string& path) {
    BackfillCacheTierRequest request;
    request.record.asset.original_path = path;
    return request;
}

// A request of the deque its name starts with: "k" a backfill, "l" or "v" a visible load, anything else a file.
ImportRequest request_named(const std::string& label) {
    // Only tests that pick labels by this rule may use it. Names such as "late" or "queued-0" are
    // built with file() or load() directly, and a background load cannot be made here.
    if (label[0] == 'k') return backfill(label);
    if (label[0] == 'l' || label[0] == 'v') return load(label, false);
    return file(label);
}

// The name a test gives a request: a file's path, or the original path of a load's or backfill's asset.
std::string label_of(const ImportRequest& request) {
    if (const auto* r = std::get_if<FileImportRequest>(&request)) return r->path.string();
    if (const auto* r = std::get_if<LoadExistingRequest>(&request)) return r->record.asset.original_path.string();
    if (const auto* r = std::get_if<BackfillCacheTierRequest>(&request)) return r->record.asset.original_path.string();
    // URL, clipboard and crop requests have no test label, so they all share this one.
    return "?";
}

// Whether the thread `tid` of this process is asleep (blocked on a lock or a condition) or has ended.
bool thread_asleep_or_ended(pid_t tid) {
    // Linux keeps one such file per thread, named by the kernel's thread id. That is why callers
    // pass gettid() and not a std::thread::id.
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text;
    // An ended thread has no entry any more, so the read fails and counts as ended.
    if (!std::getline(stat, text)) return true;
    // The state follows the command name, which may itself hold ") ".
    const std::size_t close = text.rfind(')');
    // In "123 (name) S 1", the state letter stands two places after the last ")". Text too short
    // to hold it also counts as ended, which keeps a caller's polling from hanging on it.
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'S';
}

// Fake jobs: each records which thread started it and in what order; a job whose label was gated waits until
// the test opens it.
class Jobs {
public:
    // Must come before the job reaches its wait in run(); a gate set later does not hold a job
    // that has already passed. No notify is needed, because adding a gate cannot free a waiter.
    void gate(const std::string& label) {
        std::lock_guard lock(mutex_);
        gated_.insert(label);
    }
    void open(const std::string& label) {
        std::lock_guard lock(mutex_);
        gated_.erase(label);
        // Several threads wait on this one condition for different things, so all are woken and
        // each checks its own predicate.
        changed_.notify_all();
    }
    void open_all() {
        std::lock_guard lock(mutex_);
        gated_.clear();
        changed_.notify_all();
    }
    // Entries are never removed, so this also succeeds for a job that has already finished. On a
    // timeout the test is marked failed and the default id is returned, which belongs to no
    // running thread.
    std::thread::id wait_started(const std::string& label) {
        std::unique_lock lock(mutex_);
        const bool started = changed_.wait_for(lock, kPatience, [&] { return threads_.contains(label); });
        EXPECT_TRUE(started) << label << " never started";
        return started ? threads_.at(label) : std::thread::id();
    }
    // Looks once without waiting, so false means only "not yet". The tests ask after some other
    // event has shown that a thread had its chance to take the job.
    bool started(const std::string& label) {
        std::lock_guard lock(mutex_);
        return threads_.contains(label);
    }
    std::vector<std::string> order() {
        std::lock_guard lock(mutex_);
        return order_;
    }
    // Until a running job is asked to stop: the worker's drop has begun and its queue is shut.
    void wait_stop_requested() {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, kPatience, [&] { return stop_requested_; })) << "the drop never began";
    }

    // Runs on the worker's threads. It announces the job first and then waits at the gate, so a
    // test can see a job as started while it is still held.
    ImportResult run(ImportRequest& request, const std::stop_token& stop) {
        const std::string label = label_of(request);
        // Made before the lock is taken: the callback runs at once, on this thread, when the stop came first.
        const std::stop_callback on_stop(stop, [this] {
            std::lock_guard lock(mutex_);
            stop_requested_ = true;
            changed_.notify_all();
        });
        // Declared after the stop callback so that it is released first on return. The callback's
        // destructor waits for a call in progress on another thread, and that call needs this
        // mutex; in the opposite order the two could wait for each other forever.
        std::unique_lock lock(mutex_);
        threads_[label] = std::this_thread::get_id();
        order_.push_back(label);
        changed_.notify_all();
        // Only the gate ends this wait, not the stop request. A gated job therefore keeps the drop
        // of the worker waiting until the test opens it, which the shutdown test relies on.
        changed_.wait(lock, [&] { return !gated_.contains(label); });
        // Reported as a failure because that kind of result carries a label, which receive_label()
        // reads to tell which job ran.
        return {ImportResult::Failed{std::nullopt, std::nullopt, std::nullopt, std::nullopt, label, "ran"}};
    }

private:
    // Guards all the fields below, which the worker's threads and the test's own threads both use.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> gated_;
    std::map<std::string, std::thread::id> threads_;
    std::vector<std::string> order_;
    bool stop_requested_ = false;
};

// Couples a worker to the fake jobs. The runner holds its own shared pointer to them, while the
// frame callback refers to this object, so the worker must be gone before the harness is.
struct Harness {
    explicit Harness(ImportWorkerConfig config)
        : worker(std::make_unique<ImportWorker>(
              storage::db::Library{}, [this] { ++frames; }, nullptr,
              [jobs = jobs](ImportRequest& request, const ImportJobContext& context) {
                  return jobs->run(request, context.stop);
              },
              config)) {}

    // The gates open first because dropping the worker waits for its running jobs, and a job still
    // gated would block that forever. Tests that have already dropped the worker reach this too; a
    // reset of an empty pointer does nothing.
    ~Harness() {
        jobs->open_all();
        worker.reset();
    }

    // A timeout marks the test as failed but lets it go on with an empty result, so the harness
    // still shuts down in order.
    ImportResult receive() {
        std::optional<ImportResult> result;
        if (support::eventually([&] { return (result = worker->try_receive()).has_value(); })) {
            return std::move(*result);
        }
        ADD_FAILURE() << "no result arrived";
        return {};
    }

    std::string receive_label() {
        ImportResult result = receive();
        const auto* failed = std::get_if<ImportResult::Failed>(&result.value);
        return failed ? failed->label : std::string("?");
    }

    // Declared before `worker` because members are initialised in this order: the worker's runner
    // copies this pointer, and its callback counts in `frames`.
    std::shared_ptr<Jobs> jobs = std::make_shared<Jobs>();
    // Atomic because the worker's callback raises it while the test may be reading it.
    std::atomic<int> frames{0};
    std::unique_ptr<ImportWorker> worker;
};

// From two processors up, one thread is kept for background work and the rest are interactive: 8
// gives 7 and 1. With one processor, or an unreadable count of 0, a single general thread does
// everything. The braces list general, interactive, background.
TEST(ImportWorkerConfig, ThreadCountsPerProcessorCount) {
    struct Case {
        std::size_t processors;
        ImportWorkerConfig expected;
    };
    const Case cases[] = {
        {0, {1, 0, 0}},  // unreadable
        {1, {1, 0, 0}},  {2, {0, 1, 1}}, {3, {0, 2, 1}}, {5, {0, 4, 1}}, {8, {0, 7, 1}}, {16, {0, 15, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(import_worker_config_for(c.processors), c.expected) << c.processors;
    EXPECT_GE(jobs::import::available_processors(), 1u);
}

// The requests are pushed in the reverse of their urgency, so a queue that simply kept arrival
// order would fail at once. Every pop here has a request its lane may take, so none of them
// blocks.
TEST(RequestQueue, EachLaneServesItsDequesInOrder) {
    RequestQueue queue;
    ASSERT_TRUE(queue.push(backfill("k")));
    ASSERT_TRUE(queue.push(load("b", true)));
    ASSERT_TRUE(queue.push(load("v", false)));
    ASSERT_TRUE(queue.push(file("f")));
    // The background lane takes a visible load before its own deque, although "k" and "b" were
    // queued earlier.
    EXPECT_EQ(label_of(*queue.pop(WorkerLane::Background)), "v");
    EXPECT_EQ(label_of(*queue.pop(WorkerLane::Background)), "k") << "background deque first in, first out";
    EXPECT_EQ(label_of(*queue.pop(WorkerLane::Interactive)), "f");
    // Backfills and background loads share a deque, and the general lane reaches it once nothing
    // more urgent is left.
    EXPECT_EQ(label_of(*queue.pop(WorkerLane::General)), "b");

    for (const char* label : {"k", "v", "f"}) ASSERT_TRUE(queue.push(request_named(label)));
    EXPECT_EQ(label_of(*queue.pop(WorkerLane::General)), "f");
    EXPECT_EQ(label_of(*queue.pop(WorkerLane::General)), "v");
    EXPECT_EQ(label_of(*queue.pop(WorkerLane::General)), "k");
}

TEST(RequestQueue, ALaneWaitsRatherThanTakeWorkThatIsNotItsOwn) {
    RequestQueue queue;
    ASSERT_TRUE(queue.push(backfill("k")));
    ASSERT_TRUE(queue.push(load("b", true)));
    // Filled beforehand so that the final check proves the pop returned without a request; an
    // empty start value would look the same if nothing had been assigned.
    std::optional<ImportRequest> interactive = file("placeholder");
    // 0 means the thread has not stored its id yet, so the polling below does not look up a thread
    // too early.
    std::atomic<pid_t> waiter_tid{0};
    std::thread waiter([&] {
        waiter_tid = ::gettid();
        interactive = queue.pop(WorkerLane::Interactive);
    });
    // Shut only once the waiter sleeps in its pop or has returned with what it took: a shutdown that came first
    // would hide a lane that takes background work.
    EXPECT_TRUE(support::eventually([&] { return waiter_tid != 0 && thread_asleep_or_ended(waiter_tid); }));
    // Wakes the sleeping pop, which then returns nothing. Without it the join would never end,
    // since neither queued request belongs to the interactive lane.
    queue.shut_down();
    waiter.join();
    EXPECT_FALSE(interactive) << "an interactive thread took background work";

    EXPECT_EQ(queue.push(file("late")).error(), "import worker is shutting down");
    // "k" and "b" are still queued and this lane could take them, so the empty answer comes from
    // the shutdown alone.
    EXPECT_FALSE(queue.pop(WorkerLane::Background)) << "none once shut down, even with requests queued";
}

// Interactive jobs in hand (running, or finished and not yet taken by the frame loop) are bounded: at the bound
// the interactive deque waits while loads are still served, and a release lets the next interactive job start.
TEST(RequestQueue, InteractiveWorkWaitsWhileTheBoundIsInHand) {
    // The bound is 2, small enough to be reached with two pops and no worker.
    RequestQueue queue(2);
    for (const char* label : {"f1", "f2", "f3", "v"}) ASSERT_TRUE(queue.push(request_named(label)));
    // The pop itself counts an interactive job as in hand; nothing has to run or finish for the
    // bound to fill.
    EXPECT_EQ(label_of(*queue.pop(WorkerLane::Interactive)), "f1");
    EXPECT_EQ(label_of(*queue.pop(WorkerLane::Interactive)), "f2");
    // "f3" was queued earlier and the general lane normally prefers files, but with two in hand it
    // is passed over and the load is served.
    EXPECT_EQ(label_of(*queue.pop(WorkerLane::General)), "v") << "loads go on at the bound";

    std::optional<ImportRequest> next;
    std::atomic<pid_t> waiter_tid{0};
    std::thread waiter([&] {
        waiter_tid = ::gettid();
        next = queue.pop(WorkerLane::Interactive);
    });
    EXPECT_TRUE(support::eventually([&] { return waiter_tid != 0 && thread_asleep_or_ended(waiter_tid); }));
    EXPECT_FALSE(next) << "took a third interactive job with two in hand";
    // Brings the count from 2 to 1 and must wake the waiter as well, since no push follows that
    // could do so.
    queue.release_interactive();
    waiter.join();
    ASSERT_TRUE(next);
    EXPECT_EQ(label_of(*next), "f3");
}

// Through the worker: finished imports the frame loop has not taken hold back the next ones, each one taken lets
// one more start.
TEST(ImportWorker, ImportsWaitingForTheFrameLoopHoldBackTheNextOnes) {
    // The separate background thread lets the backfill run however many imports are held back.
    Harness h({.general = 0, .interactive = 2, .background = 1});
    const std::size_t bound = jobs::import::kInteractiveJobsInHand;
    // The `<=` is intended: it queues one import more than the bound, "f0" up to "f<bound>", so
    // exactly the last has to wait.
    for (std::size_t i = 0; i <= bound; ++i) ASSERT_TRUE(h.worker->enqueue(file("f" + std::to_string(i))));
    ASSERT_TRUE(h.worker->enqueue(backfill("k")));
    // Nothing is gated, so the jobs finish at once and only their untaken results fill the bound.
    // The awaited count is the bound's imports plus the one backfill.
    EXPECT_TRUE(support::eventually([&] { return h.jobs->order().size() == bound + 1; }))
        << "every import in the bound and the backfill run";
    EXPECT_FALSE(h.jobs->started("f" + std::to_string(bound)));
    // Two results taken: at most one of them is the backfill's, which holds no place.
    h.receive();
    h.receive();
    // With two results taken, at least one belonged to an import, so a place is free and the last
    // import can start.
    h.jobs->wait_started("f" + std::to_string(bound));
}

TEST(ImportWorker, BackgroundWorkWaitsForTheBackgroundThread) {
    Harness h({.general = 0, .interactive = 1, .background = 1});
    // Every label is gated before anything is queued, so each job holds its thread until the test
    // opens it and the choice of thread can be checked step by step.
    for (const char* label : {"b0", "b1", "f", "v", "bl", "v2"}) h.jobs->gate(label);

    ASSERT_TRUE(h.worker->enqueue(backfill("b0")));
    const auto background_thread = h.jobs->wait_started("b0");
    ASSERT_TRUE(h.worker->enqueue(backfill("b1")));
    ASSERT_TRUE(h.worker->enqueue(file("f")));
    const auto interactive_thread = h.jobs->wait_started("f");
    EXPECT_NE(interactive_thread, background_thread);
    h.jobs->open("f");
    EXPECT_EQ(h.receive_label(), "f");

    // The interactive thread is idle now; a visible load proves it is serving, and it still leaves "b1".
    ASSERT_TRUE(h.worker->enqueue(load("v", false)));
    // With "b0" still holding the background thread, only the interactive one is free to take this
    // load.
    EXPECT_EQ(h.jobs->wait_started("v"), interactive_thread);
    // "b1" was queued before "v", so the interactive thread has had two chances to take it, after
    // "f" and now, and passed it over.
    EXPECT_FALSE(h.jobs->started("b1"));
    h.jobs->open("v");
    EXPECT_EQ(h.receive_label(), "v");

    // Frees the background thread, whose next request is "b1".
    h.jobs->open("b0");
    EXPECT_EQ(h.receive_label(), "b0");
    EXPECT_EQ(h.jobs->wait_started("b1"), background_thread);

    // A background load likewise waits for the busy background thread while visible loads go to the idle one.
    ASSERT_TRUE(h.worker->enqueue(load("bl", true)));
    ASSERT_TRUE(h.worker->enqueue(load("v2", false)));
    EXPECT_EQ(h.jobs->wait_started("v2"), interactive_thread);
    // "bl" was queued before "v2", so the start of "v2" shows that the interactive thread skipped
    // it. "v2" and "bl" stay gated until the harness opens everything.
    EXPECT_FALSE(h.jobs->started("bl"));
    h.jobs->open("b1");
    EXPECT_EQ(h.jobs->wait_started("bl"), background_thread);
}

TEST(ImportWorker, AVisibleLoadGoesToWhicheverThreadFreesFirst) {
    Harness h({.general = 0, .interactive = 1, .background = 1});
    // Both threads are held by work of their own before any load is queued, so the order in which
    // the test frees them decides who takes which load.
    h.jobs->gate("f");
    h.jobs->gate("k");
    ASSERT_TRUE(h.worker->enqueue(file("f")));
    ASSERT_TRUE(h.worker->enqueue(backfill("k")));
    const auto interactive_thread = h.jobs->wait_started("f");
    const auto background_thread = h.jobs->wait_started("k");
    ASSERT_TRUE(h.worker->enqueue(load("v1", false)));
    ASSERT_TRUE(h.worker->enqueue(load("v2", false)));
    // Setting this gate after the load was queued is in time, because both threads are still held.
    // It keeps the background thread on "v1", so that it cannot go on to take "v2" as well.
    h.jobs->gate("v1");
    h.jobs->open("k");
    EXPECT_EQ(h.jobs->wait_started("v1"), background_thread);
    h.jobs->open("f");
    EXPECT_EQ(h.jobs->wait_started("v2"), interactive_thread);
}

TEST(ImportWorker, OneDequeRunsInTheOrderQueued) {
    Harness h({.general = 1, .interactive = 0, .background = 0});
    // Holds the only thread until all eight requests are queued; otherwise the first ones would
    // run as they arrived and the order would depend on timing.
    h.jobs->gate("hold");
    ASSERT_TRUE(h.worker->enqueue(file("hold")));
    h.jobs->wait_started("hold");
    for (const char* label : {"k1", "l1", "f1", "l2", "k2", "f2", "l3", "f3"}) {
        ASSERT_TRUE(h.worker->enqueue(request_named(label)));
    }
    h.jobs->open("hold");
    // Nine results: the held import and the eight queued after it.
    for (int i = 0; i < 9; ++i) h.receive();
    // Imports first, then visible loads, then backfills, and within each deque the order of
    // queuing. "k1" was queued first of the eight and still runs after every "f" and "l".
    EXPECT_EQ(h.jobs->order(),
              (std::vector<std::string>{"hold", "f1", "f2", "f3", "l1", "l2", "l3", "k1", "k2"}));
}

TEST(ImportWorker, DroppingRunsNoQueuedRequestAndWaitsForRunningJobs) {
    Harness h({.general = 0, .interactive = 2, .background = 1});
    for (const char* label : {"f1", "f2", "k"}) h.jobs->gate(label);
    ASSERT_TRUE(h.worker->enqueue(file("f1")));
    ASSERT_TRUE(h.worker->enqueue(file("f2")));
    ASSERT_TRUE(h.worker->enqueue(backfill("k")));
    // All three threads must be inside a job before the loads are queued, or a free thread could
    // rightly run one of them.
    for (const char* label : {"f1", "f2", "k"}) h.jobs->wait_started(label);
    for (int i = 0; i < 100; ++i) {
        // Alternates background and visible loads, 50 of each, so both of those deques hold
        // requests when the drop begins.
        ASSERT_TRUE(h.worker->enqueue(load("queued-" + std::to_string(i), i % 2 == 0)));
    }
    // A weak pointer sees how many owners there are without being one.
    const std::weak_ptr<Jobs> runner_state = h.jobs;

    std::atomic<bool> dropped{false};
    // The drop blocks until the gated jobs end, so it needs its own thread while this one opens
    // the gates.
    std::thread dropper([&] {
        h.worker.reset();
        dropped = true;
    });
    h.jobs->wait_stop_requested();
    EXPECT_FALSE(dropped) << "returned while jobs were still running";
    h.jobs->open_all();
    dropper.join();
    // Three are the jobs that were already running: "f1", "f2" and "k".
    EXPECT_EQ(h.jobs->order().size(), 3u) << "a queued load ran";
    // The one owner left is the harness's own pointer; the copy inside the runner has gone with
    // the worker.
    EXPECT_EQ(runner_state.use_count(), 1) << "every thread let go of its runner: all joined";
}

// A job that waits on work it can give up (an SVG raster in a child process) is told to stop when the worker is
// dropped; without that this test would never end.
TEST(ImportWorker, DroppingAsksRunningJobsToStop) {
    // The job captures these locals by reference, so they stand before the worker and outlive it
    // even if an assertion returns early.
    std::promise<void> started;
    std::future<void> running = started.get_future();
    std::atomic<bool> stopped_before_start{false};
    std::atomic<bool> stopped{false};
    auto worker = std::make_unique<ImportWorker>(
        storage::db::Library{}, [] {}, nullptr,
        [&](ImportRequest&, const ImportJobContext& context) {
            // Noted before the start is announced. The test drops the worker only after that
            // announcement, so a stop seen here would have come too early.
            stopped_before_start = context.stop.stop_requested();
            started.set_value();
            std::mutex mutex;
            // The `_any` variant is needed because its wait accepts a stop token.
            std::condition_variable_any wake;
            std::unique_lock lock(mutex);
            // The predicate is always false, so a stop request is the only way out of this wait.
            wake.wait(lock, context.stop, [] { return false; });
            stopped = context.stop.stop_requested();
            return ImportResult{
                ImportResult::Failed{std::nullopt, std::nullopt, std::nullopt, std::nullopt, "f", "stopped"}};
        },
        ImportWorkerConfig{.general = 1});
    ASSERT_TRUE(worker->enqueue(file("f")));
    // A drop begun before the job ran would leave the request queued and never run, and nothing
    // would be tested.
    ASSERT_EQ(running.wait_for(kPatience), std::future_status::ready) << "the job never started";
    worker.reset();
    EXPECT_FALSE(stopped_before_start);
    EXPECT_TRUE(stopped);
}

TEST(ImportWorker, EnqueueDuringShutdownIsRefusedAndTheRequestDropped) {
    std::mutex mutex;
    std::vector<std::string> refusals;
    std::atomic<int> ran_late{0};
    // The job uses a plain pointer because unique_ptr::reset() clears the owner's pointer before
    // it destroys the object. During the drop `worker` is already null, while the object itself
    // still exists, waiting for this job.
    ImportWorker* self = nullptr;
    std::promise<void> probe_started;
    std::future<void> probe_running = probe_started.get_future();
    std::atomic<bool> shutting_down{false};
    auto worker = std::make_unique<ImportWorker>(
        storage::db::Library{}, [] {}, nullptr,
        [&](ImportRequest& request, const ImportJobContext&) -> ImportResult {
            if (label_of(request) == "late") ++ran_late;
            if (label_of(request) == "probe") {
                probe_started.set_value();
                // Holds the probe until the test is about to drop the worker, so that few late
                // requests are accepted beforehand.
                shutting_down.wait(false);
                // Keep asking until the drop has begun; whatever got in before it must never run. A drop that
                // never begins leaves `refusals` empty, which fails the test.
                support::eventually([&] {
                    auto status = self->enqueue(file("late"));
                    // Accepted, so the shutdown has not begun yet: poll again. The accepted
                    // request stays queued, because the only thread is busy with this probe.
                    if (status) return false;
                    std::lock_guard lock(mutex);
                    refusals.push_back(status.error());
                    return true;
                });
            }
            return {ImportResult::BackfillDone{}};
        },
        ImportWorkerConfig{.general = 1, .interactive = 0, .background = 0});
    // Set before the probe is queued, so the job cannot read it while it is still null.
    self = worker.get();
    ASSERT_TRUE(worker->enqueue(file("probe")));
    // A drop begun before the probe ran would leave it queued, never run.
    EXPECT_EQ(probe_running.wait_for(kPatience), std::future_status::ready) << "the probe never started";
    shutting_down = true;
    shutting_down.notify_all();
    worker.reset();
    // Exactly one entry, since the polling ends with the first refusal.
    EXPECT_EQ(refusals, std::vector<std::string>{"import worker is shutting down"});
    // Counts requests accepted before the drop began; the worker must discard those and not run
    // them.
    EXPECT_EQ(ran_late, 0);
}

TEST(ImportWorker, AThrowingJobBecomesItsKindsFailureAndTheThreadGoesOn) {
    std::atomic<int> frames{0};
    auto worker = std::make_unique<ImportWorker>(
        storage::db::Library{}, [&] { ++frames; }, nullptr,
        [](ImportRequest& request, const ImportJobContext&) -> ImportResult {
            if (std::holds_alternative<FileImportRequest>(request)) {
                // The one request that succeeds is queued last, so its result shows that the
                // thread survived the six exceptions before it.
                if (std::get<FileImportRequest>(request).path == "ok.png") return {ImportResult::BackfillDone{1, 1}};
                throw std::bad_alloc();
            }
            if (std::holds_alternative<UrlImportRequest>(request)) throw std::runtime_error("boom");
            if (std::holds_alternative<ClipboardImageImportRequest>(request)) throw std::logic_error("clip");
            if (std::holds_alternative<CropImportRequest>(request)) throw std::bad_alloc();
            // An int is no std::exception and has no what(), so this covers the catch-all and its
            // "unknown error".
            if (std::holds_alternative<LoadExistingRequest>(request)) throw 42;
            throw std::runtime_error("disk full");
        },
        ImportWorkerConfig{.general = 1, .interactive = 0, .background = 0});

    FileImportRequest f = file("/drop/a.png");
    // The ids differ from request to request, so a failure filled from the wrong request or the
    // wrong field does not match below.
    UrlImportRequest url;
    url.url = "https://example.test/b.png";
    url.placement.board_id = 1;
    url.placement.request_id = 3;
    ClipboardImageImportRequest clip;
    clip.placement.board_id = 4;
    clip.placement.request_id = 5;
    CropImportRequest crop;
    crop.crop.item_id = 12;
    crop.crop.asset.original_path = "/lib/originals/c.png";
    LoadExistingRequest existing = load("/lib/originals/x.png", false);
    existing.board_id = 3;
    existing.request_id = 9;
    existing.record.item.id = 11;
    existing.record.asset.id = 21;
    BackfillCacheTierRequest fill = backfill("/lib/originals/y.png");
    fill.record.asset.id = 7;
    fill.tier = 2;

    // Taken by value because elements of an initializer list are const; the copy can then be moved
    // into the queue.
    for (ImportRequest request : {ImportRequest{f}, ImportRequest{url}, ImportRequest{clip}, ImportRequest{crop},
                                  ImportRequest{existing}, ImportRequest{fill}, ImportRequest{file("ok.png")}}) {
        ASSERT_TRUE(worker->enqueue(std::move(request)));
    }
    std::vector<ImportResult> results;
    support::eventually([&] {
        while (auto result = worker->try_receive()) results.push_back(std::move(*result));
        // The inner loop drains whatever has arrived on each poll, so the count can reach 7 in any
        // number of steps.
        return results.size() >= 7;
    });
    // Dropping the worker joins its thread, so `frames` is final before it is compared.
    worker.reset();
    ASSERT_EQ(results.size(), 7u);
    EXPECT_EQ(frames, 7) << "one frame per result sent";

    using Failed = ImportResult::Failed;
    std::vector<Failed> failures;
    std::vector<ImportResult::BackfillFailed> backfill_failures;
    int done = 0;
    for (const auto& result : results) {
        if (const auto* failed = std::get_if<Failed>(&result.value)) failures.push_back(*failed);
        if (const auto* failed = std::get_if<ImportResult::BackfillFailed>(&result.value)) {
            backfill_failures.push_back(*failed);
        }
        if (std::holds_alternative<ImportResult::BackfillDone>(result.value)) ++done;
    }
    EXPECT_EQ(done, 1) << "the thread served the request after the failures";
    // The fields are board, request, item, asset, label and message. A kind fills only the ids it
    // has: the crop gives item 12 alone, the load all four. std::bad_alloc becomes "out of
    // memory", other standard exceptions keep their own text, and the clipboard, having no path,
    // gets a fixed label.
    EXPECT_THAT(failures, ::testing::UnorderedElementsAre(
                              Failed{1, 2, std::nullopt, std::nullopt, "/drop/a.png", "out of memory"},
                              Failed{1, 3, std::nullopt, std::nullopt, "https://example.test/b.png", "boom"},
                              Failed{4, 5, std::nullopt, std::nullopt, "clipboard", "clip"},
                              Failed{std::nullopt, std::nullopt, 12, std::nullopt, "/lib/originals/c.png",
                                     "out of memory"},
                              Failed{3, 9, 11, 21, "/lib/originals/x.png", "unknown error"}));
    // A failed backfill has a result type of its own, with the message, asset id 7 and tier 2 from
    // the request.
    EXPECT_EQ(backfill_failures, (std::vector<ImportResult::BackfillFailed>{{"disk full", 7, 2}}));
}

TEST(ImportWorker, EachSentResultRequestsOneFrame) {
    Harness h({.general = 0, .interactive = 2, .background = 1});
    for (int i = 0; i < 20; ++i) {
        // Of the 20 requests 7 are backfills, 7 visible loads and 6 background loads, so results
        // are sent from both kinds of thread.
        ImportRequest request = i % 3 == 0 ? ImportRequest{backfill("k" + std::to_string(i))}
                                           : ImportRequest{load("l" + std::to_string(i), i % 2 == 0)};
        ASSERT_TRUE(h.worker->enqueue(std::move(request)));
    }
    for (int i = 0; i < 20; ++i) h.receive();
    // Joins all threads first, so no callback can still raise the count while it is compared.
    h.worker.reset();
    EXPECT_EQ(h.frames, 20);
    EXPECT_FALSE(h.worker);
}

}  // namespace
