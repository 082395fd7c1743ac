// The application run frame by frame in-process: a headless ImGui context, input scripted as SDL events through
// the window shell's own feeder (so ImGui's widgets and the frame's input see the same events), the fake
// clipboard, and a real library in a temporary folder. Tests arrange the library, then start the application.
#pragma once

#include <SDL.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/app.hpp"
#include "search/search_backend.hpp"
#include "gui_support/headless.hpp"
#include "support/poll.hpp"
#include "support/test_library.hpp"
#include "util/result.hpp"

namespace gui_support {

class AppFrames {
public:
    AppFrames() = default;
    ~AppFrames();
    AppFrames(const AppFrames&) = delete;
    AppFrames& operator=(const AppFrames&) = delete;

    InputHarness input;
    support::TestLibrary library;
    std::unique_ptr<app::MoodQuiltApp> app;
    // Makes the application's search service; by default one whose model never loads, so that tests that do not
    // search neither look for model files nor reach a network.
    search::SearchBackendFactory search_service;
    // The viewport commands of the latest frame.
    portlatch::ViewportCommands viewport;

    // Creates the application on the test library, or on `root` (a folder, or a resolution message).
    void start();
    void start(util::Result<std::filesystem::path> root);
    // With a configuration of its own (its library root is used as given).
    void start(app::AppConfig config);

    // One frame of the application with the next batch of queued input; returns that frame's input.
    portlatch::FrameInput frame();
    // Frames until the queued input is used up, then one more.
    void settle();

    // Scripted input, queued; each helper settles the frames it needs.
    void move_to(float x, float y);
    void click(float x, float y);
    void double_click(float x, float y);
    void tap(SDL_Keycode key, SDL_Scancode scancode);
    // The key with Ctrl held, as the keyboard delivers it: Ctrl down, key down and up, Ctrl up.
    void command_tap(SDL_Keycode key, SDL_Scancode scancode);
    void type(const std::string& text);

    // The screen rectangle of the ImGui window of that name as the latest frame placed it, if it was drawn.
    std::optional<canvas::geometry::Rect> window_rect(const char* name) const;

    portlatch::clipboard::FakeClipboard& clipboard() { return *input.clipboard; }
    const std::string& status() const { return app->status(); }
};

// Frames until `done` holds, with the 60 s deadline of every wait: results come from worker threads in their own
// time. False when it never held.
template <typename Done>
bool frames_until(AppFrames& frames, Done done) {
    return support::eventually(
        [&] {
            frames.frame();
            return done();
        },
        std::chrono::milliseconds(5));
}

}  // namespace gui_support
