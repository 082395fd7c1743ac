// The Window interface on an SDL2 window. Main thread only; owns the system cursors it created, not the window.
#pragma once

#include <array>

#include "portlatch/src/window.hpp"

struct SDL_Window;
struct SDL_Cursor;

namespace portlatch {

// Copying is deleted because two objects holding the same cursor pointers would both release them.
class SdlWindow final : public Window {
public:
    // The pointer is stored as given, with no check and no transfer of ownership, so whoever
    // created the window still destroys it.
    explicit SdlWindow(SDL_Window* window) : window_(window) {}
    // Must run while SDL is still up. run_native gets this order by declaring its ShellResources
    // before the SdlWindow, so this object goes first and the window and SDL itself go afterwards.
    ~SdlWindow() override;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    SDL_Window* handle() const { return window_; }

    // In the window system's own units, which can differ from drawable_size: a window of 800 units
    // may have 1600 pixels to draw into, and State::to_points relies on that ratio.
    IntSize size() const override;
    IntSize drawable_size() const override;
    std::optional<IntPoint> position() const override;
    std::optional<Borders> borders() const override;
    std::optional<IntRect> display_bounds() const override;
    std::string title() const override;
    bool minimized() const override;
    bool maximized() const override;
    bool fullscreen() const override;
    bool focused() const override;

    void set_title(const std::string& title) override;
    void set_size(IntSize size) override;
    void set_minimum_size(std::optional<IntSize> size) override;
    void set_maximum_size(std::optional<IntSize> size) override;
    void set_position(IntPoint position) override;
    void set_minimized(bool minimized) override;
    void set_maximized(bool maximized) override;
    void set_fullscreen(bool fullscreen) override;
    void set_always_on_top(bool on_top) override;
    void set_visible(bool visible) override;
    void set_resizable(bool resizable) override;
    void set_decorated(bool decorated) override;
    void set_icon(const IconData& icon) override;
    void raise() override;
    void request_attention(UserAttention attention) override;
    void warp_pointer(IntPoint position) override;
    void set_grab(bool grab) override;
    void set_cursor(SystemCursor cursor) override;
    void set_cursor_visible(bool visible) override;
    void set_text_input(bool on) override;
    void set_text_input_rect(IntRect rect) override;
    void open_url(const std::string& url) override;

private:
    SDL_Window* window_;
    // The braces start every slot at null, which marks a cursor not created yet.
    std::array<SDL_Cursor*, 13> cursors_{};  // created on first use, indexed by SystemCursor
};

}  // namespace portlatch
