// A canvas scene built from code, shown with canvas::show in a real window of the window shell, and written as a
// PNG through the shell's screenshot read-back; then the window closes. Window tests look at the picture.
//
//   canvas_scene_harness <scene> <output.png>
//
// Scenes: "board" - a grid background; unrotated images with native textures (two copies of one texture with
// four coloured quadrants, one of another) drawn by the GPU image pass; a rotated image with a GUI texture drawn
// as a mesh; an import placeholder; the two quadrant images selected. "textbox" - a gold text box being edited
// with three rows of text, and beside it an unselected mint box whose four rows overflow it. "arrow" - a selected
// sky arrow, 6 points wide, pointing right. "svg" - a blue circle on a grey 200 × 120 card, turned by 0.6 radians,
// twice: at (240, 320) as an SVG image, at (640, 320) as that drawing rasterised at its size into a GUI texture
// and drawn as a raster image is. Screen points equal world units: the world origin is the window's
// top-left corner.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/screenshot.hpp"
#include "canvas/canvas.hpp"
#include "canvas/canvas_show.hpp"
#include "canvas/image_pass_gl.hpp"
#include "canvas/input_adapter.hpp"
#include "canvas/render_imgui_text.hpp"
#include "canvas/render_svg.hpp"
#include "image_formats/image_formats.hpp"
#include "platform/gl_texture_creator.hpp"
#include "platform/gl_texture_factory.hpp"
#include "platform/svg_raster.hpp"
#include "platform/texture_queue.hpp"
#include "portlatch/src/shell.hpp"
#include "support/canvas_fixtures.hpp"

namespace {

using canvas::CanvasTexture;

// RGBA of width × height in four quadrants: red, green (top), blue, yellow (bottom).
jobs::image_formats::PixelBytes quadrants(std::uint32_t width, std::uint32_t height) {
    jobs::image_formats::PixelBytes rgba(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            const std::uint8_t r = (!bottom && !right) || (bottom && right) ? 220 : 30;
            const std::uint8_t g = (!bottom && right) || (bottom && right) ? 200 : 30;
            const std::uint8_t b = bottom && !right ? 220 : 30;
            std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
            p[0] = r;
            p[1] = g;
            p[2] = b;
            p[3] = 255;
        }
    }
    return rgba;
}

jobs::image_formats::PixelBytes solid(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> rgba) {
    jobs::image_formats::PixelBytes out(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < out.size(); i += 4) std::copy(rgba.begin(), rgba.end(), out.begin() + i);
    return out;
}

data::board_item::BoardItemWithAsset record(std::int64_t id, std::int64_t asset_id, std::uint32_t width,
                                            std::uint32_t height, float x, float y, float rotation = 0.0f) {
    data::board_item::BoardItemWithAsset r;
    r.item = {id, asset_id, x, y, 1.0f, rotation, static_cast<std::int32_t>(id), false};
    r.asset.id = asset_id;
    r.asset.filename = "scene-" + std::to_string(asset_id) + ".png";
    r.asset.mime_type = "image/png";
    r.asset.width = width;
    r.asset.height = height;
    return r;
}

class SceneApp final : public portlatch::App {
public:
    SceneApp(const portlatch::CreationContext& context, const std::string& scene, std::filesystem::path output)
        : queue_(platform::texture_queue::TextureQueue::create()),
          textures_(queue_, static_cast<std::uint32_t>(context.max_texture_side)),
          layouter_(ImGui::GetIO().Fonts->AddFontDefault()),
          capture_(std::move(output)) {
        if (scene == "board") build_board();
        if (scene == "textbox") build_textboxes();
        if (scene == "arrow") build_arrow();
        if (scene == "svg") build_svg();
    }
    ~SceneApp() override { queue_->close(); }

