// Tells a window test when the program under test has drawn: the X server's damage reports on the program's
// window, one per frame it puts on the screen. A test sends its input, then waits for the frames after it,
// instead of sleeping and hoping that a loaded machine kept up.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace gui_support {

// Owned by one test thread; holds its own connection to the display.
class FrameWatch {
public:
    // Watches `window` (an X window id in decimal, as xdotool prints it) on `display` (":N").
    FrameWatch(const std::string& display, const std::string& window);
    ~FrameWatch();
    FrameWatch(const FrameWatch&) = delete;
    FrameWatch& operator=(const FrameWatch&) = delete;

    // Forgets what was drawn so far, so that the next wait counts only frames drawn after this call.
    void mark();
    // Waits until `frames` separate draws reached the window since mark(); false when the limit passed first.
    // Two draws prove that a frame began after the input sent before mark(): the first may be a frame that was
    // already under way when the input arrived.
    bool wait_for_frames(int frames = 2, std::chrono::milliseconds limit = std::chrono::seconds(60));

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

}  // namespace gui_support
