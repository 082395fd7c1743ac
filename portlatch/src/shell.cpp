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
#include <array>
#include <climits>
#include <cmath>
#include <string_view>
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

namespace {

// SDL's last resorts when no display answers: a window there is never seen, and the program would run on unseen.
bool draws_nowhere(std::string_view driver) { return driver == "offscreen" || driver == "dummy" || driver == "evdev"; }

// A driver named in SDL_VIDEODRIVER is the user's (or a test's) own choice, whatever it draws on.
bool driver_chosen() {
    const char* chosen = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return chosen != nullptr && *chosen != '\0';
}

// Touch comes as finger events only; ImGui 1.86 draws no preedit, so the IME shows its own window.
std::expected<void, std::string> start_sdl(ShellResources& resources) {
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return sdl_failure("initialise SDL video");
    resources.sdl = true;
    if (const char* driver = SDL_GetCurrentVideoDriver(); driver && draws_nowhere(driver) && !driver_chosen()) {
        return std::unexpected(std::string("failed to open a window: no display (SDL fell back to its \"") + driver +
                               "\" video driver, which shows nothing)");
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    return {};
}

std::expected<void, std::string> create_window(ShellResources& resources, const std::string& app_name,
                                               const NativeOptions& options) {
    WindowAttributes attributes = create_window_attributes(options.viewport, app_name);
    // A window with a platform layer is shown only once the layer runs (run_native): a drag over it before then
    // would meet SDL's own handling, which the layer turns off.
    if (options.native_hook) attributes.visible = false;
    const int x = attributes.position ? attributes.position->x : SDL_WINDOWPOS_UNDEFINED;
    const int y = attributes.position ? attributes.position->y : SDL_WINDOWPOS_UNDEFINED;
    resources.window = SDL_CreateWindow(attributes.title.c_str(), x, y, attributes.size.width,
                                        attributes.size.height, window_flags(attributes));
    if (resources.window == nullptr) return sdl_failure("create the window");
    return {};
}

// What the builder asks beyond the size and position given at creation.
void apply_remaining_attributes(SdlWindow& window, const NativeOptions& options) {
    ViewportBuilder later = options.viewport;
    later.inner_size.reset();
    later.position.reset();
    apply_viewport_builder_to_window(window, later);
    if (options.viewport.icon) {
        if (auto icon = to_window_icon(*options.viewport.icon)) window.set_icon(*icon);
    }
}

// The GL context, ImGui's context and its renderer; gives the largest texture side the driver allows.
std::expected<int, std::string> create_gl_and_gui(ShellResources& resources) {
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
    return std::max<int>(max_texture_size, 1);
}

// The adapter as a platform layer sees it.
class StateDragFeed final : public DragFeed {
public:
    StateDragFeed(State& state, const Window& window) : state_(state), window_(window) {}
    void drag_moved(Vec2 physical_position) override { state_.on_drag_moved(physical_position, window_); }
    void file_hovered(const std::filesystem::path& path) override { state_.on_hovered_file({path, ""}); }
    void hovered_files_cancelled() override { state_.on_hovered_files_cancelled(); }
    void file_dropped(const std::filesystem::path& path) override { state_.on_dropped_file(path); }

private:
    State& state_;
    const Window& window_;
};

// The event loop of a running application: waits for work, feeds events to the adapter and runs the frames.
class EventLoop {
public:
    EventLoop(ShellResources& resources, SdlWindow& window, State& state, const RepaintRequester& repaint,
              Uint32 wake_type, App& app, float pixels_per_point, NativeEventHook* native_hook)
        : resources_(resources),
          window_(window),
          state_(state),
          repaint_(repaint),
          wake_type_(wake_type),
          app_(app),
          pixels_per_point_(pixels_per_point),
          native_hook_(native_hook) {}

    // Runs until the window closes; gives the error a close command carried, if any.
    std::optional<std::string> run() {
        while (!closing_) {
            if (!frame_wanted() || window_.minimized()) wait_for_event();
            SDL_Event event;
            while (!closing_ && SDL_PollEvent(&event)) handle(event);
            if (closing_) break;
            if (native_hook_ && native_hook_->on_loop_pass()) repaint_now_ = true;
            if (state_.collect_clipboard_read()) repaint_now_ = true;
            if (repaint_.take_due(RepaintRequester::Clock::now())) repaint_now_ = true;
            if (window_.minimized()) continue;  // nothing to draw into, and no screen rectangle
            if (!frame_wanted()) continue;
            repaint_now_ = false;
            settle_frames_ = std::max(settle_frames_ - 1, 0);
            run_frame();
        }
        return exit_error_;
    }

private:
    bool frame_wanted() const { return repaint_now_ || state_.has_pending_input() || settle_frames_ > 0; }

    // Sleeps until an event arrives or the earliest requested repaint is due.
    void wait_for_event() {
        SDL_Event event;
        int got = 0;
        if (const auto deadline = repaint_.deadline()) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - RepaintRequester::Clock::now());
            got = SDL_WaitEventTimeout(&event, static_cast<int>(std::clamp<long long>(wait.count(), 0, INT_MAX)));
        } else {
            got = SDL_WaitEvent(&event);
        }
        if (got) handle(event);
    }

