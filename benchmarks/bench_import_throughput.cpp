// Import throughput: 100 photo-like 4000 x 3000 JPEGs imported at once through an import worker with the default
// thread count and the real job runner, against the same files only read and decoded in full by plain TurboJPEG
// on as many plain threads as serve file imports, twice: into a fresh buffer for each image (which mostly
// measures the page faults of touching 48 MB anew) and into one buffer per thread, allocated and touched before
// the clock starts (the decode itself). Prints the rates and both ratios import / decode (target at least 1.0
// against the reused buffers: an import decodes only what its working tier needs), the shares of the jobs' time
// by their own trace (decode, store, preview), and a profile of one import at a time split into decode, resize,
// encode, write and commit (the original's copy and its rows, one transaction each with SQLite's default
// durability). The sides alternate over three rounds and the medians are compared, so that a loaded machine
// slows all alike. The numbers are also reported as counters.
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
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "import_bench_support.hpp"
#include "jobs/import_file.hpp"
#include "jobs/import_runner.hpp"
#include "jobs/import_worker.hpp"
#include "storage/db.hpp"
#include "storage/db_commit_sync.hpp"
#include "storage/db_cache_tier.hpp"
#include "storage/db_files.hpp"
#include "storage/image_encode.hpp"
#include "util/allocator_tuning.hpp"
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
    request.placement.working_tier_later = true;  // as the window's imports ask: the tier is written after the batch
    request.placement.trace.queued_at = Clock::now();
    request.placement.trace.started_at = request.placement.trace.queued_at;
    return request;
}

struct ImportRun {
    double seconds = 0.0;
    std::size_t failed = 0;
    std::string first_failure;
    // Summed over the jobs, by their trace: decode, store (copy of the original and commit), preview (resizes,
    // tier files and texture), and start to end.
    double decode_seconds = 0.0;
    double store_seconds = 0.0;
    double preview_seconds = 0.0;
    double job_seconds = 0.0;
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
                const auto& trace = loaded->item.trace;
                run.decode_seconds += std::chrono::duration<double>(trace.decode).count();
                run.store_seconds += std::chrono::duration<double>(trace.store).count();
                run.preview_seconds += std::chrono::duration<double>(trace.preview).count();
                run.job_seconds += std::chrono::duration<double>(trace.total).count();
            }
            if (const auto* failed = std::get_if<jobs::import::ImportResult::Failed>(&result.value)) {
                if (run.failed++ == 0) run.first_failure = failed->label + ": " + failed->message;
            }
        });
        run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    return run;
}

// Where the plain decodes put their pixels.
enum class DecodeBuffers { Fresh, Reused };

// One thread's TurboJPEG decompressor and, for reused buffers, its pixel buffer.
struct PlainDecoder {
    tjhandle handle = tjInitDecompress();
    std::vector<unsigned char> pixels;

    PlainDecoder() = default;
    PlainDecoder(const PlainDecoder&) = delete;
    PlainDecoder& operator=(const PlainDecoder&) = delete;
    ~PlainDecoder() { tjDestroy(handle); }
};

// One plain full-size TurboJPEG decode of a file, read as the import reads it.
bool plain_turbojpeg_decode(const fs::path& path, PlainDecoder& decoder, DecodeBuffers buffers) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(decoder.handle, bytes.data(), bytes.size(), &width, &height, &subsampling,
                            &colorspace) != 0) {
        return false;
    }
    const std::size_t size = static_cast<std::size_t>(width) * height * 4;
    if (buffers == DecodeBuffers::Reused) {
        if (decoder.pixels.size() < size) decoder.pixels.resize(size);
        const bool decoded = tjDecompress2(decoder.handle, bytes.data(), bytes.size(), decoder.pixels.data(), width,
                                           width * 4, height, TJPF_RGBA, 0) == 0;
        benchmark::DoNotOptimize(decoder.pixels.data());
        return decoded;
    }
    auto* pixels = static_cast<unsigned char*>(std::malloc(size));
    const bool decoded = pixels && tjDecompress2(decoder.handle, bytes.data(), bytes.size(), pixels, width,
                                                 width * 4, height, TJPF_RGBA, 0) == 0;
    benchmark::DoNotOptimize(pixels);
    std::free(pixels);
    return decoded;
}

