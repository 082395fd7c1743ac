// Window events become ImGui's input and the application's FrameInput; the frame's platform output goes back to
// the window and the clipboard. One State per window, main thread only.
//
// ImGui 1.86 polls io.KeysDown and io.MouseDown once per frame and has no input queue, so a press and release
// applied in one frame are lost to it. Events therefore wait in a queue, and each frame applies them in order
// only until one would change a key, button or modifier already changed in that frame (or move the pointer after
// a button change); the rest stays queued for the next frame, which the shell runs at once.
#pragma once

#include <bitset>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "portlatch/src/clipboard.hpp"
#include "portlatch/src/frame_input.hpp"
#include "portlatch/src/output.hpp"
#include "portlatch/src/window.hpp"

union SDL_Event;
struct ImGuiContext;

namespace portlatch {

struct EventResponse {
    bool consumed = false;  // ImGui wanted the input
    bool repaint = false;   // a new frame is wanted
};

class State {
public:
    State(ImGuiContext* context, std::shared_ptr<clipboard::Clipboard> clipboard, int max_texture_side);
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Translates one SDL event into queued input. Window close and quit are the shell's business.
    EventResponse on_event(const SDL_Event& event, const Window& window);

    // Sources SDL2 does not deliver on X11: file hovering (for the X11 drag layer) and point-unit wheels.
    void on_hovered_file(HoveredFile file);
    void on_hovered_files_cancelled();
    void on_dropped_file(const std::filesystem::path& path);
    void on_drag_moved(Vec2 physical_position, const Window& window);  // the pointer moves with a drag
    void on_wheel(WheelUnit unit, Vec2 delta, const Window& window);  // a point delta comes in physical pixels

    // True while queued input waits for a frame.
    bool has_pending_input() const { return !pending_.empty(); }

    // Called on the reading thread when a clipboard read finishes, to wake the event loop.
    void set_clipboard_wake(std::function<void()> wake) { clipboard_wake_ = std::move(wake); }
    // Queues the paste event of a finished clipboard read; true when it did.
    bool collect_clipboard_read();

    // Applies the next batch to ImGui's io and returns it as the frame's input; call before ImGui::NewFrame.
    // `time` is in seconds since the shell started.
    FrameInput begin_frame(const Window& window, double time);

    // The current frame's output; ImGui's clipboard writes are appended as they happen.
    PlatformOutput& output() { return output_; }

    // After ImGui::Render: clipboard writes, links, the cursor and the IME area.
    void handle_platform_output(Window& window);

    // A cut, copy or paste that a viewport command asked for: it arrives as that event in the next frame.
    void on_requested_action(ActionRequested action);

    // A screenshot read back after this frame's rendering; it arrives in the next frame's input.
    void deliver_screenshot(event::Screenshot screenshot);

    // The clipboard's text, for paste requests that come as viewport commands.
    std::optional<std::string> clipboard_text() { return clipboard_->get(); }
    clipboard::Clipboard& clipboard() { return *clipboard_; }

    // The viewport information of the latest frame; viewport commands update it.
    ViewportInfo& viewport_info() { return viewport_; }

    // For ImGui's GetClipboardTextFn: the text stays valid until the next call.
    const char* read_clipboard_for_imgui();

private:
    struct KeyModState {
        Modifiers modifiers;
        bool super = false;
        friend bool operator==(const KeyModState&, const KeyModState&) = default;
    };

    // One queued piece of input: the events it adds to FrameInput and what it changes in ImGui's io.
    struct Pending {
        std::vector<Event> events;
        std::optional<int> key_index;
        bool key_down = false;
        std::optional<KeyModState> key_mods;
        std::optional<PointerButton> button;
        bool button_down = false;
        // Seconds, when the event arrived: a double click is timed by the user's presses, not by the frames.
        double button_time = 0;
        std::optional<Vec2> pointer;  // a pointer position to apply
        bool pointer_gone = false;
        Vec2 wheel;
        std::string characters;
        std::optional<bool> focus;
        std::optional<DroppedFile> dropped;
    };

    // A paste waiting for its clipboard read: the press's repeat flag and the pointer when it was pressed.
    struct PasteInFlight {
        bool repeat = false;
        std::optional<Vec2> pointer;
    };

    void start_paste(bool repeat);
    std::optional<Vec2> latest_pointer() const;
    void on_key(const SDL_Event& event);
    void on_text(const std::string& text);
    void on_text_editing(const std::string& text);
    void on_mouse_motion(const SDL_Event& event, const Window& window);
    void on_mouse_button(const SDL_Event& event, const Window& window);
    void on_finger(const SDL_Event& event, const Window& window);
    void on_drop(const SDL_Event& event);
    void on_window_event(const SDL_Event& event, const Window& window);
    void on_focus(bool focused);
    Vec2 to_points(float x, float y, const Window& window) const;
    void apply(Pending& pending, FrameInput& input);

    ImGuiContext* context_;
    std::shared_ptr<clipboard::Clipboard> clipboard_;
    int max_texture_side_;

    std::deque<Pending> pending_;
    KeyModState translation_mods_;  // as of the newest translated event
    std::optional<std::uint64_t> pointer_finger_;  // the finger that drives the pointer
    std::optional<PasteInFlight> paste_;
    // A press while a read was under way: it gets a read of its own once that one is done, since the clipboard
    // may have changed meanwhile. Further presses before then join it.
    std::optional<PasteInFlight> queued_paste_;
    std::function<void()> clipboard_wake_;
    std::bitset<kKeyIndexCount> clipboard_shortcut_keys_;  // pressed as cut, copy or paste, not yet released
    bool ime_enabled_ = false;

    // What has been applied to io.
    KeyModState io_mods_;
    std::optional<Vec2> applied_pointer_;
    std::vector<HoveredFile> hovered_files_;
    ClickTracker clicks_;
    std::optional<double> last_frame_time_;
    std::optional<event::Screenshot> screenshot_;
    bool frame_had_events_ = false;
    ViewportInfo viewport_;
    bool viewport_initialised_ = false;

    PlatformOutput output_;
    std::string clipboard_buffer_;  // keeps the text ImGui reads through GetClipboardTextFn alive

    bool ime_allowed_ = false;
    std::optional<IntRect> ime_rect_;
    std::optional<CursorIcon> current_cursor_;
};

// The logical and physical keys of an SDL key event (logical from the layout's key code, physical from the
// scancode), none when the key has no counterpart.
std::optional<Key> logical_key(int sdl_keycode);
std::optional<Key> physical_key(int sdl_scancode);

// True when text may be typed: no control or private-use characters, and not empty.
bool is_typed_text(const std::string& text);

}  // namespace portlatch