    void ui(portlatch::Frame& frame) override {
        if (queue_->drain(creator_).uploads_remaining) frame.viewport.request_repaint();
        if (capture_.begin_frame(frame, status_)) return finish(frame);

        const ImVec2 size = ImGui::GetIO().DisplaySize;
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(size);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
        ImGui::Begin("scene", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        canvas::ShellInputEffects effects(frame.output, frame.viewport);
        canvas::Ui ui{frame.gui,     ImGui::GetWindowDrawList(), frame.input, layouter_,
                      textures_,     svg_rasters_,               effects,     frame.input.pixels_per_point,
                      static_cast<std::uint32_t>(frame.input.max_texture_side)};
        const canvas::geometry::Rect rect{{0, 0}, {size.x, size.y}};
        state_.pan = {-size.x / 2, -size.y / 2};
        canvas::show(ui, rect, rect, state_, &pass_, false);
        ImGui::End();
        ImGui::PopStyleVar(2);

        if (capture_.handle_event(frame, status_)) finish(frame);
    }

private:
    void build_board() {
        state_.background = data::board_item::CanvasBackground::Grid;
        auto shared = std::make_shared<const jobs::image_formats::PixelBytes>(quadrants(160, 120));
        auto quadrant_texture = queue_->queue_upload(shared, 160, 120);
        auto magenta = std::make_shared<const jobs::image_formats::PixelBytes>(solid(120, 120, {200, 60, 200, 255}));
        auto magenta_texture = queue_->queue_upload(magenta, 120, 120);

        auto& images = state_.document.images;
        images.push_back({record(1, 10, 160, 120, 160, 160), std::nullopt,
                          {CanvasTexture::Native{quadrant_texture}}, 1});
        images.push_back({record(2, 10, 160, 120, 360, 160), std::nullopt,
                          {CanvasTexture::Native{quadrant_texture}}, 1});
        images.push_back({record(3, 11, 120, 120, 560, 160), std::nullopt,
                          {CanvasTexture::Native{magenta_texture}}, 1});
        auto orange = textures_.upload("asset-12-item-4", 160, 100, solid(160, 100, {240, 150, 30, 255}));
        images.push_back({record(4, 12, 160, 100, 300, 420, 0.35f), std::nullopt,
                          {CanvasTexture::Gui{orange ? *orange : canvas::render::GuiTexture{}}}, 1});
        state_.add_import_placeholder(1, "incoming.png", 700, 420, 160, 100);
        state_.select_items(std::vector<std::int64_t>{1, 2});
    }

    void build_textboxes() {
        auto edited = support::make_textbox(1, 200, 240, 520, 400, "First row of text\nsecond row\nthird row");
        edited.color = data::annotation::CanvasAnnotationColor::Gold;
        auto overflowing = support::make_textbox(2, 600, 420, 840, 476, "one\ntwo\nthree\nfour");
        overflowing.color = data::annotation::CanvasAnnotationColor::Mint;
        overflowing.background_enabled = true;
        state_.add_annotation(edited);
        state_.add_annotation(overflowing);
        state_.begin_textbox_edit(1);
    }

    void build_arrow() {
        auto arrow = support::make_arrow(1, 200, 320, 600, 320);
        arrow.stroke_width = data::annotation::CanvasAnnotationStrokeWidth::Large;
        arrow.color = data::annotation::CanvasAnnotationColor::Sky;
        state_.add_annotation(arrow);
        state_.document.selected_annotation_ids = {1};
    }

    void build_svg() {
        constexpr std::string_view drawing = R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="120">)"
                                             R"(<rect width="200" height="120" fill="#c8c8c8"/>)"
                                             R"(<circle cx="100" cy="60" r="50" fill="#2040c0"/></svg>)";
        const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(drawing.begin(), drawing.end());
        constexpr float turn = 0.6f;
        auto drawn = record(1, 20, 200, 120, 240, 320, turn);
        drawn.asset.mime_type = "image/svg+xml";
        auto& images = state_.document.images;
        images.push_back({drawn, std::nullopt, {CanvasTexture::Svg{"bytes://asset-svg-20.svg", bytes, 200, 120}}, 1});
        const auto raster = platform::svg_raster::rasterize(*bytes, 200, 120);
        if (!raster) return;
        auto texture = textures_.upload("asset-21-item-2", raster->width, raster->height, raster->rgba);
        images.push_back({record(2, 21, 200, 120, 640, 320, turn), std::nullopt,
                          {CanvasTexture::Gui{texture ? *texture : canvas::render::GuiTexture{}}}, 1});
    }

    void finish(portlatch::Frame& frame) {
        if (capture_.failure()) {
            frame.viewport.close_with_error(*capture_.failure());
        } else {
            frame.viewport.close();
        }
    }

    // Destroyed in reverse: the canvas lets go of its textures before the factory and the queue go.
    std::shared_ptr<platform::texture_queue::TextureQueue> queue_;
    platform::gl_texture_creator::GlTextureCreator creator_;
    platform::gl_texture_factory::GlTextureFactory textures_;
    canvas::render::ImGuiTextLayouter layouter_;
    canvas::render::SvgRasterCache svg_rasters_;
    canvas::ImagePassResources pass_;
    screenshot::ScreenshotCapture capture_;
    std::string status_;
    canvas::CanvasState state_;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string scene = argc == 3 ? argv[1] : "";
    if (scene != "board" && scene != "textbox" && scene != "arrow" && scene != "svg") {
        std::fprintf(stderr, "usage: canvas_scene_harness board|textbox|arrow|svg <output.png>\n");
        return 2;
    }
    const std::filesystem::path output = argv[2];
    portlatch::NativeOptions options;
    options.viewport.title = "canvas scene";
    options.viewport.inner_size = portlatch::Vec2{960, 640};
    options.viewport.resizable = false;
    const auto run = portlatch::run_native(
        "canvas scene", std::move(options),
        [&](portlatch::CreationContext& context) -> std::expected<std::unique_ptr<portlatch::App>, std::string> {
            if (!context.gpu_available) return std::unexpected(std::string("no GL context"));
            return std::make_unique<SceneApp>(context, scene, output);
        });
    if (!run) {
        std::fprintf(stderr, "Error: %s\n", run.error().c_str());
        return 1;
    }
    return 0;
}
