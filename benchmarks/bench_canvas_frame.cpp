// The CPU cost of one canvas frame: ImGui::NewFrame, canvas::show and ImGui::Render in a headless context, with no
// GL. Boards of 500 to 10,000 images of mixed sizes in their natural stacking order, half of them outside the
// view, native textures (runs of copies of one asset) and GUI textures mixed. Run by hand:
//   build/dev/benchmarks/bench_canvas_frame
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <memory>
#include <random>
#include <unordered_set>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/canvas_show.hpp"
#include "canvas/image_pass_gl.hpp"
#include "canvas/interaction_input.hpp"
#include "canvas/render_imgui_text.hpp"
#include "canvas/render_preview.hpp"
#include "canvas/render_svg.hpp"
#include "canvas/render_texture_ids.hpp"
#include "import_items/import_items.hpp"
#include "portlatch/src/frame_input.hpp"

namespace {

// Hands out ids and keeps no pixels: the frame only reads a texture's id and size.
class NoEffects final : public canvas::interaction::InputEffects {
public:
    void set_cursor(canvas::interaction::CursorIcon) override {}
    void request_repaint_after(double) override {}
};

void build_board(canvas::CanvasState& state, canvas::render::IdOnlyTextureFactory& textures, int count) {
    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint32_t> side(64, 1600);
    std::uniform_real_distribution<float> scale(0.1f, 0.6f);
    std::uniform_real_distribution<float> place(-900.0f, 900.0f);
    const std::vector<std::uint8_t> pixel(4, 128);
    std::shared_ptr<const canvas::render::NativeTextureHandle> native;
    for (int i = 0; i < count; ++i) {
        canvas::CanvasImage image;
        const std::int64_t asset = i / 3;  // runs of three copies of one asset
        image.record.item = {i + 1, asset, place(random), place(random) * 0.55f, scale(random), 0.0f, i, false};
        if (i % 2 == 1) image.record.item.x += 6000.0f;  // every other image lies outside the view
        image.record.asset.id = asset;
        image.record.asset.width = side(random);
        image.record.asset.height = side(random);
        image.tier = 1;
        if (asset % 2 == 0) {
            if (i % 3 == 0) {
                const auto id = static_cast<std::uint64_t>(100000 + asset);
                native = canvas::render::NativeTextureHandle::from_registered_texture(id, 1024, 768, id, {});
            }
            image.texture = {canvas::CanvasTexture::Native{native}};
        } else {
            image.texture = {canvas::CanvasTexture::Gui{*textures.upload("gui", 1, 1, pixel)}};
        }
        state.document.images.push_back(std::move(image));
    }
}

// The list walk the frame once made per visible image, one walk for each image in view (every other one).
std::size_t walk_per_visible_image(const canvas::CanvasState& state, const canvas::geometry::Rect&) {
    const auto& images = state.document.images;
    std::size_t found = 0;
    for (std::size_t i = 0; i < images.size(); i += 2) {
        const std::int64_t id = images[i].id();
        found += static_cast<std::size_t>(
            std::find_if(images.begin(), images.end(), [&](const auto& image) { return image.id() == id; }) -
            images.begin());
    }
    return found;
}

// `reference` adds what the frame cost before it stopped looking images up: a walk over the list for each
// visible image's tier request.
void canvas_frames(benchmark::State& run, bool reference) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1920, 1080);
    canvas::render::ImGuiTextLayouter layouter(io.Fonts->AddFontDefault());
    unsigned char* atlas = nullptr;
    int atlas_width = 0;
    int atlas_height = 0;
    io.Fonts->GetTexDataAsRGBA32(&atlas, &atlas_width, &atlas_height);
    {
        canvas::render::IdOnlyTextureFactory textures;
        canvas::render::SvgRasterCache svg_rasters;
        NoEffects effects;
        canvas::ImagePassResources pass;  // queues passes only: nothing is rendered
        portlatch::FrameInput input;
        canvas::CanvasState state;
        state.background = data::board_item::CanvasBackground::Dots;
        build_board(state, textures, static_cast<int>(run.range(0)));

        const canvas::geometry::Rect rect{{0, 0}, {1920, 1080}};
        canvas::render::CanvasPaintStats stats;
        for (auto _ : run) {
            ImGui::NewFrame();
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize(io.DisplaySize);
            ImGui::Begin("canvas", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
            canvas::Ui ui{context, ImGui::GetWindowDrawList(), input, layouter, textures, svg_rasters, effects,
                          1.0f, 16384};
            stats = canvas::show(ui, rect, rect, state, &pass, false);
            if (reference) benchmark::DoNotOptimize(walk_per_visible_image(state, rect));
            ImGui::End();
            ImGui::Render();
            benchmark::DoNotOptimize(ImGui::GetDrawData());
        }
        run.counters["visible"] = static_cast<double>(stats.visible);
        run.counters["fallback"] = static_cast<double>(stats.fallback);
        run.counters["groups"] = static_cast<double>(stats.groups);
    }
    ImGui::DestroyContext(context);
}

