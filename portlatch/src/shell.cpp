// Start-up, the reactive event loop and the close path of the native shell.
//
// The loop sleeps in SDL_WaitEventTimeout until the earliest requested repaint or an event, drains every pending
// event, and runs a frame when one is wanted: a repaint request, a window change, queued input (the trickle
// leaves some for the next frame), and one more frame after each input batch so hover and release states settle.
#include "portlatch/src/shell.hpp"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <epoxy/gl.h>
#include <imgui.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "portlatch/src/gl_readback.hpp"
#include "portlatch/src/sdl_window.hpp"
#include "portlatch/src/state.hpp"

namespace portlatch {

namespace {

std::int64_t to_ns(RepaintRequester::Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

std::unexpected<std::string> sdl_failure(const char* what) {
    return std::unexpected(std::string("failed to ") + what + ": " + SDL_GetError());
}

// Releases what start-up acquired, in reverse order, on every return path.
struct ShellResources {
    bool sdl = false;
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    ImGuiContext* gui = nullptr;
    bool renderer = false;

    ~ShellResources() {
        if (renderer) ImGui_ImplOpenGL3_Shutdown();
        if (gui) ImGui::DestroyContext(gui);
        if (gl) SDL_GL_DeleteContext(gl);
        if (window) SDL_DestroyWindow(window);
        if (sdl) SDL_Quit();
    }
};

Uint32 window_flags(const WindowAttributes& attributes) {
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (attributes.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (!attributes.decorations) flags |= SDL_WINDOW_BORDERLESS;
    if (!attributes.visible) flags |= SDL_WINDOW_HIDDEN;
    if (attributes.maximized) flags |= SDL_WINDOW_MAXIMIZED;
    if (attributes.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (attributes.always_on_top) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    return flags;
}

}  // namespace

RepaintRequester::RepaintRequester() : RepaintRequester(std::function<void()>{}) {}

RepaintRequester::RepaintRequester(std::function<void()> wake) : schedule_(std::make_shared<Schedule>()) {
    schedule_->wake = std::move(wake);
}

void RepaintRequester::request_repaint_at(Clock::time_point at) const {
    const std::int64_t wanted = to_ns(at);
    std::int64_t current = schedule_->deadline_ns.load();
    while (wanted < current) {
        if (schedule_->deadline_ns.compare_exchange_weak(current, wanted)) {
            std::lock_guard lock(schedule_->wake_mutex);
            if (schedule_->alive && schedule_->wake) schedule_->wake();
            return;
        }
    }
}

std::optional<RepaintRequester::Clock::time_point> RepaintRequester::deadline() const {
    const std::int64_t ns = schedule_->deadline_ns.load();
    if (ns == INT64_MAX) return std::nullopt;
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
}

bool RepaintRequester::take_due(Clock::time_point now) const {
    std::int64_t current = schedule_->deadline_ns.load();
    while (current <= to_ns(now)) {
        if (schedule_->deadline_ns.compare_exchange_weak(current, INT64_MAX)) return true;
    }
    return false;
}

void RepaintRequester::shut_down() const {
    std::lock_guard lock(schedule_->wake_mutex);
    schedule_->alive = false;
}

void gpu_wait() { glFinish(); }

std::expected<void, std::string> run_native(const std::string& app_name, NativeOptions options, AppCreator create) {
    ShellResources resources;
    // Touch comes as finger events only; ImGui 1.86 draws no preedit, so the IME shows its own window.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return sdl_failure("initialise SDL video");
    resources.sdl = true;

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);

    const WindowAttributes attributes = create_window_attributes(options.viewport, app_name);
    const int x = attributes.position ? attributes.position->x : SDL_WINDOWPOS_UNDEFINED;
    const int y = attributes.position ? attributes.position->y : SDL_WINDOWPOS_UNDEFINED;
    resources.window = SDL_CreateWindow(attributes.title.c_str(), x, y, attributes.size.width,
                                        attributes.size.height, window_flags(attributes));
    if (resources.window == nullptr) return sdl_failure("create the window");
    SdlWindow window(resources.window);
    ViewportBuilder later = options.viewport;
    later.inner_size.reset();  // given at creation
    later.position.reset();
    apply_viewport_builder_to_window(window, later);
    if (options.viewport.icon) {
        if (auto icon = to_window_icon(*options.viewport.icon)) window.set_icon(*icon);
    }

    resources.gl = SDL_GL_CreateContext(resources.window);
    if (resources.gl == nullptr) return sdl_failure("create the OpenGL 3.3 core context");
    if (SDL_GL_MakeCurrent(resources.window, resources.gl) != 0) return sdl_failure("make the OpenGL context current");
    (void)SDL_GL_SetSwapInterval(1);
    GLint max_texture_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_size);

    IMGUI_CHECKVERSION();
    resources.gui = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the toolkit persists nothing
    io.LogFilename = nullptr;
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
        return std::unexpected(std::string("failed to initialise the OpenGL renderer"));
    }
    resources.renderer = true;

