// Board-scale residency benchmark: 300 photo-like 4000 x 3000 JPEGs imported through the import worker into a
// throw-away library, then the board opened right after the import and reopened three times, each open through
// the real start-up loads, residency coordinator, texture budget and texture queue, with every image in view as
// a ~35-point thumbnail. The texture creator keeps each texture's bytes in process, as a software GL driver does,
// so resident memory counts them. Prints, for the first open and the median reopen, the time until every image
// shows (its overview tier) and the resident memory (VmRSS of /proc/self/status) once the loads settled; the
// verdicts are first open / reopen (target at most 2) and resident memory after the first open (target at most
// 1.2 GB).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/interaction.hpp"
#include "canvas/render_items.hpp"
#include "jobs/import_runner.hpp"
#include "jobs/import_worker.hpp"
#include "import_bench_support.hpp"
#include "platform/texture_queue.hpp"
#include "residency/residency.hpp"
#include "storage/db.hpp"
#include "support/fake_texture_factory.hpp"
#include "util/byte_buffer.hpp"
#include "util/format.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using canvas::geometry::Rect;

constexpr std::uint32_t kWidth = 4000;
constexpr std::uint32_t kHeight = 3000;
constexpr std::size_t kImages = 300;
constexpr Rect kCanvas{{0.0f, 0.0f}, {960.0f, 640.0f}};
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

using import_bench::die;
using import_bench::ScratchFolder;

// VmRSS of this process in bytes.
double resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) * 1024.0;
    }
    return 0.0;
}

// Textures as a software GL driver keeps them: their bytes in process memory until deleted.
class InProcessTextures : public platform::texture_queue::TextureCreator {
public:
    std::uint64_t create_texture(std::uint32_t, std::uint32_t, std::span<const std::uint8_t> rgba) override {
        const std::uint64_t name = next_++;
        textures_.emplace(name, util::ByteBuffer(rgba));
        return name;
    }
    void delete_texture(std::uint64_t name) override { textures_.erase(name); }

private:
    std::uint64_t next_ = 1;
    std::map<std::uint64_t, util::ByteBuffer> textures_;
};

void import_all(const storage::db::Library& library, std::int64_t board_id, const std::vector<fs::path>& photos) {
    jobs::import::ImportWorker worker(library, nullptr, nullptr, jobs::import::run_import_job);
    for (std::size_t i = 0; i < photos.size(); ++i) {
        jobs::import::FileImportRequest request;
        request.path = photos[i];
        request.placement.board_id = board_id;
        request.placement.request_id = i + 1;
        request.placement.viewport = {{-480.0f, -320.0f}, {480.0f, 320.0f}};
        if (auto queued = worker.enqueue(std::move(request)); !queued) die(queued.error());
    }
    import_bench::receive_results(worker, photos.size(), [](const jobs::import::ImportResult& result) {
        if (const auto* failed = std::get_if<jobs::import::ImportResult::Failed>(&result.value)) {
            die(failed->label + ": " + failed->message);
        }
    });
}

struct OpenRun {
    double seconds_to_all_shown = 0.0;
    double settled_resident = 0.0;
    std::uint64_t texture_bytes = 0;
    std::size_t above_overview = 0;
};

// The camera that shows every placement inside the canvas.
void frame_everything(canvas::CanvasState& canvas, const std::vector<data::board_item::BoardItemWithAsset>& items) {
    Rect world{{1e30f, 1e30f}, {-1e30f, -1e30f}};
    for (const auto& record : items) {
        const float half_width = record.asset.width * record.item.scale * 0.5f;
        const float half_height = record.asset.height * record.item.scale * 0.5f;
        world.min.x = std::min(world.min.x, record.item.x - half_width);
        world.min.y = std::min(world.min.y, record.item.y - half_height);
        world.max.x = std::max(world.max.x, record.item.x + half_width);
        world.max.y = std::max(world.max.y, record.item.y + half_height);
    }
    canvas.zoom = 0.95f * std::min(kCanvas.width() / world.width(), kCanvas.height() / world.height());
    canvas.pan = {-(world.min.x + world.max.x) * 0.5f * canvas.zoom, -(world.min.y + world.max.y) * 0.5f * canvas.zoom};
}

