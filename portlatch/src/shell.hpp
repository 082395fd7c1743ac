// The native shell: SDL video, one window with a GL 3.3 core context, ImGui with its OpenGL3 renderer, and the
// event loop that runs a frame only when one is wanted. The application plugs in through `App`.
// Not for drawing: the application's `ui` draws with ImGui; the shell only renders what ImGui produced.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "portlatch/src/clipboard.hpp"
#include "portlatch/src/frame_input.hpp"
#include "portlatch/src/native_hook.hpp"
#include "portlatch/src/output.hpp"
#include "portlatch/src/window.hpp"

struct ImGuiContext;

namespace portlatch {

// Asks the event loop for a frame, now or after a delay, from any thread. Copies share one schedule that keeps
// the earliest deadline; a request that brings the deadline forward wakes the loop. Requests made after the
// shell has shut SDL down are dropped.
class RepaintRequester {
public:
    using Clock = std::chrono::steady_clock;

    RepaintRequester();  // a schedule of its own that wakes nothing, for tests and headless use
    explicit RepaintRequester(std::function<void()> wake);

    void request_repaint() const { request_repaint_at(Clock::now()); }
    void request_repaint_after(std::chrono::duration<double> delay) const {
        request_repaint_at(Clock::now() + std::chrono::duration_cast<Clock::duration>(delay));
    }
    void request_repaint_at(Clock::time_point at) const;

    // The loop's side: the earliest requested time, if any.
    std::optional<Clock::time_point> deadline() const;
    // True, and the schedule cleared, when the deadline has passed.
    bool take_due(Clock::time_point now) const;
    // Later requests no longer wake anything; returns once no wake is in progress.
    void shut_down() const;

private:
    // Shared by every copy; the deadline is lock-free, the mutex only orders wakes against shut_down.
    struct Schedule {
        std::atomic<std::int64_t> deadline_ns{INT64_MAX};
        std::mutex wake_mutex;
        bool alive = true;
        std::function<void()> wake;
    };
    std::shared_ptr<Schedule> schedule_;
};

// What the application receives at creation.
struct CreationContext {
    ImGuiContext* gui = nullptr;
    int max_texture_side = 1;              // GL_MAX_TEXTURE_SIZE, at least 1
    float pixels_per_point = 1;
    bool gpu_available = false;            // a GL context is current on this thread
    RepaintRequester repaint;
    std::shared_ptr<clipboard::Clipboard> clipboard;
};

// One frame as the application's `ui` sees it.
struct Frame {
    const FrameInput& input;
    PlatformOutput& output;
    ViewportCommands& viewport;
    ImGuiContext* gui;
    const RepaintRequester& repaint;
};

class App {
public:
    virtual ~App() = default;
    virtual void ui(Frame& frame) = 0;
    // Once, when the window is closing, before the application is destroyed.
    virtual void on_exit() {}
    // Straight RGBA in 0..1.
    virtual std::array<float, 4> clear_color() const { return {0, 0, 0, 1}; }
    // The window moved to a screen with another scale: fonts are to be baked again at this factor.
    virtual void on_pixels_per_point_changed(float pixels_per_point) { (void)pixels_per_point; }
};

struct NativeOptions {
    ViewportBuilder viewport;
    std::shared_ptr<clipboard::PlatformClipboard> platform_clipboard;  // reads off the main thread
    NativeHookInstaller native_hook;  // optional: a platform layer for events SDL does not translate
};

using AppCreator = std::function<std::expected<std::unique_ptr<App>, std::string>(CreationContext&)>;

// Runs the window until it closes. The error is a start-up failure ("failed to …: {}" with SDL's error), the
// application creator's error, or the message given to ViewportCommands::close_with_error.
std::expected<void, std::string> run_native(const std::string& app_name, NativeOptions options, AppCreator create);

// Waits until the GPU has finished all submitted work (glFinish). Only with a current GL context.
void gpu_wait();

}  // namespace portlatch
