// The in-process frame runner for application tests.
#include "gui_support/app_frames.hpp"

#include <imgui_internal.h>

#include <stdexcept>

namespace gui_support {

// Drives the application through the same frame sequence as the input harness. A start overload
// must run first, since frames dereference the application it creates. Input helpers queue events
// in the harness, then settle runs frames until the queue is empty. Application and harness share
// one ImGui context and one clipboard, and the context is made current again at start, in each
// frame and at destruction, because a test may have switched it.
AppFrames::~AppFrames() {
    ImGui::SetCurrentContext(input.imgui.get());
    app.reset();  // before the ImGui context goes: the application's fonts and layouter live in it
}

void AppFrames::start() { start(library.root()); }

void AppFrames::start(util::Result<std::filesystem::path> root) {
    app::AppConfig config;
    config.library_root = std::move(root);
    start(std::move(config));
}

void AppFrames::start(app::AppConfig config) {
    ImGui::SetCurrentContext(input.imgui.get());
    portlatch::CreationContext context{input.imgui.get(), 4096, 1.0f, false, portlatch::RepaintRequester(),
                                       input.clipboard};
    // A factory set by the test before start is kept, and so is the default one on a later start.
    if (!search_service) {
        semantic_search::service::ServiceOptions options;
        options.model_loader = [](const semantic_search::model::ModelSpec&, const semantic_search::model::ProgressSink&)
            -> util::Result<semantic_search::service::ModelHandle> { return util::fail("no model in this test"); };
        search_service = search::service_backend_factory(std::move(options));
    }
    auto made = app::MoodQuiltApp::create(context, config, search_service);
    // A failed creation surfaces as an exception carrying its message, so no test goes on with a
    // null application.
    if (!made) throw std::runtime_error(made.error());
    app = std::move(*made);
}

portlatch::FrameInput AppFrames::frame() {
    // Cleared first, so that the list holds this frame's commands and none from earlier frames.
    viewport = portlatch::ViewportCommands{};
    portlatch::RepaintRequester repaint;
    auto result = input.frame([&](const portlatch::FrameInput& frame_input) {
        // The application writes into the state's output here. The harness passes that output to
        // the fake window after the body returns.
        portlatch::Frame frame{frame_input, input.state.output(), viewport, input.imgui.get(), repaint};
        app->ui(frame);
    });
    // A paste the application asked for (the context menu's) reads the clipboard and arrives as the shell
    // delivers it, in a later frame.
    for (const auto& command : viewport.commands()) {
        if (std::holds_alternative<portlatch::viewport::RequestPaste>(command)) {
            input.state.on_requested_action(portlatch::ActionRequested::paste);
        }
    }
    return result;
}

void AppFrames::settle() {
    while (input.state.has_pending_input()) frame();
    // Runs even when nothing was queued, giving the application a frame to react to the last
    // batch.
    frame();
}

void AppFrames::move_to(float x, float y) {
    input.motion(static_cast<int>(x), static_cast<int>(y));
    settle();
}

void AppFrames::click(float x, float y) {
    // The pointer settles first, so the item below it is already hovered when the press arrives.
    move_to(x, y);
    input.button(SDL_BUTTON_LEFT, true, static_cast<int>(x), static_cast<int>(y));
    input.button(SDL_BUTTON_LEFT, false, static_cast<int>(x), static_cast<int>(y));
    settle();
}

void AppFrames::double_click(float x, float y) {
    move_to(x, y);
    // No frames run between the two clicks, so all four events carry the same timestamp. Settling
    // in between would spend frames of 1/60 s from ImGui's double-click time.
    for (int i = 0; i < 2; ++i) {
        input.button(SDL_BUTTON_LEFT, true, static_cast<int>(x), static_cast<int>(y));
        input.button(SDL_BUTTON_LEFT, false, static_cast<int>(x), static_cast<int>(y));
    }
    settle();
}

void AppFrames::tap(SDL_Keycode key, SDL_Scancode scancode) {
    input.tap(key, scancode);
    settle();
}

void AppFrames::command_tap(SDL_Keycode key, SDL_Scancode scancode) {
    // The modifier field gives the state after the event: set once Ctrl is down, clear once it is
    // up.
    input.key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
    input.tap(key, scancode, KMOD_LCTRL);
    input.key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, false, KMOD_NONE);
    settle();
}

std::optional<canvas::geometry::Rect> AppFrames::window_rect(const char* name) const {
    ImGui::SetCurrentContext(input.imgui.get());
    const ImGuiWindow* window = ImGui::FindWindowByName(name);
    // ImGui keeps a window's record after the window stops being submitted, so finding the name
    // does not prove it is showing.
    if (!window || !window->WasActive) return std::nullopt;
    // The rectangle is built from two corners: position (100, 50) with size (200, 80) gives (100,
    // 50) and (300, 130).
    return canvas::geometry::Rect{{window->Pos.x, window->Pos.y},
                                  {window->Pos.x + window->Size.x, window->Pos.y + window->Size.y}};
}

void AppFrames::type(const std::string& text) {
    input.text(text);
    settle();
}

}  // namespace gui_support
