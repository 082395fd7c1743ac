// SDL2 calls behind the Window interface.
#include "portlatch/src/sdl_window.hpp"

#include <SDL.h>

#include <climits>

namespace portlatch {

namespace {

// Forwards queries and changes for one window to SDL2, converting between the program's own size,
// point, rectangle and cursor types and SDL's. Queries ask SDL on each call instead of keeping a
// copy. The state built up here is a cache of system cursors, which set_cursor fills on demand and
// the destructor frees. Cursor visibility and text input belong to SDL as a whole, so those calls
// do not involve `window_`.
Uint32 flags_of(SDL_Window* window) { return SDL_GetWindowFlags(window); }

// Kinds without a case of their own become the arrow. `hidden` does not get this far, because
// set_cursor returns first.
SDL_SystemCursor sdl_cursor(SystemCursor cursor) {
    switch (cursor) {
        case SystemCursor::ibeam: return SDL_SYSTEM_CURSOR_IBEAM;
        case SystemCursor::wait: return SDL_SYSTEM_CURSOR_WAIT;
        case SystemCursor::crosshair: return SDL_SYSTEM_CURSOR_CROSSHAIR;
        case SystemCursor::wait_arrow: return SDL_SYSTEM_CURSOR_WAITARROW;
        case SystemCursor::size_nwse: return SDL_SYSTEM_CURSOR_SIZENWSE;
        case SystemCursor::size_nesw: return SDL_SYSTEM_CURSOR_SIZENESW;
        case SystemCursor::size_we: return SDL_SYSTEM_CURSOR_SIZEWE;
        case SystemCursor::size_ns: return SDL_SYSTEM_CURSOR_SIZENS;
        case SystemCursor::size_all: return SDL_SYSTEM_CURSOR_SIZEALL;
        case SystemCursor::no: return SDL_SYSTEM_CURSOR_NO;
        case SystemCursor::hand: return SDL_SYSTEM_CURSOR_HAND;
        default: return SDL_SYSTEM_CURSOR_ARROW;
    }
}

}  // namespace

SdlWindow::~SdlWindow() {
    for (SDL_Cursor* cursor : cursors_) {
        // A slot is null when its shape was never requested or could not be created. The window
        // itself is not destroyed here.
        if (cursor) SDL_FreeCursor(cursor);
    }
}

IntSize SdlWindow::size() const {
    IntSize size;
    SDL_GetWindowSize(window_, &size.width, &size.height);
    return size;
}

IntSize SdlWindow::drawable_size() const {
    IntSize size;
    // Counted in pixels, while size() uses window coordinates: on a high-density display an 800 ×
    // 600 window may have a 1600 × 1200 drawable.
    SDL_GL_GetDrawableSize(window_, &size.width, &size.height);
    return size;
}

std::optional<IntPoint> SdlWindow::position() const {
    IntPoint position;
    SDL_GetWindowPosition(window_, &position.x, &position.y);
    // SDL's call reports no failure, so the result always holds a value.
    return position;
}

std::optional<Borders> SdlWindow::borders() const {
    Borders borders;
    // Fails without a window manager (measured under a bare Xvfb).
    if (SDL_GetWindowBordersSize(window_, &borders.top, &borders.left, &borders.bottom, &borders.right) != 0) {
        return std::nullopt;
    }
    return borders;
}

std::optional<IntRect> SdlWindow::display_bounds() const {
    const int display = SDL_GetWindowDisplayIndex(window_);
    SDL_Rect bounds;
    // A negative index means SDL found no display for the window. `bounds` has no initial value
    // and may be read only after the second call succeeds.
    if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) return std::nullopt;
    return IntRect{bounds.x, bounds.y, bounds.w, bounds.h};
}

std::string SdlWindow::title() const {
    const char* title = SDL_GetWindowTitle(window_);
    // Building a std::string from a null pointer is undefined, hence the fallback.
    return title ? title : "";
}

bool SdlWindow::minimized() const { return (flags_of(window_) & SDL_WINDOW_MINIMIZED) != 0; }
bool SdlWindow::maximized() const { return (flags_of(window_) & SDL_WINDOW_MAXIMIZED) != 0; }
// SDL's desktop fullscreen flag contains this bit, so the test also holds for the mode that
// set_fullscreen chooses.
bool SdlWindow::fullscreen() const { return (flags_of(window_) & SDL_WINDOW_FULLSCREEN) != 0; }
bool SdlWindow::focused() const { return (flags_of(window_) & SDL_WINDOW_INPUT_FOCUS) != 0; }

void SdlWindow::set_title(const std::string& title) { SDL_SetWindowTitle(window_, title.c_str()); }

void SdlWindow::set_size(IntSize size) { SDL_SetWindowSize(window_, size.width, size.height); }

// SDL2 refuses sizes below 1, so "no minimum" is a minimum of 1 and "no maximum" one no screen reaches.
void SdlWindow::set_minimum_size(std::optional<IntSize> size) {
    const IntSize applied = size.value_or(IntSize{1, 1});
    // Each side is raised on its own: (0, 300) becomes (1, 300).
    SDL_SetWindowMinimumSize(window_, std::max(applied.width, 1), std::max(applied.height, 1));
}

