// A hook for a platform layer that reads the window system's own events (SDL hands them over as SDL_SYSWMEVENT)
// and feeds the adapter what SDL does not deliver: drag positions, hovered files and dropped files.
// Not for application logic: the layer only translates one protocol into these calls.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "portlatch/src/frame_input.hpp"

union SDL_Event;
struct SDL_Window;

namespace portlatch {

class RepaintRequester;

// What a platform layer may feed into the adapter. Main thread only, during the event loop's `handle`.
class DragFeed {
public:
    virtual ~DragFeed() = default;
    // The pointer of a drag over the window, in the window's physical pixels.
    virtual void drag_moved(Vec2 physical_position) = 0;
    virtual void file_hovered(const std::filesystem::path& path) = 0;
    virtual void hovered_files_cancelled() = 0;
    virtual void file_dropped(const std::filesystem::path& path) = 0;
};

// Owned by the event loop, main thread only; sees every event the loop reads, before the adapter does.
class NativeEventHook {
public:
    virtual ~NativeEventHook() = default;
    // True when a frame is wanted.
    virtual bool on_event(const SDL_Event& event) = 0;
    // Called on each pass of the loop, after its events: a deadline the hook asked a repaint for falls due with
    // no event to carry it. True when a frame is wanted.
    virtual bool on_loop_pass() { return false; }
};

// Called once the window exists; none when the layer does not apply to this window system.
using NativeHookInstaller = std::function<std::unique_ptr<NativeEventHook>(SDL_Window* window, DragFeed& feed,
                                                                           const RepaintRequester& repaint)>;

}  // namespace portlatch
