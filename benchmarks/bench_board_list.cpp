// The window thread's cost of the sidebar's board list in one frame: a library of 20 boards with no placements,
// and the same with 100,000 placements spread over 19 of them (the shown board left empty), read by the frame's
// reader (a query only when the library changed) and by a fresh query, as every frame ran it before. The aim is a
// frame that costs the same whatever the library holds. Run by hand in a Release build; the time is per frame.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "storage/board_list.hpp"
#include "support/test_library.hpp"
#include "util/format.hpp"

namespace {

constexpr int kBoards = 20;

// Board 1 (shown) stays empty; the placements go to the other boards, one asset each.
struct PlacedLibrary {
    support::TestLibrary lib;

    explicit PlacedLibrary(std::int64_t placements) {
        for (int board = 2; board <= kBoards; ++board) lib.add_board(util::format("Board {}", board));
        lib.exec(util::format(
            "BEGIN;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
            "INSERT INTO assets (id, original_path, filename, mime_type, width, height, file_size, imported_at) "
            "SELECT i, 'originals/' || i || '.jpg', i || '.jpg', 'image/jpeg', 4000, 3000, 1, 0 FROM n;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
            "INSERT INTO board_items (board_id, asset_id, x, y, scale, rotation, z_index) "
            "SELECT 2 + i % {}, i, i, 0, 1, 0, i FROM n;"
            "COMMIT;",
            placements, placements, kBoards - 1));
    }
};

void BM_BoardListFrame(benchmark::State& state) {
    PlacedLibrary library(state.range(0));
    storage::board_list::BoardListReader reader;
    for (auto _ : state) {
        auto boards = reader.read(library.lib.library());
        if (!boards) state.SkipWithError(boards.error().c_str());
        benchmark::DoNotOptimize(boards);
    }
    state.counters["queries"] = static_cast<double>(reader.queries_run());
}
BENCHMARK(BM_BoardListFrame)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_BoardListFrame_FreshQuery(benchmark::State& state) {
    PlacedLibrary library(state.range(0));
    for (auto _ : state) {
        auto boards = library.lib->list_board_summaries();
        if (!boards) state.SkipWithError(boards.error().c_str());
        benchmark::DoNotOptimize(boards);
    }
}
BENCHMARK(BM_BoardListFrame_FreshQuery)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