void SdlWindow::set_maximum_size(std::optional<IntSize> size) {
    const IntSize applied = size.value_or(IntSize{INT_MAX / 4, INT_MAX / 4});
    SDL_SetWindowMaximumSize(window_, std::max(applied.width, 1), std::max(applied.height, 1));
}

void SdlWindow::set_position(IntPoint position) { SDL_SetWindowPosition(window_, position.x, position.y); }

void SdlWindow::set_minimized(bool minimized) {
    if (minimized) {
        SDL_MinimizeWindow(window_);
    } else {
        // SDL has a single restore call for minimized and maximized windows, so
        // set_maximized(false) ends in the same call.
        SDL_RestoreWindow(window_);
    }
}

void SdlWindow::set_maximized(bool maximized) {
    if (maximized) {
        SDL_MaximizeWindow(window_);
    } else {
        SDL_RestoreWindow(window_);
    }
}

void SdlWindow::set_fullscreen(bool fullscreen) {
    // The desktop variant covers the screen without changing its video mode; 0 goes back to a
    // window.
    SDL_SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void SdlWindow::set_always_on_top(bool on_top) { SDL_SetWindowAlwaysOnTop(window_, on_top ? SDL_TRUE : SDL_FALSE); }

void SdlWindow::set_visible(bool visible) {
    if (visible) {
        SDL_ShowWindow(window_);
    } else {
        SDL_HideWindow(window_);
    }
}

void SdlWindow::set_resizable(bool resizable) { SDL_SetWindowResizable(window_, resizable ? SDL_TRUE : SDL_FALSE); }

void SdlWindow::set_decorated(bool decorated) { SDL_SetWindowBordered(window_, decorated ? SDL_TRUE : SDL_FALSE); }

// `icon.rgba` must hold width × height × 4 bytes without row padding, because the pitch passed is
// width × 4: a 32-pixel row takes 128 bytes. SDL is given no buffer length to check against.
void SdlWindow::set_icon(const IconData& icon) {
    // SDL copies the pixels when it sets the icon; the surface only borrows them for this call.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(icon.rgba.data()), static_cast<int>(icon.width), static_cast<int>(icon.height), 32,
        static_cast<int>(icon.width * 4), SDL_PIXELFORMAT_RGBA32);
    // If no surface can be made, the window keeps the icon it had.
    if (surface == nullptr) return;
    SDL_SetWindowIcon(window_, surface);
    SDL_FreeSurface(surface);
}

void SdlWindow::raise() { SDL_RaiseWindow(window_); }

void SdlWindow::request_attention(UserAttention attention) {
    // Anything but the two flashing kinds, `reset` included, cancels a flash in progress.
    const SDL_FlashOperation operation = attention == UserAttention::critical      ? SDL_FLASH_UNTIL_FOCUSED
                                         : attention == UserAttention::informational ? SDL_FLASH_BRIEFLY
                                                                                     : SDL_FLASH_CANCEL;
    SDL_FlashWindow(window_, operation);
}

void SdlWindow::warp_pointer(IntPoint position) { SDL_WarpMouseInWindow(window_, position.x, position.y); }

void SdlWindow::set_grab(bool grab) { SDL_SetWindowGrab(window_, grab ? SDL_TRUE : SDL_FALSE); }

void SdlWindow::set_cursor(SystemCursor cursor) {
    // Handled before the cache is indexed, as this value has no SDL shape. The cached cursors stay
    // for later.
    if (cursor == SystemCursor::hidden) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    // A reference to the slot, so the assignment below fills the cache. A failed creation leaves
    // it null and is tried again on the next request.
    SDL_Cursor*& cached = cursors_[static_cast<std::size_t>(cursor)];
    if (cached == nullptr) cached = SDL_CreateSystemCursor(sdl_cursor(cursor));
    // Needed after `hidden`: setting a shape does not make a hidden cursor visible again.
    SDL_ShowCursor(SDL_ENABLE);
    // Without a new cursor the previous shape stays in use.
    if (cached) SDL_SetCursor(cached);
}

// The same switch that set_cursor uses, so the later of the two calls wins: a shape set after
// hiding shows the cursor again.
void SdlWindow::set_cursor_visible(bool visible) { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

void SdlWindow::set_text_input(bool on) {
    if (on) {
        // SDL sends text input events only while this is on; key events arrive either way.
        SDL_StartTextInput();
    } else {
        SDL_StopTextInput();
    }
}

void SdlWindow::set_text_input_rect(IntRect rect) {
    SDL_Rect sdl_rect{rect.x, rect.y, rect.width, rect.height};
    SDL_SetTextInputRect(&sdl_rect);
}

// The result is dropped, so a caller does not learn that a link failed to open.
void SdlWindow::open_url(const std::string& url) { (void)SDL_OpenURL(url.c_str()); }

}  // namespace portlatch
