// What the application asks of the platform and of its window in one frame: clipboard writes, links, the cursor
// (`PlatformOutput`) and viewport commands such as close, repaint and screenshot (`ViewportCommands`).
// Filled on the main thread during the frame and carried out by the shell after it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "portlatch/src/frame_input.hpp"

namespace portlatch {

enum class CursorIcon : std::uint8_t {
    default_arrow, none, context_menu, help, pointing_hand, progress, wait, cell, crosshair, text, vertical_text,
    alias, copy, move, no_drop, not_allowed, grab, grabbing, all_scroll, resize_horizontal, resize_ne_sw,
    resize_nw_se, resize_vertical, resize_east, resize_south_east, resize_south, resize_south_west, resize_west,
    resize_north_west, resize_north, resize_north_east, resize_column, resize_row, zoom_in, zoom_out,
};

namespace output {
struct CopyText {
    std::string text;
};
struct CopyImage {
    RgbaImage image;
};
struct OpenUrl {
    std::string url;
};
}  // namespace output

using OutputCommand = std::variant<output::CopyText, output::CopyImage, output::OpenUrl>;

struct PlatformOutput {
    // In issue order; ImGui's own clipboard writes (text fields) are appended here too.
    std::vector<OutputCommand> commands;
    // The application's cursor for this frame; without one, ImGui's requested cursor is used.
    std::optional<CursorIcon> cursor_icon;

    void copy_text(std::string text) { commands.emplace_back(output::CopyText{std::move(text)}); }
    void copy_image(RgbaImage image) { commands.emplace_back(output::CopyImage{std::move(image)}); }
    void open_url(std::string url) { commands.emplace_back(output::OpenUrl{std::move(url)}); }
};

// Icon data for the window: RGBA8 rows, width × height × 4 bytes.
struct IconData {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

enum class UserAttention : std::uint8_t { reset, critical, informational };
enum class WindowLevel : std::uint8_t { normal, always_on_bottom, always_on_top };
enum class CursorGrab : std::uint8_t { none, confined, locked };

namespace viewport {
struct Close {};
struct CancelClose {};
struct Title {
    std::string title;
};
struct Transparent {
    bool on;
};
struct Visible {
    bool on;
};
struct Resizable {
    bool on;
};
struct Decorations {
    bool on;
};
struct ContentProtected {
    bool on;
};
struct CursorVisible {
    bool on;
};
struct ImeAllowed {
    bool on;
};
struct StartDrag {};
struct OuterPosition {
    Vec2 position;  // points
};
struct InnerSize {
    Vec2 size;  // points
};
struct MinInnerSize {
    Vec2 size;  // points; (0, 0) or a non-finite side removes the minimum
};
struct MaxInnerSize {
    Vec2 size;  // points; a non-finite side removes the maximum
};
struct ResizeIncrements {
    std::optional<Vec2> increments;
};
struct BeginResize {};
struct EnableButtons {
    bool close, minimize, maximize;
};
struct Minimized {
    bool on;
};
struct Maximized {
    bool on;
};
struct Fullscreen {
    bool on;
};
struct Level {
    WindowLevel level;
};
struct Icon {
    std::optional<IconData> icon;
};
struct ImeRect {
    Rect rect;  // points
};
struct ImePurpose {};
struct Focus {};
struct RequestUserAttention {
    UserAttention attention;
};
struct SetTheme {};
struct CursorPosition {
    Vec2 position;  // points
};
struct Grab {
    CursorGrab grab;
};
struct MousePassthrough {
    bool on;
};
struct Screenshot {};
struct RequestCut {};
struct RequestCopy {};
struct RequestPaste {};
}  // namespace viewport

using ViewportCommand =
    std::variant<viewport::Close, viewport::CancelClose, viewport::Title, viewport::Transparent, viewport::Visible,
                 viewport::Resizable, viewport::Decorations, viewport::ContentProtected, viewport::CursorVisible,
                 viewport::ImeAllowed, viewport::StartDrag, viewport::OuterPosition, viewport::InnerSize,
                 viewport::MinInnerSize, viewport::MaxInnerSize, viewport::ResizeIncrements, viewport::BeginResize,
                 viewport::EnableButtons, viewport::Minimized, viewport::Maximized, viewport::Fullscreen,
                 viewport::Level, viewport::Icon, viewport::ImeRect, viewport::ImePurpose, viewport::Focus,
                 viewport::RequestUserAttention, viewport::SetTheme, viewport::CursorPosition, viewport::Grab,
                 viewport::MousePassthrough, viewport::Screenshot, viewport::RequestCut, viewport::RequestCopy,
                 viewport::RequestPaste>;

// What viewport commands leave for the shell to do after the frame.
enum class ActionRequested : std::uint8_t { screenshot, cut, copy, paste };

// The commands of one frame. Only the main thread touches it; other threads use RepaintRequester.
class ViewportCommands {
public:
    using Clock = std::chrono::steady_clock;

    void send(ViewportCommand command) { commands_.push_back(std::move(command)); }
    void close() { send(viewport::Close{}); }
    // Closes the window through the normal exit path; the shell then returns `message` as its error.
    void close_with_error(std::string message) {
        exit_error_ = std::move(message);
        close();
    }
    void screenshot() { send(viewport::Screenshot{}); }
    void request_repaint() { repaint_now_ = true; }
    void request_repaint_after(std::chrono::duration<double> delay) {
        const auto at = Clock::now() + std::chrono::duration_cast<Clock::duration>(delay);
        if (!repaint_at_ || at < *repaint_at_) repaint_at_ = at;
    }

    const std::vector<ViewportCommand>& commands() const { return commands_; }
    bool repaint_now() const { return repaint_now_; }
    std::optional<Clock::time_point> repaint_at() const { return repaint_at_; }
    const std::optional<std::string>& exit_error() const { return exit_error_; }

private:
    std::vector<ViewportCommand> commands_;
    bool repaint_now_ = false;
    std::optional<Clock::time_point> repaint_at_;
    std::optional<std::string> exit_error_;
};

}  // namespace portlatch
