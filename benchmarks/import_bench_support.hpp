// What the import benchmarks share: a scratch folder removed after the run, work spread over plain threads, the
// photo-like JPEGs they import, and the wait for an import worker's results. Benchmarks only.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "jobs/import_worker.hpp"
#include "photo_fixture.hpp"
#include "platform/temporary_files.hpp"
#include "util/format.hpp"

namespace import_bench {

// Ends the benchmark with its message.
[[noreturn]] inline void die(const std::string& message) {
    std::fprintf(stderr, "benchmark: %s\n", message.c_str());
    std::exit(1);
}

// Removes its folder when the run ends.
struct ScratchFolder {
    std::filesystem::path path;
    explicit ScratchFolder(std::string_view stem) {
        auto folder = platform::temporary_files::create_folder(stem);
        if (!folder) die(folder.error());
        path = *folder;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

// Runs `work(thread, index)` for every index below `count` on `threads` threads numbered from 0.
template <class Work>
void run_on_numbered_threads(std::size_t threads, std::size_t count, const Work& work) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (std::size_t i = next++; i < count; i = next++) work(t, i);
        });
    }
    for (auto& thread : pool) thread.join();
}

// Runs `work(index)` for every index below `count` on `threads` threads.
template <class Work>
void run_on_threads(std::size_t threads, std::size_t count, const Work& work) {
    run_on_numbered_threads(threads, count, [&](std::size_t, std::size_t i) { work(i); });
}

// `count` photo-like JPEGs of width × height at quality 90, each from its own seed, written on every processor.
inline std::vector<std::filesystem::path> write_photos(const std::filesystem::path& folder, std::size_t count,
                                                       std::uint32_t width, std::uint32_t height) {
    std::vector<std::filesystem::path> paths(count);
    run_on_threads(std::max(1u, std::thread::hardware_concurrency()), count, [&](std::size_t i) {
        const auto seed = static_cast<std::uint32_t>(i + 1);
        const auto jpeg = tools::photo_fixture::photo_jpeg(width, height, seed, 90);
        paths[i] = folder / util::format("photo-{}.jpg", i + 1);
        std::ofstream(paths[i], std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    });
    return paths;
}

// Takes `count` results from the worker as they come, polling every millisecond, and hands each to `take`.
template <class Take>
void receive_results(jobs::import::ImportWorker& worker, std::size_t count, const Take& take) {
    for (std::size_t received = 0; received < count;) {
        auto result = worker.try_receive();
        if (!result) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        ++received;
        take(std::move(*result));
    }
}

}  // namespace import_bench
