// Semantic-search service benchmarks: the library-scope query (score and keep the best 50) over 1k, 10k and 100k
// cached 768-float vectors on one thread, on the thread count the scorer picks and on 2, 4 and 8 threads, next to
// the plain loop and full stable sort it replaces and to a plain read of the same bytes on 1, 2, 4 and 8 threads
// (the memory's own speed, which the query cannot beat); reading and decoding the library's embeddings from SQLite
// at the same sizes; and a backfill of 250, 500 and 1,000 small pictures with the fixture model. The machine may
// be shared: run the query and the read side by side (one --benchmark_filter) and read the CPU column too.
// The scoring benchmarks check once that every variant ranks identically, and stop if not.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "fixture_model.hpp"
#include "semantic_search/index/ranking.hpp"
#include "semantic_search/service/embedding_cache.hpp"
#include "semantic_search/service/scoring.hpp"
#include "semantic_search/service/service.hpp"
#include "storage/db.hpp"
#include "storage/image_encode.hpp"
#include "util/text.hpp"

namespace {

namespace ss = semantic_search::service;
namespace idx = semantic_search::index;

constexpr std::size_t kDim = 768;
constexpr std::size_t kTop = 50;

// Folders made here are removed at exit; the list is leaked so that the exit handler still finds it.
std::vector<std::filesystem::path>* scratch_folders = nullptr;

std::filesystem::path scratch_folder(const std::string& name) {
    if (!scratch_folders) {
        scratch_folders = new std::vector<std::filesystem::path>();
        std::atexit([] {
            for (const auto& folder : *scratch_folders) {
                std::error_code ec;
                std::filesystem::remove_all(folder, ec);
            }
        });
    }
    const auto path = std::filesystem::temp_directory_path() /
                      ("moodquilt-bench-search-" + std::to_string(getpid()) + "-" + name);
    std::filesystem::create_directories(path);
    scratch_folders->push_back(path);
    return path;
}

std::vector<float> random_unit(std::mt19937& random) {
    std::normal_distribution<float> normal;
    std::vector<float> values(kDim);
    for (auto& v : values) v = normal(random);
    return idx::unit_or_zero(values);
}

const ss::EmbeddingList& cached_list(std::size_t count) {
    static std::map<std::size_t, ss::EmbeddingList> lists;
    auto& list = lists[count];
    if (list.empty()) {
        std::mt19937 random(static_cast<unsigned>(count));
        list.reserve(count);
        for (std::size_t i = 0; i < count; ++i) list.push_back({static_cast<std::int64_t>(i + 1), random_unit(random)});
    }
    return list;
}

std::vector<float> query_vector() {
    std::mt19937 random(7);
    return random_unit(random);
}

// What the scorer replaces: one dot product per entry into a hit list, a stable sort of all of it, the top kept.
std::vector<idx::SearchHit> plain_loop(const ss::EmbeddingList& list, const std::vector<float>& query) {
    std::vector<idx::SearchHit> hits;
    hits.reserve(list.size());
    for (const auto& entry : list) hits.push_back({entry.asset_id, idx::dot(query, entry.embedding)});
    idx::rank_hits(hits, kTop);
    return hits;
}

std::vector<std::int64_t> ranked_ids(const std::vector<idx::SearchHit>& hits) {
    std::vector<std::int64_t> ids;
    for (const auto& hit : hits) ids.push_back(hit.asset_id);
    return ids;
}

// The same hits in the same order; the scores may differ within float rounding.
void check_identical_rankings(std::size_t count) {
    const auto& list = cached_list(count);
    const auto query = query_vector();
    const auto plain = plain_loop(list, query);
    for (const std::size_t threads : {std::size_t{1}, std::size_t{0}, std::size_t{8}}) {
        const auto scored = ss::score_embedding_list(list, query, kTop, threads);
        if (!scored || ranked_ids(*scored) != ranked_ids(plain)) {
            std::fprintf(stderr, "rankings differ at %zu entries with %zu threads\n", count, threads);
            std::exit(1);
        }
    }
}

void library_query(benchmark::State& state, std::size_t threads) {
    const auto count = static_cast<std::size_t>(state.range(0));
    check_identical_rankings(count);
    const auto& list = cached_list(count);
    const auto query = query_vector();
    for (auto _ : state) {
        auto hits = ss::score_embedding_list(list, query, kTop, threads);
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count * kDim * sizeof(float)));
}