    const Uint32 wake_type = SDL_RegisterEvents(1);
    RepaintRequester repaint([wake_type] {
        SDL_Event wake{};
        wake.type = wake_type;
        SDL_PushEvent(&wake);
    });
    auto clipboard = std::make_shared<clipboard::SystemClipboard>(options.image_clipboard);
    State state(resources.gui, clipboard, std::max<int>(max_texture_size, 1));
    window.set_text_input(false);  // SDL starts with text input on; it follows ImGui's wish from the first frame

    float pixels_per_point = portlatch::pixels_per_point(window);
    CreationContext context{resources.gui, std::max<int>(max_texture_size, 1), pixels_per_point, true, repaint,
                            clipboard};
    auto created = create(context);
    if (!created) {
        repaint.shut_down();
        return std::unexpected(created.error());
    }
    std::unique_ptr<App> app = std::move(*created);

    const auto started = RepaintRequester::Clock::now();
    bool closing = false;
    bool repaint_now = true;
    int settle_frames = 0;
    std::optional<std::string> exit_error;

    const auto handle = [&](SDL_Event& event) {
        if (event.type == wake_type) return;
        if (event.type == SDL_QUIT ||
            (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
            closing = true;
            return;
        }
        if (state.on_event(event, window).repaint) repaint_now = true;
        if ((event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) && event.drop.file) SDL_free(event.drop.file);
    };

    while (!closing) {
        const bool minimized = window.minimized();
        const bool frame_wanted = repaint_now || state.has_pending_input() || settle_frames > 0;
        if (!frame_wanted || minimized) {
            SDL_Event event;
            int got = 0;
            if (const auto deadline = repaint.deadline()) {
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - RepaintRequester::Clock::now());
                got = SDL_WaitEventTimeout(&event, static_cast<int>(std::clamp<long long>(wait.count(), 0, INT_MAX)));
            } else {
                got = SDL_WaitEvent(&event);
            }
            if (got) handle(event);
        }
        SDL_Event event;
        while (!closing && SDL_PollEvent(&event)) handle(event);
        if (closing) break;
        if (repaint.take_due(RepaintRequester::Clock::now())) repaint_now = true;
        if (window.minimized()) continue;  // nothing to draw into, and no screen rectangle
        if (!(repaint_now || state.has_pending_input() || settle_frames > 0)) continue;
        repaint_now = false;
        settle_frames = std::max(settle_frames - 1, 0);

        const float current_ppp = portlatch::pixels_per_point(window);
        if (current_ppp != pixels_per_point) {
            pixels_per_point = current_ppp;
            app->on_pixels_per_point_changed(pixels_per_point);
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
        }

        const double time = std::chrono::duration<double>(RepaintRequester::Clock::now() - started).count();
        const FrameInput input = state.begin_frame(window, time);
        if (!input.events.empty() || !input.dropped_files.empty()) settle_frames = 1;

        ImGui_ImplOpenGL3_NewFrame();
        ImGui::NewFrame();
        ViewportCommands commands;
        Frame frame{input, state.output(), commands, resources.gui, repaint};
        app->ui(frame);
        ImGui::Render();

        const IntSize drawable = window.drawable_size();
        const auto clear = app->clear_color();
        glViewport(0, 0, drawable.width, drawable.height);
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());

        std::vector<ActionRequested> actions;
        for (const auto& command : commands.commands()) {
            process_viewport_command(window, command, state.viewport_info(), actions);
        }
        for (const ActionRequested action : actions) {
            if (action == ActionRequested::screenshot) {
                // This frame's own picture, read before the swap; it arrives as an event in the next frame.
                auto pixels = read_back_buffer(drawable.width, drawable.height);
                state.deliver_screenshot(event::Screenshot{
                    static_cast<std::uint32_t>(drawable.width), static_cast<std::uint32_t>(drawable.height),
                    std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels))});
                repaint_now = true;
            } else {
                state.on_requested_action(action);
                repaint_now = true;
            }
        }
        SDL_GL_SwapWindow(resources.window);
        state.handle_platform_output(window);

        if (commands.repaint_now()) repaint_now = true;
        if (const auto at = commands.repaint_at()) repaint.request_repaint_at(*at);
        if (state.viewport_info().close_requested) {
            exit_error = commands.exit_error();
            closing = true;
        }
    }

    // The normal exit path for the close button, a close command and SIGTERM/SIGINT (SDL turns both into
    // SDL_QUIT): the application saves and is destroyed, its threads joined, before SDL goes away.
    app->on_exit();
    app.reset();
    repaint.shut_down();
    if (exit_error) return std::unexpected(*exit_error);
    return {};
}

}  // namespace portlatch