double decode_all(const std::vector<fs::path>& photos, std::size_t threads, DecodeBuffers buffers) {
    std::vector<std::unique_ptr<PlainDecoder>> decoders;
    for (std::size_t t = 0; t < threads; ++t) {
        decoders.push_back(std::make_unique<PlainDecoder>());
        // Touched before the clock starts: a reused buffer has its pages already.
        if (buffers == DecodeBuffers::Reused) decoders.back()->pixels.assign(std::size_t{kWidth} * kHeight * 4, 0);
    }
    std::atomic<std::size_t> failed{0};
    const auto start = Clock::now();
    import_bench::run_on_numbered_threads(threads, photos.size(), [&](std::size_t thread, std::size_t i) {
        if (!plain_turbojpeg_decode(photos[i], *decoders[thread], buffers)) ++failed;
    });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (failed > 0) die(util::format("{} of the photos failed to decode", failed.load()));
    return seconds;
}

// One import at a time through the job's own steps, each timed: the fitted decode, the resizes to the working
// and overview tiers, their JPEG encodes, the writes of the tier files, and the commit (the original's copy and
// the asset's rows).
struct PhaseProfile {
    double decode = 0.0;
    double resize = 0.0;
    double encode = 0.0;
    double write = 0.0;
    double commit = 0.0;

    double total() const { return decode + resize + encode + write + commit; }
};

PhaseProfile profile_phases(const std::vector<fs::path>& photos, std::size_t count) {
    ScratchFolder library_folder("moodquilt-bench-library-");
    auto library = storage::db::Library::initialize(library_folder.path / "library");
    if (!library) die(library.error());
    auto board = library->create_board("Benchmark");
    if (!board) die(board.error());
    ScratchFolder tier_folder("moodquilt-bench-tiers-");
    const data::session::WorkspaceSettings settings;
    const std::uint32_t working_side = storage::db::cache_tier_max_side(settings.canvas_image_max_side, 1);
    const std::uint32_t overview_side = storage::db::cache_tier_max_side(settings.canvas_image_max_side, 0);

    PhaseProfile profile;
    const auto seconds_since = [](Clock::time_point& mark) {
        const auto now = Clock::now();
        const double seconds = std::chrono::duration<double>(now - mark).count();
        mark = now;
        return seconds;
    };
    for (std::size_t i = 0; i < std::min(count, photos.size()); ++i) {
        auto mark = Clock::now();
        auto decoded = jobs::image_formats::decode_image_file_fitted(photos[i], working_side);
        if (!decoded) die(decoded.error());
        profile.decode += seconds_since(mark);

        auto working = jobs::import::fit_preview({std::move(decoded->rgba), decoded->width, decoded->height},
                                                 working_side);
        if (!working) die(working.error());
        auto overview = jobs::image_formats::preview_image_from_rgba(working->width, working->height, working->rgba,
                                                                     overview_side);
        if (!overview) die(overview.error());
        profile.resize += seconds_since(mark);

        std::vector<storage::image_encode::Bytes> files;
        for (const auto& [tier, image] : {std::pair{1, &*working}, std::pair{0, &*overview}}) {
            auto encoded = storage::image_encode::encode_jpeg_rgba(
                image->rgba, image->width, image->height,
                storage::db::cache_tier_jpeg_quality(static_cast<std::uint8_t>(tier)));
            if (!encoded) die(encoded.error());
            files.push_back(std::move(*encoded));
        }
        profile.encode += seconds_since(mark);

        for (std::size_t f = 0; f < files.size(); ++f) {
            std::ofstream(tier_folder.path / util::format("{}-{}.jpg", i, f), std::ios::binary)
                .write(reinterpret_cast<const char*>(files[f].data()), static_cast<std::streamsize>(files[f].size()));
        }
        profile.write += seconds_since(mark);

        auto stored = library->store_original(photos[i]);
        if (!stored) die(stored.error());
        auto record = library->persist_imported_image_to_board(board->id, *stored, "image/jpeg", decoded->source_width,
                                                               decoded->source_height, 0.0f, 0.0f, 1.0f,
                                                               fs::file_size(photos[i]));
        if (!record) die(record.error());
        profile.commit += seconds_since(mark);
    }
    return profile;
}