void library_query_one_thread(benchmark::State& state) { library_query(state, 1); }
// As the search worker runs it: the scorer picks the thread count from the size.
void library_query_chosen_threads(benchmark::State& state) { library_query(state, 0); }
// Args: entries, threads.
void library_query_threads(benchmark::State& state) { library_query(state, static_cast<std::size_t>(state.range(1))); }

// The memory's own speed over the same bytes: every float of every cached vector summed, in eight independent
// four-float sums per thread so that the additions never wait on each other, each thread on a contiguous share.
typedef float Lanes __attribute__((vector_size(16)));

float read_entries(const ss::EmbeddingList& list, std::size_t begin, std::size_t end) {
    Lanes sums[8] = {};
    for (std::size_t e = begin; e < end; ++e) {
        const float* values = list[e].embedding.data();
        const std::size_t n = list[e].embedding.size();
        for (std::size_t i = 0; i + 32 <= n; i += 32) {
            for (std::size_t k = 0; k < 8; ++k) {
                Lanes lanes;
                std::memcpy(&lanes, values + i + 4 * k, sizeof lanes);
                sums[k] += lanes;
            }
        }
    }
    Lanes total = {};
    for (const auto& sum : sums) total += sum;
    return total[0] + total[1] + total[2] + total[3];
}

// Args: entries, threads.
void plain_read(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto threads = static_cast<std::size_t>(state.range(1));
    const auto& list = cached_list(count);
    std::vector<float> totals(threads);
    for (auto _ : state) {
        std::vector<std::thread> workers;
        const std::size_t share = (count + threads - 1) / threads;
        for (std::size_t t = 1; t < threads; ++t) {
            workers.emplace_back([&, t] {
                totals[t] = read_entries(list, std::min(count, t * share), std::min(count, (t + 1) * share));
            });
        }
        totals[0] = read_entries(list, 0, std::min(count, share));
        for (auto& worker : workers) worker.join();
        benchmark::DoNotOptimize(totals.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count * kDim * sizeof(float)));
}

void library_query_plain_loop(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto& list = cached_list(count);
    const auto query = query_vector();
    for (auto _ : state) {
        auto hits = plain_loop(list, query);
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count * kDim * sizeof(float)));
}

// A library whose `count` assets each hold a ready 768-float row; built once per size.
const storage::db::Library& library_with_embeddings(std::size_t count) {
    static std::map<std::size_t, storage::db::Library> libraries;
    if (auto found = libraries.find(count); found != libraries.end()) return found->second;
    auto library = storage::db::Library::initialize(scratch_folder("rows-" + std::to_string(count)));
    if (!library) {
        std::fprintf(stderr, "%s\n", library.error().c_str());
        std::exit(1);
    }
    auto connection = library->connection();
    auto transaction = storage::sqlite::Transaction::begin(*connection, "BEGIN IMMEDIATE");
    const auto& list = cached_list(count);
    for (const auto& entry : list) {
        const std::string path = "/nonexistent/asset-" + std::to_string(entry.asset_id) + ".png";
        auto asset = connection->execute(
            "INSERT INTO assets (id, original_path, filename, mime_type, width, height, file_size, imported_at) "
            "VALUES (?1, ?2, 'a.png', 'image/png', 8, 8, 100, 0)",
            entry.asset_id, path);
        auto row = connection->execute(
            "INSERT INTO asset_embeddings (asset_id, model_key, dimension, status, embedding_blob, updated_at) "
            "VALUES (?1, ?2, 768, 'ready', ?3, 0)",
            entry.asset_id, std::string(semantic_search::model::kModelSpec.model_id),
            storage::db::pack_embedding_blob(entry.embedding));
        if (!asset || !row) {
            std::fprintf(stderr, "%s\n", (!asset ? asset.error() : row.error()).c_str());
            std::exit(1);
        }
    }
    if (auto committed = transaction->commit(); !committed) std::exit(1);
    return libraries.emplace(count, *library).first->second;
}

