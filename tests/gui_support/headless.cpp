// Synthetic SDL events shaped as SDL 2.26 delivers them on X11, and headless frames.
#include "gui_support/headless.hpp"

#include <cstring>
#include <stdexcept>

#include "theme.hpp"

namespace gui_support {

// Sets up an ImGui context that can run frames with no renderer, then feeds it hand-built SDL
// events. The event builders fill in a zeroed SDL_Event and pass it to send, which stamps it and
// queues it in the shell's state. InputHarness::frame later hands a batch to ImGui, runs the
// caller's body and forwards the platform output to the fake window. Fonts have to be added before
// the atlas is built, and the atlas built before the first frame.
HeadlessContext::HeadlessContext(bool theme_fonts) : context_(ImGui::CreateContext()) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // Null names stop ImGui from reading or writing its settings and log files, so tests do not
    // affect one another through the disk.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(960, 640);
    if (theme_fonts) {
        if (auto fonts = theme::install_fonts(1.0f); !fonts) throw std::runtime_error(fonts.error());
    }
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // Called for its side effect of building the atlas, which NewFrame requires when no renderer
    // does it. The pixels are not used. If no font was added, ImGui adds its default one.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
}

HeadlessContext::~HeadlessContext() { ImGui::DestroyContext(context_); }

InputHarness::InputHarness() = default;

void InputHarness::key(SDL_Keycode sym, SDL_Scancode scancode, bool down, Uint16 mod, bool repeat) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.sym = sym;
    event.key.keysym.scancode = scancode;
    event.key.keysym.mod = mod;
    send(event);
}

void InputHarness::tap(SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod) {
    // Both events get the same timestamp, because time advances in frame() alone.
    key(sym, scancode, true, mod);
    key(sym, scancode, false, mod);
}

void InputHarness::text(const std::string& typed) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    // Copies at most 31 bytes into SDL's 32-byte field; the zeroed event supplies the terminator.
    std::strncpy(event.text.text, typed.c_str(), sizeof event.text.text - 1);
    send(event);
}

void InputHarness::editing(const std::string& typed) {
    SDL_Event event{};
    event.type = SDL_TEXTEDITING;
    std::strncpy(event.edit.text, typed.c_str(), sizeof event.edit.text - 1);
    event.edit.start = static_cast<Sint32>(typed.size());
    send(event);
}

void InputHarness::motion(int x, int y) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    send(event);
}

void InputHarness::button(Uint8 which, bool down, int x, int y) {
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = which;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    // Stays 1 even for the second press of a double click, so SDL's click count gives no hint of
    // one.
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    send(event);
}

void InputHarness::wheel(float x, float y, bool flipped) {
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.preciseX = x;
    event.wheel.preciseY = y;
    // The whole-number fields drop the fraction: 0.5 becomes 0 and -1.5 becomes -1, while the
    // precise fields keep it.
    event.wheel.x = static_cast<Sint32>(x);
    event.wheel.y = static_cast<Sint32>(y);
    event.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    send(event);
}

void InputHarness::window_event(Uint8 which) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = which;
    send(event);
}

void InputHarness::drop(Uint32 type, const std::string& payload) {
    std::string copy = payload;  // the adapter copies the text before this returns
    SDL_Event event{};
    event.type = type;
    // SDL's field is a mutable pointer, hence the local copy, which lives until this function
    // returns.
    event.drop.file = copy.data();
    send(event);
}

portlatch::FrameInput InputHarness::frame(const std::function<void(const portlatch::FrameInput&)>& body) {
    ImGui::SetCurrentContext(imgui.get());
    // Time moves before the batch is taken, so a frame is later than the events queued for it:
    // those sent at 0 are seen at 1/60 s.
    time += frame_step;
    portlatch::FrameInput input = state.begin_frame(window, time);
    ImGui::NewFrame();
    if (body) body(input);
    ImGui::Render();
    // Comes after Render, when widgets can no longer change what the frame asks of the window,
    // such as the cursor shape.
    state.handle_platform_output(window);
    return input;
}

}  // namespace gui_support