// One open of the board as the window runs it, frame after frame, until the loads settle.
OpenRun open_board(const storage::db::Library& library, std::int64_t board_id) {
    auto items = library.load_board_items();
    if (!items) die(items.error());
    const data::session::WorkspaceSettings settings;
    auto queue = platform::texture_queue::TextureQueue::create();
    InProcessTextures creator;
    support::FakeTextureFactory textures;
    OpenRun run;
    {
        canvas::CanvasState canvas;
        frame_everything(canvas, *items);
        residency::ImageResidencyCoordinator coordinator;
        jobs::import::ImportWorker worker(library, nullptr, queue, jobs::import::run_import_job);
        const auto start = Clock::now();
        const Rect view{{-480.0f / canvas.zoom, -320.0f / canvas.zoom}, {480.0f / canvas.zoom, 320.0f / canvas.zoom}};
        if (auto queued = coordinator.queue_startup_existing_loads(worker, *items, view, board_id, settings, 16384,
                                                                   false);
            !queued) {
            die(queued.error());
        }
        bool all_shown = false;
        for (int quiet_frames = 0; quiet_frames < 50;) {
            bool busy = false;
            for (int taken = 0; taken < 4; ++taken) {  // as the frame loop: at most 4 results a frame
                auto result = worker.try_receive();
                if (!result) break;
                (void)coordinator.process_import_result(textures, canvas, &worker, board_id, settings,
                                                        std::move(*result));
                busy = true;
            }
            for (const auto& image : canvas.document.images) {
                const Rect box = canvas::geometry::bounding_box(
                    canvas::interaction::image_screen_corners(kCanvas, canvas, image));
                if (!canvas::render::touches_grown_canvas(kCanvas, box)) continue;
                if (auto tier = canvas::render::desired_image_tier(canvas, kCanvas, image.id())) {
                    canvas.request_image_tier_load(image.id(), *tier);
                }
            }
            (void)coordinator.apply_texture_budget(&worker, canvas, kCanvas, board_id, settings, 16384);
            (void)coordinator.dispatch_pending_tier_requests(&worker, canvas, board_id, settings, 16384);
            const auto drained = queue->drain(creator);
            if (!all_shown && canvas.document.images.size() == items->size() && queue->pending_uploads() == 0) {
                run.seconds_to_all_shown = std::chrono::duration<double>(Clock::now() - start).count();
                all_shown = true;
            }
            busy = busy || drained.created > 0 || !coordinator.loads_in_flight().empty() ||
                   !coordinator.demotions_in_flight().empty() || !all_shown;
            quiet_frames = busy ? 0 : quiet_frames + 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(busy ? 1 : 10));
        }
        malloc_trim(0);  // what the allocator merely kept for later is not what the board holds
        run.settled_resident = resident_bytes();
        run.texture_bytes = residency::resident_texture_bytes(canvas);
        for (const auto& image : canvas.document.images) run.above_overview += image.tier > 0 ? 1 : 0;
    }
    queue->close();
    return run;
}

void board_residency(benchmark::State& state) {
    ScratchFolder photo_folder("moodquilt-bench-board-photos-");
    ScratchFolder library_folder("moodquilt-bench-board-library-");
    const std::vector<fs::path> photos = import_bench::write_photos(photo_folder.path, kImages, kWidth, kHeight);
    auto library = storage::db::Library::initialize(library_folder.path / "library");
    if (!library) die(library.error());
    auto board = library->create_board("Benchmark");
    if (!board) die(board.error());
    if (auto active = library->set_active_board(board->id); !active) die(active.error());

    for (auto _ : state) {
        import_all(*library, board->id, photos);
        // The import leaves about 1.5 GB of copied originals and tier files for the kernel to write back; an open
        // right after it would be timed against that writeback, which no user opening a board meets.
        ::sync();
        malloc_trim(0);
        const double before = resident_bytes();
        const OpenRun first = open_board(*library, board->id);
        // A board is opened for the first time once, but can be reopened again and again: the median of three
        // reopens stands for the reopen, so that one slow reopen on a loaded machine does not flatter the ratio.
        std::vector<OpenRun> reopens;
        for (int i = 0; i < 3; ++i) reopens.push_back(open_board(*library, board->id));
        std::sort(reopens.begin(), reopens.end(), [](const OpenRun& a, const OpenRun& b) {
            return a.seconds_to_all_shown < b.seconds_to_all_shown;
        });
        const OpenRun reopen = reopens[1];
        state.SetIterationTime(first.seconds_to_all_shown);

        const double ratio = first.seconds_to_all_shown / reopen.seconds_to_all_shown;
        std::printf("resident before the opens: %.2f GB\n", before / kGiB);
        for (const auto& [name, run] : {std::pair{"first open", first}, std::pair{"reopen (median of 3)", reopen}}) {
            std::printf("%s: all %zu images shown after %.2f s; settled with %zu above overview, textures %.2f GB, "
                        "resident %.2f GB\n",
                        name, kImages, run.seconds_to_all_shown, run.above_overview, run.texture_bytes / kGiB,
                        run.settled_resident / kGiB);
        }
        std::printf("verdict: first open / reopen = %.2f (target at most 2): %s\n", ratio,
                    ratio <= 2.0 ? "met" : "NOT met");
        std::printf("verdict: resident after the first open = %.2f GB (target at most 1.2 GB): %s\n",
                    first.settled_resident / kGiB, first.settled_resident <= 1.2 * kGiB ? "met" : "NOT met");
        state.counters["first_open_s"] = first.seconds_to_all_shown;
        state.counters["reopen_s"] = reopen.seconds_to_all_shown;
        state.counters["resident_gb"] = first.settled_resident / kGiB;
    }
}

BENCHMARK(board_residency)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
