// The window thread's cost of a large board paste: a payload of copies of one shown image pasted into a real
// library (WAL, on the disk that holds $TMPDIR) through the paste command, rows, canvas and commit, against the
// per-item route it replaced: each placement checked and stored through its own connection and durable commit,
// and added to the canvas on its own. Run by hand; the time is per paste, each on a fresh board.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "active_board_commands.hpp"
#include "canvas/canvas.hpp"
#include "document_persistence.hpp"
#include "support/test_library.hpp"

namespace {

// A library whose board shows one image, and a payload of `count` copies of it in a grid.
struct PasteBoard {
    support::TestLibrary lib;
    canvas::CanvasState canvas;
    document_persistence::DocumentPersistence persistence;
    active_board_commands::ClipboardBoardSelection payload;

    explicit PasteBoard(int count) {
        const std::int64_t board = lib->load_session_viewport()->active_board_id;
        const std::int64_t asset = lib.add_asset(40, 30);
        lib.add_stack_entry(board, "placement", lib.add_item(board, asset, 0, -5000.0f, -5000.0f), 0);
        const auto records = lib->load_board_items().value();
        for (const auto& record : records) {
            canvas.document.images.push_back({record, std::nullopt, {canvas::CanvasTexture::Gui{}}, 1});
        }
        canvas.document.stack_order = lib->load_canvas_stack_order().value();
        persistence.last_saved_session = *lib->load_user_session();
        payload.kind = std::string(active_board_commands::kBoardPayloadKind);
        for (int i = 0; i < count; ++i) {
            payload.items.push_back({asset, static_cast<float>(i % 200) * 45.0f, static_cast<float>(i / 200) * 35.0f,
                                     1.0f, 0.0f, 0, 40, 30});
        }
    }

    active_board_commands::BoardCommandContext context() {
        return {*persistence.last_saved_session, canvas, persistence, &lib.library(),
                {{-480.0f, -320.0f}, {480.0f, 320.0f}}, 24.0f, true};
    }
};

void BM_PasteItems(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto board = std::make_unique<PasteBoard>(count);
        auto context = board->context();
        state.ResumeTiming();
        const auto pasted = active_board_commands::paste_board_payload_at(context, board->payload, 0.0f, 0.0f);
        if (!pasted) state.SkipWithError(pasted.error().c_str());
        state.PauseTiming();
        board.reset();  // the folder's removal is not the paste's
        state.ResumeTiming();
    }
    state.counters["items"] = count;
}
BENCHMARK(BM_PasteItems)->Arg(2'000)->Arg(20'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The route of one transaction per item: the asset looked up, the placement and its stacking entry stored and
// committed, and the image added to the canvas, item by item.
void BM_PasteItems_Reference(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto board = std::make_unique<PasteBoard>(count);
        state.ResumeTiming();
        for (const auto& item : board->payload.items) {
            if (auto asset = board->lib->load_asset(item.asset_id); !asset) state.SkipWithError(asset.error().c_str());
            auto created = board->lib->create_board_item_from_asset(item.asset_id, item.z_index, item.x, item.y,
                                                                     item.scale, item.rotation);
            if (!created) {
                state.SkipWithError(created.error().c_str());
                break;
            }
            (void)board->canvas.add_reference_item(std::move(*created));
        }
        state.PauseTiming();
        board.reset();
        state.ResumeTiming();
    }
    state.counters["items"] = count;
}
BENCHMARK(BM_PasteItems_Reference)->Arg(2'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
