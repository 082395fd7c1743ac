// Cost of one snap query: the interactive move on large boards (32 world units of reach at zoom 1), and
// the import placement, whose reach clears every obstacle so that the candidates grow with the square of
// the obstacle count. Each is measured for the indexed search and for the straightforward reference it
// replaced. Run by hand; the printed time is the time per query.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "canvas/layout_snap.hpp"
#include "import_intake/import_placement.hpp"
#include "support/reference_layout_snap.hpp"

namespace {

using layout_snap::MoveSnapQuery;
using layout_snap::Point;
using layout_snap::Rect;

// A loose grid of mixed sizes: rows of images 80 to 260 units a side with gaps of 21 to 27 between them.
std::vector<Rect> loose_grid(std::size_t count, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> side(80.0f, 260.0f);
    std::uniform_real_distribution<float> gap(21.0f, 27.0f);
    std::uniform_real_distribution<float> drop(0.0f, 12.0f);
    const auto per_row = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(count))));
    std::vector<Rect> rects;
    rects.reserve(count);
    float y = 0.0f;
    while (rects.size() < count) {
        float x = 0.0f;
        float row_height = 0.0f;
        for (std::size_t i = 0; i < per_row && rects.size() < count; ++i) {
            const float w = side(rng);
            const float h = side(rng);
            const float top = y + drop(rng);
            rects.push_back({{x, top}, {x + w, top + h}});
            x += w + gap(rng);
            row_height = std::fmax(row_height, top - y + h);
        }
        y += row_height + gap(rng);
    }
    return rects;
}

// Query rectangles dragged into the gaps beside obstacles, a little off their snap positions.
std::vector<Rect> dragged_queries(const std::vector<Rect>& obstacles, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::size_t> pick(0, obstacles.size() - 1);
    std::uniform_real_distribution<float> jitter(-14.0f, 14.0f);
    std::vector<Rect> queries;
    for (int i = 0; i < 256; ++i) {
        const Rect& o = obstacles[pick(rng)];
        const Point min{o.max.x + 24.0f + jitter(rng), o.min.y + jitter(rng)};
        queries.push_back({min, min + Point{150.0f, 110.0f}});
    }
    return queries;
}

using SnapSearch = std::optional<Rect> (*)(std::span<const Rect>, const MoveSnapQuery&);

template <SnapSearch search>
void BM_InteractiveMove(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto obstacles = loose_grid(count, 7);
    const auto queries = dragged_queries(obstacles, 11);
    std::size_t i = 0;
    for (auto _ : state) {
        const MoveSnapQuery query{queries[i++ % queries.size()], {18.0f, 4.0f}, 24.0f, 32.0f};
        benchmark::DoNotOptimize(search(obstacles, query));
    }
    state.counters["obstacles"] = static_cast<double>(count);
}
BENCHMARK(BM_InteractiveMove<layout_snap::best_move_snap_candidate>)
    ->Name("BM_InteractiveMove")->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InteractiveMove<reference_layout_snap::best_move_snap_candidate>)
    ->Name("BM_InteractiveMove_Reference")->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMicrosecond);

template <SnapSearch search>
void BM_ImportPlacement(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto obstacles = loose_grid(count, 13);
    Rect bounds = obstacles.front();
    for (const Rect& o : obstacles) bounds = {canvas::geometry::min_each(bounds.min, o.min),
                                              canvas::geometry::max_each(bounds.max, o.max)};
    // The nominal import size, placed at the board's middle with no motion; the reach clears every obstacle.
    const Point centre = bounds.center();
    const Rect rect{centre - Point{180.0f, 120.0f}, centre + Point{180.0f, 120.0f}};
    const float reach = canvas::geometry::length(bounds.size()) + 1000.0f;
    const MoveSnapQuery query{rect, {0.0f, 0.0f}, 24.0f, reach};
    for (auto _ : state) benchmark::DoNotOptimize(search(obstacles, query));
    state.counters["obstacles"] = static_cast<double>(count);
}
BENCHMARK(BM_ImportPlacement<layout_snap::best_move_snap_candidate>)
    ->Name("BM_ImportPlacement")->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportPlacement<reference_layout_snap::best_move_snap_candidate>)
    ->Name("BM_ImportPlacement_Reference")->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// A file dropped onto an image of a loose 1,000-image board: the placement reaches as far as clearing that image
// takes. The layout is copied per iteration (outside the timing) because each reservation joins it.
void BM_ReserveImportWorld(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto obstacles = loose_grid(count, 17);
    std::vector<data::board_item::BoardLayoutItem> layout;
    for (std::size_t i = 0; i < obstacles.size(); ++i) {
        const Rect& o = obstacles[i];
        layout.push_back({static_cast<std::int64_t>(i + 1), o.center().x, o.center().y, o.width(), o.height()});
    }
    std::mt19937 rng(19);
    std::uniform_int_distribution<std::size_t> pick(0, obstacles.size() - 1);
    for (auto _ : state) {
        state.PauseTiming();
        auto working = layout;
        const Point at = obstacles[pick(rng)].center() + Point{10.0f, 5.0f};
        state.ResumeTiming();
        benchmark::DoNotOptimize(import_placement::reserve_import_world(working, at, 360.0f, 240.0f, 24.0f, 32.0f));
    }
    state.counters["images"] = static_cast<double>(count);
}
BENCHMARK(BM_ReserveImportWorld)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
