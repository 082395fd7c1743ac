// The window half of the adapter: the window described by the application, the queries and commands behind
// which SDL sits (so the translation is tested with a fake), viewport information every frame, viewport commands
// and the window icon. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "portlatch/src/output.hpp"

namespace portlatch {

// The application has no zoom of its own: window-layer screen coordinates are points times this.
constexpr float kZoomFactor = 1;

struct IntSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const IntSize&, const IntSize&) = default;
};

struct IntPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const IntPoint&, const IntPoint&) = default;
};

struct IntRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const IntRect&, const IntRect&) = default;
};

struct Borders {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
};

// The window layer's system cursors that the cursor icons map onto; `hidden` hides the pointer.
enum class SystemCursor : std::uint8_t {
    hidden, arrow, ibeam, wait, crosshair, wait_arrow, size_nwse, size_nesw, size_we, size_ns, size_all, no, hand,
};

// What the adapter needs of a window. Sizes and positions are the window layer's screen coordinates.
class Window {
public:
    virtual ~Window() = default;

    virtual IntSize size() const = 0;
    virtual IntSize drawable_size() const = 0;  // physical pixels
    virtual std::optional<IntPoint> position() const = 0;
    virtual std::optional<Borders> borders() const = 0;  // none without a window manager
    virtual std::optional<IntRect> display_bounds() const = 0;
    virtual std::string title() const = 0;
    virtual bool minimized() const = 0;
    virtual bool maximized() const = 0;
    virtual bool fullscreen() const = 0;
    virtual bool focused() const = 0;

    virtual void set_title(const std::string& title) = 0;
    virtual void set_size(IntSize size) = 0;
    virtual void set_minimum_size(std::optional<IntSize> size) = 0;
    virtual void set_maximum_size(std::optional<IntSize> size) = 0;
    virtual void set_position(IntPoint position) = 0;
    virtual void set_minimized(bool minimized) = 0;
    virtual void set_maximized(bool maximized) = 0;
    virtual void set_fullscreen(bool fullscreen) = 0;
    virtual void set_always_on_top(bool on_top) = 0;
    virtual void set_visible(bool visible) = 0;
    virtual void set_resizable(bool resizable) = 0;
    virtual void set_decorated(bool decorated) = 0;
    virtual void set_icon(const IconData& icon) = 0;  // already checked by to_window_icon
    virtual void raise() = 0;
    virtual void request_attention(UserAttention attention) = 0;
    virtual void warp_pointer(IntPoint position) = 0;
    virtual void set_grab(bool grab) = 0;
    virtual void set_cursor(SystemCursor cursor) = 0;
    virtual void set_cursor_visible(bool visible) = 0;
    virtual void set_text_input(bool on) = 0;
    virtual void set_text_input_rect(IntRect rect) = 0;
    virtual void open_url(const std::string& url) = 0;
};

// The description of the window that the application hands to the shell; sizes and positions in points.
struct ViewportBuilder {
    std::optional<std::string> title;
    std::optional<Vec2> position;
    std::optional<Vec2> inner_size;
    std::optional<Vec2> min_inner_size;
    std::optional<Vec2> max_inner_size;
    std::optional<bool> fullscreen;
    std::optional<bool> maximized;
    std::optional<bool> resizable;
    std::optional<bool> transparent;
    std::optional<bool> decorations;
    std::optional<bool> visible;
    std::optional<WindowLevel> window_level;
    std::optional<IconData> icon;
};

// The window layer's creation parameters derived from a builder.
struct WindowAttributes {
    std::string title;
    std::optional<IntPoint> position;
    IntSize size;
    bool resizable = true;
    bool decorations = true;
    bool visible = true;
    bool maximized = false;
    bool fullscreen = false;
    bool always_on_top = false;
};

constexpr IntSize kDefaultWindowSize{800, 600};

WindowAttributes create_window_attributes(const ViewportBuilder& builder, const std::string& default_title);

// Geometry the window layer could not take at creation: sizes, limits, position and maximized state.
void apply_viewport_builder_to_window(Window& window, const ViewportBuilder& builder);

// Drawable pixels per window coordinate times the zoom factor; 1 for a window without size.
float pixels_per_point(const Window& window);
std::optional<Rect> inner_rect_in_points(const Window& window);
std::optional<Rect> outer_rect_in_points(const Window& window);

void update_viewport_info(ViewportInfo& info, const Window& window, bool first_time);

void process_viewport_command(Window& window, const ViewportCommand& command, ViewportInfo& info,
                              std::vector<ActionRequested>& actions);

// The icon when its data fits its size; none for empty data or a wrong length.
std::optional<IconData> to_window_icon(const IconData& icon);

// The system cursor that stands for a cursor icon.
SystemCursor system_cursor(CursorIcon icon);

}  // namespace portlatch
