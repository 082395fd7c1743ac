// Translation between points and the window layer's coordinates, viewport information and viewport commands.
// Nothing here calls SDL: it goes through the Window interface.
#include "portlatch/src/window.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace portlatch {

namespace {

// Rounds to the nearest unit, halves away from zero: with a zoom factor of 1.25, 10 points give
// 12.5 and so 13. A plain cast would cut it to 12, and would pull negative positions towards zero.
int to_screen(float points) { return static_cast<int>(std::lround(points * kZoomFactor)); }

IntSize to_screen_size(Vec2 size) { return {to_screen(size.x), to_screen(size.y)}; }

// lround has no defined result for NaN or infinity, so the size limit commands ask this before
// they convert.
bool finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// Inherits from every lambda passed in and merges their call operators into one overload set, from
// which std::visit picks by the command's type.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// Fields the builder leaves unset take the defaults given here, except the position, which stays
// unset. Size limits are not carried over; apply_viewport_builder_to_window sets those on an
// existing window.
WindowAttributes create_window_attributes(const ViewportBuilder& builder, const std::string& default_title) {
    WindowAttributes attributes;
    attributes.title = builder.title.value_or(default_title);
    if (builder.position) attributes.position = IntPoint{to_screen(builder.position->x), to_screen(builder.position->y)};
    // The default is used as it stands, without the zoom factor; only a size from the builder is
    // in points and gets converted.
    attributes.size = builder.inner_size ? to_screen_size(*builder.inner_size) : kDefaultWindowSize;
    attributes.resizable = builder.resizable.value_or(true);
    attributes.decorations = builder.decorations.value_or(true);
    attributes.visible = builder.visible.value_or(true);
    attributes.maximized = builder.maximized.value_or(false);
    attributes.fullscreen = builder.fullscreen.value_or(false);
    // A bool holds just one distinction, so always_on_bottom ends up the same as a normal level.
    attributes.always_on_top = builder.window_level == WindowLevel::always_on_top;
    return attributes;
}

// Touches only what the builder sets: an unset field leaves the window as it is, where
// create_window_attributes would fill in a default.
void apply_viewport_builder_to_window(Window& window, const ViewportBuilder& builder) {
    if (builder.inner_size) window.set_size(to_screen_size(*builder.inner_size));
    if (builder.min_inner_size) window.set_minimum_size(to_screen_size(*builder.min_inner_size));
    if (builder.max_inner_size) window.set_maximum_size(to_screen_size(*builder.max_inner_size));
    if (builder.position) window.set_position({to_screen(builder.position->x), to_screen(builder.position->y)});
    if (builder.maximized) window.set_maximized(*builder.maximized);
}

// Drawable pixels per window unit, times the zoom factor. A window 800 wide with a drawable 1600
// wide gives 2 at a zoom factor of 1. Only the widths are compared.
float pixels_per_point(const Window& window) {
    const IntSize size = window.size();
    const IntSize drawable = window.drawable_size();
    // Avoids a division by zero and answers as if the drawable and the window were the same size.
    if (size.width <= 0 || drawable.width <= 0) return kZoomFactor;
    // The casts come before the division: 1200 / 800 in integers would be 1, not 1.5.
    return static_cast<float>(drawable.width) / static_cast<float>(size.width) * kZoomFactor;
}

std::optional<Rect> inner_rect_in_points(const Window& window) {
    const auto position = window.position();
    if (!position) return std::nullopt;
    const IntSize size = window.size();
    // Window units are divided by the zoom factor alone; the drawable's pixel density plays no
    // part. With a factor of 1.25, x 100 and width 500 become 80 to 480 points.
    const Vec2 min{position->x / kZoomFactor, position->y / kZoomFactor};
    return Rect{min, {min.x + size.width / kZoomFactor, min.y + size.height / kZoomFactor}};
}

std::optional<Rect> outer_rect_in_points(const Window& window) {
    auto inner = inner_rect_in_points(window);
    if (!inner) return std::nullopt;
    // Without a window manager there are no borders to ask about: the outer rectangle is the inner one.
    const auto borders = window.borders();
    if (!borders) return inner;
    // Borders grow the rectangle outwards, hence minus on the left and top and plus on the right
    // and bottom. At a zoom factor of 1, an inner top of 100 under a 30 unit title bar gives an
    // outer top of 70.
    return Rect{{inner->min.x - borders->left / kZoomFactor, inner->min.y - borders->top / kZoomFactor},
                {inner->max.x + borders->right / kZoomFactor, inner->max.y + borders->bottom / kZoomFactor}};
}

// Refreshes info in place from the window. Fields not assigned here, such as close_requested, keep
// their values between calls.
void update_viewport_info(ViewportInfo& info, const Window& window, bool first_time) {
    const float ppp = pixels_per_point(window);
    // A minimized window reports no rectangles; clearing them keeps those of an earlier call from
    // lingering.
    if (window.minimized()) {
        info.inner_rect.reset();
        info.outer_rect.reset();
    } else {
        info.inner_rect = inner_rect_in_points(window);
        info.outer_rect = outer_rect_in_points(window);
    }
    if (const auto bounds = window.display_bounds()) {
        info.monitor_size = Vec2{bounds->width / kZoomFactor, bounds->height / kZoomFactor};
    } else {
        info.monitor_size.reset();
    }
    info.title = window.title();
    // Takes the zoom factor back out, leaving the bare ratio of drawable to window: 1600 over 800
    // is 2 whatever the zoom.
    info.native_pixels_per_point = ppp / kZoomFactor;
    // Later calls keep the two flags already in info, which process_viewport_command updates when
    // it changes the window's state.
    if (first_time) {
        info.maximized = window.maximized();
        info.minimized = window.minimized();
    }
    info.fullscreen = window.fullscreen();
    info.focused = window.focused();
}

// Carries out one command. Most act on the window at once; cut, copy, paste and screenshot are
// only added to actions for the caller to perform.
void process_viewport_command(Window& window, const ViewportCommand& command, ViewportInfo& info,
                              std::vector<ActionRequested>& actions) {
    // The generic lambda at the end loses to any lambda that names the type, so it takes only what
    // is left. A new command type therefore compiles without a handler and does nothing.
    std::visit(
        Overloaded{
            [&](const viewport::Close&) { info.close_requested = true; },
            [&](const viewport::Title& c) { window.set_title(c.title); },
            [&](const viewport::Visible& c) { window.set_visible(c.on); },
            [&](const viewport::Resizable& c) { window.set_resizable(c.on); },
            [&](const viewport::Decorations& c) { window.set_decorated(c.on); },
            [&](const viewport::CursorVisible& c) { window.set_cursor_visible(c.on); },
            [&](const viewport::ImeAllowed& c) { window.set_text_input(c.on); },
            [&](const viewport::OuterPosition& c) {
                window.set_position({to_screen(c.position.x), to_screen(c.position.y)});
            },
            [&](const viewport::InnerSize& c) {
                // Each side is at least one point: a request for 0 by 300 becomes 1 by 300.
                const IntSize wanted = to_screen_size({std::max(c.size.x, 1.0f), std::max(c.size.y, 1.0f)});
                window.set_size(wanted);
                // The rectangles change right away only if the window already reports the wanted
                // size. Otherwise info keeps the old ones until update_viewport_info reads the
                // window again.
                if (window.size() == wanted && !window.minimized()) {
                    info.inner_rect = inner_rect_in_points(window);
                    info.outer_rect = outer_rect_in_points(window);
                }
            },
            [&](const viewport::MinInnerSize& c) {
                // Zero on both sides means no minimum. Zero on one side alone, such as 200 by 0,
                // still sets a limit.
                if (!finite(c.size) || (c.size.x == 0 && c.size.y == 0)) {
                    window.set_minimum_size(std::nullopt);
                } else {
                    window.set_minimum_size(to_screen_size(c.size));
                }
            },
            [&](const viewport::MaxInnerSize& c) {
                if (!finite(c.size)) {
                    window.set_maximum_size(std::nullopt);
                } else {
                    window.set_maximum_size(to_screen_size(c.size));
                }
            },
            [&](const viewport::Minimized& c) {
                window.set_minimized(c.on);
                // Recorded by hand, since update_viewport_info reads this flag only on its first
                // call; the same goes for maximized below.
                info.minimized = c.on;
            },
            [&](const viewport::Maximized& c) {
                window.set_maximized(c.on);
                info.maximized = c.on;
            },
            [&](const viewport::Fullscreen& c) { window.set_fullscreen(c.on); },
            [&](const viewport::Level& c) {
                // The window interface is only told on or off here, so always_on_bottom leaves the
                // present setting alone, while a normal level switches it off.
                if (c.level != WindowLevel::always_on_bottom) {
                    window.set_always_on_top(c.level == WindowLevel::always_on_top);
                }
            },
            [&](const viewport::Icon& c) {
                if (!c.icon) return;  // SDL2 cannot take an icon away again
                // An icon with unusable data is dropped and the window keeps the one it has.
                if (auto icon = to_window_icon(*c.icon)) window.set_icon(*icon);
            },
            [&](const viewport::ImeRect& c) {
                // Position and size are rounded separately, so the far edge can be off by one: at
                // a zoom factor of 1, 10.4 to 20.6 becomes x 10 and width 10, ending at 20.
                window.set_text_input_rect({to_screen(c.rect.min.x), to_screen(c.rect.min.y),
                                            to_screen(c.rect.width()), to_screen(c.rect.height())});
            },
            [&](const viewport::Focus&) {
                if (!window.focused()) window.raise();
            },
            [&](const viewport::RequestUserAttention& c) { window.request_attention(c.attention); },
            [&](const viewport::CursorPosition& c) {
                window.warp_pointer({to_screen(c.position.x), to_screen(c.position.y)});
            },
            [&](const viewport::Grab& c) { window.set_grab(c.grab != CursorGrab::none); },
            [&](const viewport::Screenshot&) { actions.push_back(ActionRequested::screenshot); },
            [&](const viewport::RequestCut&) { actions.push_back(ActionRequested::cut); },
            [&](const viewport::RequestCopy&) { actions.push_back(ActionRequested::copy); },
            [&](const viewport::RequestPaste&) { actions.push_back(ActionRequested::paste); },
            // No SDL2 counterpart: cancel close, transparency, content protection, start drag, begin resize,
            // resize increments, window buttons, IME purpose, theme and mouse passthrough.
            [&](const auto&) {},
        },
        command);
}

std::optional<IconData> to_window_icon(const IconData& icon) {
    // Tested apart from the length below, which an empty buffer with a zero side would pass as 0
    // == 0.
    if (icon.rgba.empty() || icon.width == 0 || icon.height == 0) return std::nullopt;
    // Four bytes per pixel with no padding: 32 by 32 needs 4096 bytes. Widening the first factor
    // makes the whole product a size_t, so large sides don't wrap in a narrower type.
    if (icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) return std::nullopt;
    return icon;
}

// Several icons share one system shape, so the mapping can't be reversed.
SystemCursor system_cursor(CursorIcon icon) {
    switch (icon) {
        case CursorIcon::none: return SystemCursor::hidden;
        case CursorIcon::pointing_hand:
        case CursorIcon::grab:
        case CursorIcon::grabbing: return SystemCursor::hand;
        case CursorIcon::text:
        case CursorIcon::vertical_text: return SystemCursor::ibeam;
        case CursorIcon::move:
        case CursorIcon::all_scroll: return SystemCursor::size_all;
        case CursorIcon::no_drop:
        case CursorIcon::not_allowed: return SystemCursor::no;
        // One-sided resize icons get the same double-headed arrow as their axis.
        case CursorIcon::resize_horizontal:
        case CursorIcon::resize_east:
        case CursorIcon::resize_west:
        case CursorIcon::resize_column: return SystemCursor::size_we;
        case CursorIcon::resize_vertical:
        case CursorIcon::resize_north:
        case CursorIcon::resize_south:
        case CursorIcon::resize_row: return SystemCursor::size_ns;
        case CursorIcon::resize_ne_sw:
        case CursorIcon::resize_north_east:
        case CursorIcon::resize_south_west: return SystemCursor::size_nesw;
        case CursorIcon::resize_nw_se:
        case CursorIcon::resize_north_west:
        case CursorIcon::resize_south_east: return SystemCursor::size_nwse;
        case CursorIcon::progress: return SystemCursor::wait_arrow;
        case CursorIcon::wait: return SystemCursor::wait;
        case CursorIcon::cell:
        case CursorIcon::crosshair:
        case CursorIcon::zoom_in:
        case CursorIcon::zoom_out: return SystemCursor::crosshair;
        // Catches every icon not listed, so an icon added later shows as an arrow until it gets a
        // case.
        default: return SystemCursor::arrow;
    }
}

}  // namespace portlatch