void import_throughput(benchmark::State& state) {
    util::allocator_tuning::keep_freed_image_buffers();  // as the program sets it at start-up
    const storage::db::BackgroundCommitSync commit_sync;  // as the window has it while it is up
    ScratchFolder photo_folder("moodquilt-bench-photos-");
    const std::vector<fs::path> photos = import_bench::write_photos(photo_folder.path, kImages, kWidth, kHeight);
    const jobs::import::ImportWorkerConfig config =
        jobs::import::import_worker_config_for(jobs::import::available_processors());
    // File requests wait in the interactive deque: the interactive threads serve it, or the one general thread.
    const std::size_t file_threads = config.general > 0 ? config.general : config.interactive;

    constexpr int kRounds = 3;
    constexpr std::size_t kProfiled = 10;
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    for (auto _ : state) {
        std::vector<double> import_seconds;
        std::vector<double> fresh_seconds;
        std::vector<double> reused_seconds;
        ImportRun last;
        double decode_share = 0.0;
        double store_share = 0.0;
        double preview_share = 0.0;
        for (int round = 0; round < kRounds; ++round) {
            // Alternate which side goes first, so neither always meets a warm or a cold page cache.
            if (round % 2 == 0) {
                fresh_seconds.push_back(decode_all(photos, file_threads, DecodeBuffers::Fresh));
                reused_seconds.push_back(decode_all(photos, file_threads, DecodeBuffers::Reused));
            }
            last = import_all(photos);
            import_seconds.push_back(last.seconds);
            if (round % 2 != 0) {
                reused_seconds.push_back(decode_all(photos, file_threads, DecodeBuffers::Reused));
                fresh_seconds.push_back(decode_all(photos, file_threads, DecodeBuffers::Fresh));
            }
            if (last.job_seconds > 0.0) {
                decode_share += last.decode_seconds / last.job_seconds / kRounds;
                store_share += last.store_seconds / last.job_seconds / kRounds;
                preview_share += last.preview_seconds / last.job_seconds / kRounds;
            }
        }
        const double import_median = median(import_seconds);
        const double fresh_median = median(fresh_seconds);
        const double reused_median = median(reused_seconds);
        state.SetIterationTime(import_median);
        const PhaseProfile profile = profile_phases(photos, kProfiled);

        const double import_rate = static_cast<double>(kImages) / import_median;
        const double fresh_rate = static_cast<double>(kImages) / fresh_median;
        const double reused_rate = static_cast<double>(kImages) / reused_median;
        const double fresh_ratio = import_rate / fresh_rate;
        const double ratio = import_rate / reused_rate;
        std::printf("threads: general %zu, interactive %zu, background %zu; %zu serve file imports\n",
                    config.general, config.interactive, config.background, file_threads);
        std::printf("import (median of %d): %zu images of %ux%u in %.2f s = %.2f images/s, %zu failed\n", kRounds,
                    kImages, kWidth, kHeight, import_median, import_rate, last.failed);
        if (last.failed > 0) std::printf("first failure: %s\n", last.first_failure.c_str());
        std::printf("plain TurboJPEG full decodes on %zu threads (median of %d): fresh buffers %.2f s = %.2f "
                    "images/s; reused buffers %.2f s = %.2f images/s\n",
                    file_threads, kRounds, fresh_median, fresh_rate, reused_median, reused_rate);
        std::printf("job time by trace: decode %.1f%%, store (original copy and commit) %.1f%%, preview (resizes, "
                    "tier files, texture) %.1f%%\n",
                    decode_share * 100.0, store_share * 100.0, preview_share * 100.0);
        const double profiled = profile.total() > 0.0 ? profile.total() : 1.0;
        std::printf("one import at a time (%zu images, %.1f ms each): decode %.1f%%, resize %.1f%%, encode %.1f%%, "
                    "write %.1f%%, commit %.1f%%\n",
                    kProfiled, profile.total() * 1000.0 / kProfiled, profile.decode / profiled * 100.0,
                    profile.resize / profiled * 100.0, profile.encode / profiled * 100.0,
                    profile.write / profiled * 100.0, profile.commit / profiled * 100.0);
        std::printf("ratio import / decode into fresh buffers = %.3f\n", fresh_ratio);
        std::printf("ratio import / decode into reused buffers = %.3f (target at least 1.0): %s\n", ratio,
                    ratio >= 1.0 ? "met" : "NOT met");
        state.counters["import_images_per_s"] = import_rate;
        state.counters["decode_fresh_images_per_s"] = fresh_rate;
        state.counters["decode_reused_images_per_s"] = reused_rate;
        state.counters["ratio_fresh"] = fresh_ratio;
        state.counters["ratio"] = ratio;
        state.counters["store_share"] = store_share;
        state.counters["failed"] = static_cast<double>(last.failed);
    }
}

BENCHMARK(import_throughput)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