void load_library_embeddings_rows(benchmark::State& state) {
    const auto& library = library_with_embeddings(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto rows = library.load_library_embeddings(semantic_search::model::kModelSpec.model_id);
        if (!rows) state.SkipWithError(rows.error().c_str());
        benchmark::DoNotOptimize(rows);
    }
}

void load_decoded_library_embeddings(benchmark::State& state) {
    const auto& library = library_with_embeddings(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto list = ss::load_decoded_library_embeddings(library, semantic_search::model::kModelSpec.model_id);
        if (!list) state.SkipWithError(list.error().c_str());
        benchmark::DoNotOptimize(list);
    }
}

std::filesystem::path fixture_model_folder() {
    static const std::filesystem::path folder = [] {
        const auto path = scratch_folder("model");
        bench::write_fixture_model(path / "models" / std::string(semantic_search::model::kModelSpec.model_id));
        return path;
    }();
    return folder;
}

// A library of `count` small solid pictures stored as originals, none indexed yet.
storage::db::Library picture_library(std::size_t count) {
    auto library = storage::db::Library::initialize(scratch_folder("pictures-" + std::to_string(count)));
    if (!library) std::exit(1);
    auto connection = library->connection();
    auto transaction = storage::sqlite::Transaction::begin(*connection, "BEGIN IMMEDIATE");
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<std::uint8_t> rgba;
        for (int p = 0; p < 32 * 32; ++p) {
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(i * 11),
                                     static_cast<std::uint8_t>(i * 5), 255});
        }
        auto png = storage::image_encode::encode_png(rgba, 32, 32);
        const auto path = library->originals_dir / ("picture-" + std::to_string(i) + ".png");
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!png || !file) std::exit(1);
        std::fwrite(png->data(), 1, png->size(), file);
        std::fclose(file);
        if (!connection->execute("INSERT INTO assets (original_path, filename, mime_type, width, height, file_size, "
                                 "imported_at) VALUES (?1, 'p.png', 'image/png', 32, 32, 100, 0)",
                                 util::path_to_text(path))) {
            std::exit(1);
        }
    }
    if (!transaction->commit()) std::exit(1);
    return *library;
}

void backfill_pictures(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto library = picture_library(count);
    const auto loader = ss::model_loader_from({{fixture_model_folder()}, std::nullopt, "no hub"});
    for (auto _ : state) {
        state.PauseTiming();
        (void)library.connection()->execute("DELETE FROM asset_embeddings");
        ss::SemanticSearchService service(library, ss::ServiceOptions{.model_loader = loader, .wake = {}});
        // The model load is not part of the backfill.
        for (;;) {
            auto event = service.index_results().receive_for(std::chrono::seconds(60));
            if (!event) std::exit(1);
            if (std::holds_alternative<ss::IndexResult::ModelReady>(event->value)) break;
        }
        state.ResumeTiming();
        (void)service.index_requests().send(ss::IndexRequest{ss::IndexRequest::Backfill{}});
        for (std::size_t done = 0; done < count; ++done) {
            auto event = service.index_results().receive_for(std::chrono::seconds(60));
            if (!event || !std::holds_alternative<ss::IndexResult::AssetIndexed>(event->value)) {
                state.SkipWithError("backfill did not index every picture");
                break;
            }
        }
    }
    state.counters["pictures"] = static_cast<double>(count);
}

}  // namespace

BENCHMARK(library_query_plain_loop)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(library_query_one_thread)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(library_query_chosen_threads)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(library_query_threads)->ArgsProduct({{10000, 100000}, {2, 4, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(plain_read)->ArgsProduct({{10000, 100000}, {1, 2, 4, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(load_library_embeddings_rows)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(load_decoded_library_embeddings)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(backfill_pictures)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
