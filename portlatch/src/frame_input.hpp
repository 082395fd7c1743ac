// What the application reads of one frame's input: the window's events in order, exactly the batch that was
// applied to ImGui's io in this frame, with each key event keeping its own modifiers and clicks reported on the
// release. The application reads shortcuts and clicks here, never from ImGui's frame-end state.
#pragma once

#include <bitset>
#include <expected>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace portlatch {

struct Vec2 {
    float x = 0;
    float y = 0;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

// An RGBA8 image, rows top to bottom, straight alpha.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
    friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

namespace clipboard {

// Why no image could be read: the clipboard itself could not be reached (no display, an owner that stopped
// answering), or it holds no image that can be decoded.
struct ImageReadError {
    enum class Kind : std::uint8_t { unavailable, no_image };
    Kind kind = Kind::unavailable;
    std::string message;
};

using ImageReadResult = std::expected<RgbaImage, ImageReadError>;

}  // namespace clipboard

struct Rect {
    Vec2 min;
    Vec2 max;
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    bool contains(Vec2 point) const {  // edges count as inside
        return point.x >= min.x && point.x <= max.x && point.y >= min.y && point.y <= max.y;
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The SDL scancodes (USB usage ids) of the US-layout key of the same name, so that Key::T == SDL_SCANCODE_T and
// ImGui's io.KeysDown[512] is indexed by these values.
enum class Key : std::uint16_t {
    A = 4, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Num1 = 30, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9, Num0,
    Enter = 40, Escape = 41, Backspace = 42, Tab = 43, Space = 44,
    Minus = 45, Equals = 46, OpenBracket = 47, CloseBracket = 48, Backslash = 49,
    Semicolon = 51, Quote = 52, Backtick = 53, Comma = 54, Period = 55, Slash = 56,
    F1 = 58, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Insert = 73, Home = 74, PageUp = 75, Delete = 76, End = 77, PageDown = 78,
    ArrowRight = 79, ArrowLeft = 80, ArrowDown = 81, ArrowUp = 82,
    F13 = 104, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
    Cut = 123, Copy = 124, Paste = 125,
    BrowserBack = 270,
};

constexpr std::size_t kKeyIndexCount = 512;  // the size of ImGui 1.86's io.KeysDown

// Command is Ctrl on Linux: `command` and `ctrl` are set together and `mac_cmd` stays false.
struct Modifiers {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool mac_cmd = false;
    bool command = false;

    static Modifiers none() { return {}; }
    static Modifiers command_key() { return {.ctrl = true, .command = true}; }
    static Modifiers command_shift() { return {.ctrl = true, .shift = true, .command = true}; }

    bool any() const { return alt || ctrl || shift || mac_cmd || command; }
    // Same alt and shift, and Command-or-Ctrl held in both or in neither.
    bool matches(const Modifiers& pattern) const {
        return alt == pattern.alt && shift == pattern.shift &&
               (ctrl || command || mac_cmd) == (pattern.ctrl || pattern.command || pattern.mac_cmd);
    }
    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

enum class PointerButton : std::uint8_t { primary = 0, secondary = 1, middle = 2, extra1 = 3, extra2 = 4 };
constexpr std::size_t kPointerButtonCount = 5;

enum class WheelUnit : std::uint8_t { line, point };

enum class TouchPhase : std::uint8_t { start, move, end, cancel };

namespace event {

struct Key {
    portlatch::Key key;
    std::optional<portlatch::Key> physical_key;
    bool pressed = false;
    bool repeat = false;
    Modifiers modifiers;
};
struct Text {
    std::string text;
};
struct Copy {
    bool repeat = false;
};
struct Cut {
    bool repeat = false;
};
// Arrives once the clipboard has been read, which may be frames after the key press: the text, the image read
// with it (shared, so that copies of the event do not copy its pixels) and where the pointer was at the press.
struct Paste {
    std::string text;
    bool repeat = false;
    std::optional<Vec2> pointer;
    std::shared_ptr<const clipboard::ImageReadResult> image;
};
struct PointerMoved {
    Vec2 position;
};
struct PointerButton {
    Vec2 position;
    portlatch::PointerButton button;
    bool pressed = false;
    Modifiers modifiers;
};
struct PointerGone {};
struct MouseMoved {  // raw device delta, unscaled
    Vec2 delta;
};
struct Wheel {
    WheelUnit unit = WheelUnit::line;
    Vec2 delta;  // SDL's signs: y positive when the wheel turns away from the user, x positive to the right
    Modifiers modifiers;
};
// Pinch and rotation gestures: kept as kinds, though SDL2 on X11 has no source for them.
struct Zoom {
    float factor = 1;
};
struct Rotate {
    float radians = 0;
};
struct Touch {
    std::uint64_t device_id = 0;
    std::uint64_t id = 0;
    TouchPhase phase = TouchPhase::start;
    Vec2 position;
    std::optional<float> force;
};
struct ImeEnabled {};
struct ImePreedit {
    std::string text;
};
struct ImeCommit {
    std::string text;
};
struct ImeDisabled {};
struct WindowFocused {
    bool focused = false;
};
// The frame read back for a screenshot command: straight RGBA8, rows top to bottom.
struct Screenshot {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> rgba;
};

}  // namespace event

using Event = std::variant<event::Key, event::Text, event::Copy, event::Cut, event::Paste, event::PointerMoved,
                           event::PointerButton, event::PointerGone, event::MouseMoved, event::Wheel, event::Zoom,
                           event::Rotate, event::Touch,
                           event::ImeEnabled, event::ImePreedit, event::ImeCommit, event::ImeDisabled,
                           event::WindowFocused, event::Screenshot>;

struct HoveredFile {
    std::filesystem::path path;
    std::string mime;
};

// A dropped file has a path; a dropped text (one per line of a plain-text drop) has none and is its name.
struct DroppedFile {
    std::optional<std::filesystem::path> path;
    std::string name;
    std::string mime;
};

// A click is a press and release of one button without a drag past io.MouseDragThreshold; it is reported in the
// frame of the release. A double click is the second of two clicks whose presses were within
// io.MouseDoubleClickTime and io.MouseDoubleClickMaxDist of each other.
struct Click {
    PointerButton button;
    Vec2 position;
    bool double_click = false;
};

// The window's geometry and state as the application sees it this frame; rectangles are in points.
struct ViewportInfo {
    std::string title;
    float native_pixels_per_point = 1;
    std::optional<Vec2> monitor_size;
    std::optional<Rect> inner_rect;
    std::optional<Rect> outer_rect;
    std::optional<bool> minimized;
    std::optional<bool> maximized;
    bool fullscreen = false;
    bool focused = false;
    bool close_requested = false;
};

// Lines of a wheel count this many points in the canvas's zoom and pan.
constexpr float kPointsPerWheelLine = 40;
// A Ctrl+wheel amount of d points zooms by exp(d / this).
constexpr float kWheelZoomPointsPerE = 200;

struct FrameInput {
    std::vector<Event> events;
    std::vector<Click> clicks;                     // in release order
    std::vector<HoveredFile> hovered_files;
    std::vector<DroppedFile> dropped_files;
    Modifiers modifiers;                           // after the batch; prefer each event's own
    std::bitset<kKeyIndexCount> keys_down;         // indexed by Key values
    std::optional<Vec2> pointer_position;          // latest, none once the pointer left the window
    std::optional<Rect> screen_rect;               // none while the window is minimized
    double time = 0;                               // seconds since the adapter started
    float pixels_per_point = 1;
    int max_texture_side = 1;
    bool focused = false;
    ViewportInfo viewport;

    // A press of `key` (not an auto-repeat unless asked) whose own modifiers match `modifiers`.
    bool key_pressed(Key key, Modifiers modifiers, bool include_repeats = false) const;
    // A press of `key` with any modifiers, repeats excluded.
    bool key_pressed_any_modifiers(Key key) const;
    bool key_held(Key key) const { return keys_down.test(static_cast<std::size_t>(key)); }
    bool escape_pressed() const { return key_pressed_any_modifiers(Key::Escape); }

    // The latest pointer position, or, when the pointer left during this frame after an interaction, where it
    // interacted last.
    std::optional<Vec2> interaction_position() const;
    bool any_press() const;
    bool pressed(PointerButton button) const;
    bool released(PointerButton button) const;
    bool any_click() const { return !clicks.empty(); }
    bool clicked(PointerButton button) const;
    bool primary_clicked() const { return clicked(PointerButton::primary); }
    bool double_clicked(PointerButton button = PointerButton::primary) const;
    std::string typed_text() const;

    // The canvas's zoom factor (1 when none) and translation in points for this frame's wheel events.
    float zoom_delta() const;
    Vec2 translation_delta() const;

    // The screenshot delivered in this frame, if any.
    const event::Screenshot* screenshot() const;
};

// ImGui's io.MouseDragThreshold, io.MouseDoubleClickTime and io.MouseDoubleClickMaxDist, with their defaults.
struct ClickSettings {
    float drag_threshold = 6;
    double double_click_time = 0.30;
    float double_click_max_distance = 6;
};

// Turns presses and releases into clicks and double clicks; positions in points, times in seconds.
class ClickTracker {
public:
    using Settings = ClickSettings;

    explicit ClickTracker(Settings settings = {}) : settings_(settings) {}

    void set_settings(Settings settings) { settings_ = settings; }
    void press(PointerButton button, Vec2 position, double time);
    void move(Vec2 position);
    // The click that this release completes, if any.
    std::optional<Click> release(PointerButton button, Vec2 position);
    // Focus loss or a vanished pointer: presses in progress no longer make clicks.
    void cancel();

private:
    struct ButtonState {
        bool down = false;
        bool dragged = false;
        Vec2 press_position;
        double press_time = 0;
        bool second_press = false;  // this press follows a click closely enough to double it
        std::optional<double> last_click_press_time;
        Vec2 last_click_press_position;
    };
    Settings settings_;
    ButtonState buttons_[kPointerButtonCount];
};

}  // namespace portlatch