void BM_CanvasFrame(benchmark::State& run) { canvas_frames(run, false); }
void BM_CanvasFrame_Reference(benchmark::State& run) { canvas_frames(run, true); }

BENCHMARK(BM_CanvasFrame)->Arg(500)->Arg(2000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CanvasFrame_Reference)->Arg(2000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A board's loaded previews as the library lists them (by z index), with shared pixels, as the worker hands them over.
std::vector<jobs::import::LoadedCanvasItem> loaded_board(int count) {
    const auto pixels = std::make_shared<const canvas::PixelBytes>(16, std::uint8_t{128});
    std::vector<jobs::import::LoadedCanvasItem> items;
    items.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        jobs::import::LoadedCanvasItem item;
        item.record.item = {i + 1, i / 3, static_cast<float>(i), 0.0f, 1.0f, 0.0f, i / 2, false};
        item.record.asset.id = i / 3;
        item.pixels = pixels;
        item.width = 2;
        item.height = 2;
        item.tier = 0;
        items.push_back(std::move(item));
    }
    return items;
}

// The straightforward add the canvas used to make for each loaded item: drop the placement's old images, append,
// add the stack entry, sort the whole list and prune the cached pixels, every time.
void reference_add_loaded_item(canvas::CanvasState& state, canvas::render::TextureFactory& textures,
                               jobs::import::LoadedCanvasItem item) {
    const std::int64_t id = item.record.item.id;
    const std::int64_t asset = item.record.asset.id;
    auto texture = canvas::render::canvas_texture_from_preview(textures, "asset-item", *item.pixels, item.width,
                                                              item.height, std::move(item.content));
    state.render.cached_preview_pixels.insert_or_assign(asset, item.pixels);
    auto& images = state.document.images;
    std::erase_if(images, [&](const canvas::CanvasImage& image) { return image.id() == id; });
    state.render.pending_tier_loads.erase(id);
    images.push_back({std::move(item.record), std::nullopt, texture ? std::move(*texture) : canvas::CanvasTexture{},
                      item.tier});
    const auto entry = data::board_item::CanvasStackItem::placement(id);
    auto& order = state.document.stack_order;
    if (std::find(order.begin(), order.end(), entry) == order.end()) order.push_back(entry);
    std::stable_sort(images.begin(), images.end(), [](const auto& a, const auto& b) {
        return a.record.item.z_index < b.record.item.z_index;
    });
    std::unordered_set<std::int64_t> used;
    for (const auto& image : images) used.insert(image.asset_id());
    std::erase_if(state.render.cached_preview_pixels, [&](const auto& e) { return !used.contains(e.first); });
}

enum class LoadWay { OneByOne, OneBatch, Reference };

// A whole board joining the canvas: one item per call as the frame loop hands them over, the whole board in one
// batch, or one by one through the reference add.
void load_board(benchmark::State& run, LoadWay way) {
    const auto count = static_cast<int>(run.range(0));
    for (auto _ : run) {
        run.PauseTiming();
        canvas::render::IdOnlyTextureFactory textures;
        canvas::CanvasState state;
        auto items = loaded_board(count);
        run.ResumeTiming();
        if (way == LoadWay::OneBatch) {
            benchmark::DoNotOptimize(state.add_loaded_items(textures, std::move(items)));
        } else {
            for (auto& item : items) {
                if (way == LoadWay::OneByOne) {
                    benchmark::DoNotOptimize(state.add_loaded_item(textures, std::move(item)));
                } else {
                    reference_add_loaded_item(state, textures, std::move(item));
                }
            }
        }
        run.PauseTiming();
        state = {};  // the textures go outside the timing
        run.ResumeTiming();
    }
    run.counters["images"] = static_cast<double>(count);
}

void BM_LoadBoard(benchmark::State& run) { load_board(run, LoadWay::OneByOne); }
void BM_LoadBoardBatch(benchmark::State& run) { load_board(run, LoadWay::OneBatch); }
void BM_LoadBoard_Reference(benchmark::State& run) { load_board(run, LoadWay::Reference); }
BENCHMARK(BM_LoadBoard)->Arg(1000)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBoardBatch)->Arg(1000)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBoard_Reference)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
