// Import throughput: 100 photo-like 4000 x 3000 JPEGs imported at once through an import worker with the default
// thread count and the real job runner, against the same files only read and decoded in full by plain TurboJPEG
// into fresh buffers, on as many plain threads as serve file imports. Prints both rates and the ratio import /
// decode (target at least 1.2: an import decodes only what its working tier needs, so it should beat a full
// decode), and the share of the jobs' time spent storing (copying the original and committing its rows, one
// transaction each with SQLite's default durability, serialised by SQLite). The two sides alternate over three
// rounds and the medians are compared, so that a loaded machine slows both alike. The numbers are also reported
// as counters.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "jobs/import_runner.hpp"
#include "import_bench_support.hpp"
#include "jobs/import_worker.hpp"
#include "storage/db.hpp"
#include "util/format.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = 4000;
constexpr std::uint32_t kHeight = 3000;
constexpr std::size_t kImages = 100;

using import_bench::die;
using import_bench::ScratchFolder;

jobs::import::FileImportRequest file_request(const fs::path& path, std::int64_t board_id, std::uint64_t id) {
    jobs::import::FileImportRequest request;
    request.path = path;
    request.placement.board_id = board_id;
    request.placement.request_id = id;
    request.placement.viewport = {{-480.0f, -320.0f}, {480.0f, 320.0f}};
    request.placement.max_texture_side = 16384;
    request.placement.trace.queued_at = Clock::now();
    request.placement.trace.started_at = request.placement.trace.queued_at;
    return request;
}

struct ImportRun {
    double seconds = 0.0;
    std::size_t failed = 0;
    std::string first_failure;
    double store_seconds = 0.0;  // summed over the jobs: copies of originals and database commits
    double job_seconds = 0.0;    // summed over the jobs, start to end
};

ImportRun import_all(const std::vector<fs::path>& photos) {
    ScratchFolder library_folder("moodquilt-bench-library-");
    auto library = storage::db::Library::initialize(library_folder.path / "library");
    if (!library) die(library.error());
    auto board = library->create_board("Benchmark");
    if (!board) die(board.error());

    ImportRun run;
    const auto start = Clock::now();
    {
        jobs::import::ImportWorker worker(*library, nullptr, nullptr, jobs::import::run_import_job);
        for (std::size_t i = 0; i < photos.size(); ++i) {
            if (auto queued = worker.enqueue(file_request(photos[i], board->id, i + 1)); !queued) die(queued.error());
        }
        import_bench::receive_results(worker, photos.size(), [&](const jobs::import::ImportResult& result) {
            if (const auto* loaded = std::get_if<jobs::import::ImportResult::Loaded>(&result.value)) {
                run.store_seconds += std::chrono::duration<double>(loaded->item.trace.store).count();
                run.job_seconds += std::chrono::duration<double>(loaded->item.trace.total).count();
            }
            if (const auto* failed = std::get_if<jobs::import::ImportResult::Failed>(&result.value)) {
                if (run.failed++ == 0) run.first_failure = failed->label + ": " + failed->message;
            }
        });
        run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    return run;
}

// One plain full-size TurboJPEG decode of a file, read as the import reads it, into a fresh buffer.
bool plain_turbojpeg_decode(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    bool decoded = tjDecompressHeader3(handle, bytes.data(), bytes.size(), &width, &height, &subsampling,
                                       &colorspace) == 0;
    if (decoded) {
        auto* pixels = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(width) * height * 4));
        decoded = pixels && tjDecompress2(handle, bytes.data(), bytes.size(), pixels, width, width * 4, height,
                                          TJPF_RGBA, 0) == 0;
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
    }
    tjDestroy(handle);
    return decoded;
}

double decode_all(const std::vector<fs::path>& photos, std::size_t threads) {
    std::atomic<std::size_t> failed{0};
    const auto start = Clock::now();
    import_bench::run_on_threads(threads, photos.size(), [&](std::size_t i) {
        if (!plain_turbojpeg_decode(photos[i])) ++failed;
    });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (failed > 0) die(util::format("{} of the photos failed to decode", failed.load()));
    return seconds;
}

void import_throughput(benchmark::State& state) {
    ScratchFolder photo_folder("moodquilt-bench-photos-");
    const std::vector<fs::path> photos = import_bench::write_photos(photo_folder.path, kImages, kWidth, kHeight);
    const jobs::import::ImportWorkerConfig config =
        jobs::import::import_worker_config_for(jobs::import::available_processors());
    // File requests wait in the interactive deque: the interactive threads serve it, or the one general thread.
    const std::size_t file_threads = config.general > 0 ? config.general : config.interactive;

    constexpr int kRounds = 3;
    for (auto _ : state) {
        std::vector<double> import_seconds;
        std::vector<double> decode_seconds;
        ImportRun last;
        double store_share = 0.0;
        for (int round = 0; round < kRounds; ++round) {
            // Alternate which side goes first, so neither always meets a warm or a cold page cache.
            if (round % 2 == 0) decode_seconds.push_back(decode_all(photos, file_threads));
            last = import_all(photos);
            import_seconds.push_back(last.seconds);
            if (round % 2 != 0) decode_seconds.push_back(decode_all(photos, file_threads));
            if (last.job_seconds > 0.0) store_share += last.store_seconds / last.job_seconds / kRounds;
        }
        std::sort(import_seconds.begin(), import_seconds.end());
        std::sort(decode_seconds.begin(), decode_seconds.end());
        const double import_median = import_seconds[kRounds / 2];
        const double decode_median = decode_seconds[kRounds / 2];
        state.SetIterationTime(import_median);

        const double import_rate = static_cast<double>(kImages) / import_median;
        const double decode_rate = static_cast<double>(kImages) / decode_median;
        const double ratio = import_rate / decode_rate;
        std::printf("threads: general %zu, interactive %zu, background %zu; %zu serve file imports\n",
                    config.general, config.interactive, config.background, file_threads);
        std::printf("import (median of %d): %zu images of %ux%u in %.2f s = %.2f images/s, %zu failed\n", kRounds,
                    kImages, kWidth, kHeight, import_median, import_rate, last.failed);
        if (last.failed > 0) std::printf("first failure: %s\n", last.first_failure.c_str());
        std::printf("plain TurboJPEG full decodes on %zu threads (median of %d): %.2f s = %.2f images/s\n",
                    file_threads, kRounds, decode_median, decode_rate);
        std::printf("store share of job time (original copy and commit): %.1f%%\n", store_share * 100.0);
        std::printf("ratio import / decode = %.3f (target at least 1.2): %s\n", ratio,
                    ratio >= 1.2 ? "met" : "NOT met");
        state.counters["import_images_per_s"] = import_rate;
        state.counters["decode_images_per_s"] = decode_rate;
        state.counters["ratio"] = ratio;
        state.counters["store_share"] = store_share;
        state.counters["failed"] = static_cast<double>(last.failed);
    }
}

BENCHMARK(import_throughput)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
