// OpenGL 3.3 core without a display: Mesa's surfaceless EGL platform, one display and context for the whole test
// process (never terminated: tearing EGL down makes LeakSanitizer report the unloaded driver), and framebuffer
// objects to draw into and read back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace gui_support {

// Makes the process-wide context current on this thread; false (with the reason) when EGL offers none.
bool make_offscreen_gl_current(std::string& why);
// Leaves the thread without a current context, so that a later test in the process may make a GLX one current.
void release_offscreen_gl();

// An RGBA8 colour attachment of width × height bound as the draw and read framebuffer while it lives.
class OffscreenFramebuffer {
public:
    OffscreenFramebuffer(int width, int height);
    ~OffscreenFramebuffer();
    OffscreenFramebuffer(const OffscreenFramebuffer&) = delete;
    OffscreenFramebuffer& operator=(const OffscreenFramebuffer&) = delete;

    void clear(std::array<float, 4> rgba);
    // Straight RGBA8 rows, top row first (GL reads bottom-up; this flips).
    std::vector<std::uint8_t> read() const;
    // The pixel at (x, y) counted from the top-left corner.
    std::array<std::uint8_t, 4> pixel(int x, int y) const;

    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_;
    int height_;
    unsigned framebuffer_ = 0;
    unsigned color_ = 0;
};

// A GL texture of width × height filled with one RGBA colour; deleted by the caller.
unsigned solid_texture(int width, int height, std::array<std::uint8_t, 4> rgba);

}  // namespace gui_support
