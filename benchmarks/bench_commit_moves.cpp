// The window thread's cost of committing a group move: 200 placements of a real library (WAL, on the disk that
// holds $TMPDIR) moved on the canvas and written by the frame's commit, against the per-placement writes it
// replaced, each through its own connection and its own durable commit. Run by hand; the time is per commit.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "canvas/canvas.hpp"
#include "document_persistence.hpp"
#include "support/test_library.hpp"

namespace {

constexpr int kPlacements = 200;

// A board of 200 placements loaded into a canvas, with the session as stored so that only the moves are written.
struct MovedBoard {
    support::TestLibrary lib;
    canvas::CanvasState canvas;
    document_persistence::DocumentPersistence persistence;

    MovedBoard() {
        const std::int64_t board = lib->load_session_viewport()->active_board_id;
        const std::int64_t asset = lib.add_asset(400, 300);
        for (int i = 0; i < kPlacements; ++i) lib.add_item(board, asset, i, 450.0f * i, 0.0f);
        const auto records = lib->load_board_items().value();
        for (const auto& record : records) {
            canvas.document.images.push_back({record, std::nullopt, {canvas::CanvasTexture::Gui{}}, 1});
        }
        persistence.last_saved_session = *lib->load_user_session();
    }

    // Every placement one unit further right, marked for the commit, as a group drag leaves them.
    void move_all() {
        for (auto& image : canvas.document.images) {
            image.record.item.x += 1.0f;
            canvas.mark_item_dirty(image.id());
        }
    }
};

void BM_CommitGroupMove(benchmark::State& state) {
    MovedBoard board;
    for (auto _ : state) {
        state.PauseTiming();
        board.move_all();
        state.ResumeTiming();
        const auto committed = board.persistence.commit_canvas_changes(&board.lib.library(), board.canvas,
                                                                       *board.persistence.last_saved_session);
        if (!committed) state.SkipWithError(committed.error().c_str());
    }
    state.counters["placements"] = kPlacements;
}
BENCHMARK(BM_CommitGroupMove)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CommitGroupMove_Reference(benchmark::State& state) {
    MovedBoard board;
    for (auto _ : state) {
        state.PauseTiming();
        board.move_all();
        state.ResumeTiming();
        for (const auto& item : board.canvas.take_document_changes().dirty_items) {
            if (auto written = board.lib->update_board_item(item); !written) state.SkipWithError(written.error().c_str());
        }
    }
    state.counters["placements"] = kPlacements;
}
BENCHMARK(BM_CommitGroupMove_Reference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