    void handle(SDL_Event& event) {
        if (native_hook_ && native_hook_->on_event(event)) repaint_now_ = true;
        if (event.type == wake_type_) return;
        if (event.type == SDL_QUIT ||
            (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
            closing_ = true;
            return;
        }
        if (state_.on_event(event, window_).repaint) repaint_now_ = true;
        if ((event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) && event.drop.file) SDL_free(event.drop.file);
    }

    void follow_pixels_per_point() {
        const float current = portlatch::pixels_per_point(window_);
        if (current == pixels_per_point_) return;
        pixels_per_point_ = current;
        app_.on_pixels_per_point_changed(pixels_per_point_);
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }

    void run_frame() {
        follow_pixels_per_point();
        const double time = std::chrono::duration<double>(RepaintRequester::Clock::now() - started_).count();
        const FrameInput input = state_.begin_frame(window_, time);
        if (!input.events.empty() || !input.dropped_files.empty()) settle_frames_ = 1;

        ImGui_ImplOpenGL3_NewFrame();
        ImGui::NewFrame();
        ViewportCommands commands;
        Frame frame{input, state_.output(), commands, resources_.gui, repaint_};
        app_.ui(frame);
        ImGui::Render();
        const IntSize drawable = render(app_.clear_color());
        apply_commands(commands, drawable);
        SDL_GL_SwapWindow(resources_.window);
        state_.handle_platform_output(window_);

        if (commands.repaint_now()) repaint_now_ = true;
        if (const auto at = commands.repaint_at()) repaint_.request_repaint_at(*at);
        if (state_.viewport_info().close_requested) {
            exit_error_ = commands.exit_error();
            closing_ = true;
        }
    }

    IntSize render(const std::array<float, 4>& clear) {
        const IntSize drawable = window_.drawable_size();
        glViewport(0, 0, drawable.width, drawable.height);
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        return drawable;
    }

    void apply_commands(const ViewportCommands& commands, IntSize drawable) {
        std::vector<ActionRequested> actions;
        for (const auto& command : commands.commands()) {
            process_viewport_command(window_, command, state_.viewport_info(), actions);
        }
        for (const ActionRequested action : actions) {
            if (action == ActionRequested::screenshot) {
                // This frame's own picture, read before the swap; it arrives as an event in the next frame.
                auto pixels = read_back_buffer(drawable.width, drawable.height);
                state_.deliver_screenshot(event::Screenshot{
                    static_cast<std::uint32_t>(drawable.width), static_cast<std::uint32_t>(drawable.height),
                    std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels))});
            } else {
                state_.on_requested_action(action);
            }
            repaint_now_ = true;
        }
    }

    ShellResources& resources_;
    SdlWindow& window_;
    State& state_;
    const RepaintRequester& repaint_;
    Uint32 wake_type_;
    App& app_;
    float pixels_per_point_;
    NativeEventHook* native_hook_;
    const RepaintRequester::Clock::time_point started_ = RepaintRequester::Clock::now();
    bool closing_ = false;
    bool repaint_now_ = true;
    int settle_frames_ = 0;
    std::optional<std::string> exit_error_;
};

RepaintRequester wake_on_repaint(Uint32 wake_type) {
    return RepaintRequester([wake_type] {
        SDL_Event wake{};
        wake.type = wake_type;
        SDL_PushEvent(&wake);
    });
}

}  // namespace

std::expected<void, std::string> run_native(const std::string& app_name, NativeOptions options, AppCreator create) {
    ShellResources resources;
    if (auto started = start_sdl(resources); !started) return started;
    if (auto created = create_window(resources, app_name, options); !created) return created;
    SdlWindow window(resources.window);
    apply_remaining_attributes(window, options);
    const auto max_texture_side = create_gl_and_gui(resources);
    if (!max_texture_side) return std::unexpected(max_texture_side.error());

    const Uint32 wake_type = SDL_RegisterEvents(1);
    RepaintRequester repaint = wake_on_repaint(wake_type);
    auto clipboard = std::make_shared<clipboard::SystemClipboard>(options.platform_clipboard);
    State state(resources.gui, clipboard, *max_texture_side);
    state.set_clipboard_wake([repaint] { repaint.request_repaint(); });
    window.set_text_input(false);  // SDL starts with text input on; it follows ImGui's wish from the first frame

    // Before the application's creation, which can take a while with the window already on screen: a drag
    // arriving then must meet the platform layer, not SDL's own handling.
    StateDragFeed drag_feed(state, window);
    std::unique_ptr<NativeEventHook> native_hook;
    if (options.native_hook) {
        native_hook = options.native_hook(resources.window, drag_feed, repaint);
        if (create_window_attributes(options.viewport, app_name).visible) window.set_visible(true);
    }

    const float pixels_per_point = portlatch::pixels_per_point(window);
    CreationContext context{resources.gui, *max_texture_side, pixels_per_point, true, repaint, clipboard};
    auto created = create(context);
    if (!created) {
        repaint.shut_down();
        return std::unexpected(created.error());
    }
    std::unique_ptr<App> app = std::move(*created);
    const auto exit_error =
        EventLoop(resources, window, state, repaint, wake_type, *app, pixels_per_point, native_hook.get()).run();
    native_hook.reset();  // before the window goes

    // The normal exit path for the close button, a close command and SIGTERM/SIGINT (SDL turns both into
    // SDL_QUIT): the application saves and is destroyed, its threads joined, before SDL goes away.
    app->on_exit();
    app.reset();
    repaint.shut_down();
    if (exit_error) return std::unexpected(*exit_error);
    return {};
}

}  // namespace portlatch
