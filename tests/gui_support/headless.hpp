// ImGui without a window or renderer, and the window shell's input path driven by synthetic SDL events: each
// frame goes through portlatch::State (the trickle feeder) into ImGui's io and a FrameInput, exactly as in the
// shell, with a fake window and an in-process clipboard.
#pragma once

#include <SDL.h>
#include <imgui.h>

#include <functional>
#include <memory>
#include <string>

#include "gui_support/fake_window.hpp"
#include "portlatch/src/clipboard.hpp"
#include "portlatch/src/state.hpp"

namespace gui_support {

// A current ImGui context with a built font atlas and a 960x640 display; nothing is persisted.
class HeadlessContext {
public:
    // With `theme_fonts` the application's fonts are baked; otherwise ImGui's default font.
    explicit HeadlessContext(bool theme_fonts = false);
    ~HeadlessContext();
    HeadlessContext(const HeadlessContext&) = delete;
    HeadlessContext& operator=(const HeadlessContext&) = delete;

    ImGuiContext* get() const { return context_; }

private:
    ImGuiContext* context_;
};

class InputHarness {
public:
    InputHarness();

    HeadlessContext imgui;
    FakeWindow window;
    std::shared_ptr<portlatch::clipboard::FakeClipboard> clipboard =
        std::make_shared<portlatch::clipboard::FakeClipboard>();
    portlatch::State state{imgui.get(), clipboard, 4096};
    double time = 0;  // seconds; each frame advances it by frame_step
    double frame_step = 1.0 / 60.0;

    // Each event arrives at the harness's current time, as SDL stamps it.
    void send(SDL_Event event) {
        event.common.timestamp = static_cast<Uint32>(time * 1000.0);
        state.on_event(event, window);
    }
    void key(SDL_Keycode sym, SDL_Scancode scancode, bool down, Uint16 mod = KMOD_NONE, bool repeat = false);
    // A press and release of one key, as xdotool delivers it.
    void tap(SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod = KMOD_NONE);
    void text(const std::string& text);
    void editing(const std::string& text);
    void motion(int x, int y);
    void button(Uint8 button, bool down, int x, int y);
    void wheel(float x, float y, bool flipped = false);
    void window_event(Uint8 which);
    void drop(Uint32 type, const std::string& payload);

    // One frame: the next batch into io and FrameInput, ImGui::NewFrame, `body`, ImGui::Render, then the
    // platform output. Returns that frame's input.
    portlatch::FrameInput frame(const std::function<void(const portlatch::FrameInput&)>& body = {});
};

}  // namespace gui_support
