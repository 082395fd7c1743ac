// Translation of SDL events into queued input, the per-frame trickle into ImGui's io, and the platform output.
#include "portlatch/src/state.hpp"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>

namespace portlatch {

namespace {

// Reads one UTF-8 sequence; SDL hands over valid UTF-8, so anything else just ends the text.
std::size_t decode_utf8(const std::string& text, std::size_t at, char32_t& out) {
    // The cast matters where plain char is signed: a byte such as 0xC3 would otherwise be negative
    // and the shifts below would misread it.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // The count of leading one bits gives the length: 0xC3 >> 5 is 0x6, so two bytes. A stray
    // continuation byte (0x80 to 0xBF) matches no pattern and gets 0.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // Checked before any continuation byte is read, so a sequence cut off at the end of the text
    // is refused rather than read past it.
    if (length == 0 || at + length > text.size()) return 0;
    // The mask drops the length bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For 0xC3 0xA9 the lead leaves 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // Written on success alone, so a caller must look at the returned length before using the
    // character.
    out = value;
    return length;
}

// The three private use areas of Unicode. The upper two stop at FFFD because the last two code
// points of each plane are noncharacters, not private use.
bool is_private_use(char32_t c) {
    return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
}

// SDL stamps each event in milliseconds when it takes it from the window system.
double seconds(Uint32 timestamp) { return static_cast<double>(timestamp) / 1000.0; }

// A button without a counterpart gives nullopt, and on_mouse_button then drops the whole event.
std::optional<PointerButton> pointer_button(Uint8 sdl_button) {
    switch (sdl_button) {
        case SDL_BUTTON_LEFT: return PointerButton::primary;
        case SDL_BUTTON_RIGHT: return PointerButton::secondary;
        case SDL_BUTTON_MIDDLE: return PointerButton::middle;
        case SDL_BUTTON_X1: return PointerButton::extra1;
        case SDL_BUTTON_X2: return PointerButton::extra2;
        default: return std::nullopt;
    }
}

// Removes a carriage return only when a line feed follows, so "a\r\nb\rc" becomes "a\nb\rc". A
// lone one, also at the very end, stays.
std::string without_carriage_return_pairs(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i]);
    }
    return out;
}

// The fallback when the application set no icon of its own in the frame's output. Shapes not
// listed, the plain arrow among them, become the default arrow.
CursorIcon imgui_cursor_icon(ImGuiMouseCursor cursor) {
    switch (cursor) {
        case ImGuiMouseCursor_None: return CursorIcon::none;
        case ImGuiMouseCursor_TextInput: return CursorIcon::text;
        case ImGuiMouseCursor_ResizeAll: return CursorIcon::move;
        case ImGuiMouseCursor_ResizeNS: return CursorIcon::resize_vertical;
        case ImGuiMouseCursor_ResizeEW: return CursorIcon::resize_horizontal;
        case ImGuiMouseCursor_ResizeNESW: return CursorIcon::resize_ne_sw;
        case ImGuiMouseCursor_ResizeNWSE: return CursorIcon::resize_nw_se;
        case ImGuiMouseCursor_Hand: return CursorIcon::pointing_hand;
        case ImGuiMouseCursor_NotAllowed: return CursorIcon::not_allowed;
        default: return CursorIcon::default_arrow;
    }
}

// Declared here because the State constructor installs both; they are defined near the end of the
// file, where they call back into State.
const char* get_clipboard_text(void* user_data);
void set_clipboard_text(void* user_data, const char* text);

}  // namespace

// The ranges are mapped by offset, so the Key enumerators must be consecutive in the same order as
// SDL's keycodes: SDLK_c is 2 past SDLK_a and gives Key::A + 2. Inserting an enumerator inside a
// range would shift every key after it.
std::optional<Key> logical_key(int keycode) {
    if (keycode >= SDLK_a && keycode <= SDLK_z) return static_cast<Key>(static_cast<int>(Key::A) + keycode - SDLK_a);
    if (keycode >= SDLK_1 && keycode <= SDLK_9) {
        return static_cast<Key>(static_cast<int>(Key::Num1) + keycode - SDLK_1);
    }
    if (keycode >= SDLK_F1 && keycode <= SDLK_F12) {
        return static_cast<Key>(static_cast<int>(Key::F1) + keycode - SDLK_F1);
    }
    // F13 to F24 need a range of their own because SDL's codes for them do not follow directly on
    // F12.
    if (keycode >= SDLK_F13 && keycode <= SDLK_F24) {
        return static_cast<Key>(static_cast<int>(Key::F13) + keycode - SDLK_F13);
    }
    switch (keycode) {
        // Zero stands outside the digit range: its keycode lies before that of 1, while in SDL's
        // scancode order, which Key follows, it comes after 9.
        case SDLK_0: return Key::Num0;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return Key::Enter;
        case SDLK_TAB: return Key::Tab;
        case SDLK_SPACE: return Key::Space;
        case SDLK_LEFT: return Key::ArrowLeft;
        case SDLK_RIGHT: return Key::ArrowRight;
        case SDLK_UP: return Key::ArrowUp;
        case SDLK_DOWN: return Key::ArrowDown;
        case SDLK_HOME: return Key::Home;
        case SDLK_END: return Key::End;
        case SDLK_PAGEUP: return Key::PageUp;
        case SDLK_PAGEDOWN: return Key::PageDown;
        case SDLK_BACKSPACE: return Key::Backspace;
        case SDLK_DELETE: return Key::Delete;
        case SDLK_INSERT: return Key::Insert;
        case SDLK_ESCAPE: return Key::Escape;
        case SDLK_CUT: return Key::Cut;
        case SDLK_COPY: return Key::Copy;
        case SDLK_PASTE: return Key::Paste;
        case SDLK_AC_BACK: return Key::BrowserBack;
        // Character keys, by the text they type on the active layout.
        case SDLK_MINUS: return Key::Minus;
        case SDLK_EQUALS: return Key::Equals;
        case SDLK_LEFTBRACKET: return Key::OpenBracket;
        case SDLK_RIGHTBRACKET: return Key::CloseBracket;
        case SDLK_BACKSLASH: return Key::Backslash;
        case SDLK_SEMICOLON: return Key::Semicolon;
        case SDLK_QUOTE: return Key::Quote;
        case SDLK_BACKQUOTE: return Key::Backtick;
        case SDLK_COMMA: return Key::Comma;
        case SDLK_PERIOD: return Key::Period;
        case SDLK_SLASH: return Key::Slash;
        default: return std::nullopt;
    }
}

// Key values equal SDL scancodes in these ranges, which is what makes the plain cast valid. The
// gaps between the ranges leave out scancodes that must not be cast, so a new Key outside them
// needs its range added here.
std::optional<Key> physical_key(int scancode) {
    const bool named = (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_BACKSLASH) ||
                       (scancode >= SDL_SCANCODE_SEMICOLON && scancode <= SDL_SCANCODE_F12) ||
                       (scancode >= SDL_SCANCODE_INSERT && scancode <= SDL_SCANCODE_UP) ||
                       (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) ||
                       (scancode >= SDL_SCANCODE_CUT && scancode <= SDL_SCANCODE_PASTE) ||
                       scancode == SDL_SCANCODE_AC_BACK;
    if (named) return static_cast<Key>(scancode);
    // Keypad Enter is folded into Enter by hand, to agree with logical_key, which does the same
    // for its keycode.
    if (scancode == SDL_SCANCODE_KP_ENTER) return Key::Enter;
    return std::nullopt;
}

// One refused character refuses the whole string: "ab\n" is not typed text, although "ab" is.
// Control characters, DEL, private use characters and malformed UTF-8 are refused, and so is empty
// text.
bool is_typed_text(const std::string& text) {
    if (text.empty()) return false;
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = 0;
        const std::size_t length = decode_utf8(text, at, c);
        // A length of 0 has to end the loop here, since adding it to the position would never
        // advance.
        if (length == 0) return false;
        if (c < 0x20 || c == 0x7F || is_private_use(c)) return false;
        at += length;
    }
    return true;
}

// Hooks this object into the ImGui context. The context keeps a raw pointer to it from here on, so
// the object must stay at its address and the context must outlive it.
State::State(ImGuiContext* context, std::shared_ptr<clipboard::Clipboard> clipboard, int max_texture_side)
    : context_(context), clipboard_(std::move(clipboard)), max_texture_side_(std::max(max_texture_side, 1)) {
    // The members are checked, not the parameters: the clipboard parameter has already been moved
    // from at this point.
    assert(context_ && "State needs an ImGui context");
    assert(clipboard_ && "State needs a clipboard");
    // Taken from the stored context rather than ImGui::GetIO(), so it does not depend on which
    // context is current.
    ImGuiIO& io = context_->IO;
    io.SetClipboardTextFn = set_clipboard_text;
    io.GetClipboardTextFn = get_clipboard_text;
    io.ClipboardUserData = this;
    // Tells ImGui that its requested cursor shape is honoured; handle_platform_output does that.
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    io.BackendPlatformName = "portlatch";
    // ImGui's legacy keys, indexed by Key values, so text fields and navigation find them in io.KeysDown.
    io.KeyMap[ImGuiKey_Tab] = static_cast<int>(Key::Tab);
    io.KeyMap[ImGuiKey_LeftArrow] = static_cast<int>(Key::ArrowLeft);
    io.KeyMap[ImGuiKey_RightArrow] = static_cast<int>(Key::ArrowRight);
    io.KeyMap[ImGuiKey_UpArrow] = static_cast<int>(Key::ArrowUp);
    io.KeyMap[ImGuiKey_DownArrow] = static_cast<int>(Key::ArrowDown);
    io.KeyMap[ImGuiKey_PageUp] = static_cast<int>(Key::PageUp);
    io.KeyMap[ImGuiKey_PageDown] = static_cast<int>(Key::PageDown);
    io.KeyMap[ImGuiKey_Home] = static_cast<int>(Key::Home);
    io.KeyMap[ImGuiKey_End] = static_cast<int>(Key::End);
    io.KeyMap[ImGuiKey_Insert] = static_cast<int>(Key::Insert);
    io.KeyMap[ImGuiKey_Delete] = static_cast<int>(Key::Delete);
    io.KeyMap[ImGuiKey_Backspace] = static_cast<int>(Key::Backspace);
    io.KeyMap[ImGuiKey_Space] = static_cast<int>(Key::Space);
    io.KeyMap[ImGuiKey_Enter] = static_cast<int>(Key::Enter);
    io.KeyMap[ImGuiKey_Escape] = static_cast<int>(Key::Escape);
    io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
    io.KeyMap[ImGuiKey_A] = static_cast<int>(Key::A);
    io.KeyMap[ImGuiKey_C] = static_cast<int>(Key::C);
    io.KeyMap[ImGuiKey_V] = static_cast<int>(Key::V);
    io.KeyMap[ImGuiKey_X] = static_cast<int>(Key::X);
    io.KeyMap[ImGuiKey_Y] = static_cast<int>(Key::Y);
    io.KeyMap[ImGuiKey_Z] = static_cast<int>(Key::Z);
}

// Detaches the clipboard callbacks only if they still point at this object, so a State created
// later on the same context keeps its own.
State::~State() {
    ImGuiIO& io = context_->IO;
    if (io.ClipboardUserData == this) {
        io.SetClipboardTextFn = nullptr;
        io.GetClipboardTextFn = nullptr;
        io.ClipboardUserData = nullptr;
    }
}

// Goes from window units to pixels and from there to points. With a window 800 wide, a drawable
// 1600 wide and 2 pixels per point, x = 100 becomes 200 pixels and then 100 points. The ratio
// comes from the widths and serves both axes; a zero width falls back to 1 instead of dividing by
// zero.
Vec2 State::to_points(float x, float y, const Window& window) const {
    const IntSize size = window.size();
    const IntSize drawable = window.drawable_size();
    const float ratio = size.width > 0 && drawable.width > 0
                            ? static_cast<float>(drawable.width) / static_cast<float>(size.width)
                            : 1.0f;
    const float ppp = pixels_per_point(window);
    return {x * ratio / ppp, y * ratio / ppp};
}

// Translates one event and queues the result; ImGui's io is only read here and changes later, in
// begin_frame. The consumed flag rests on the capture wishes ImGui computed in its last frame, so
// it can lag behind the events queued since.
EventResponse State::on_event(const SDL_Event& event, const Window& window) {
    const ImGuiIO& io = context_->IO;
    EventResponse response{.consumed = false, .repaint = true};
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // Tab counts as consumed even when ImGui does not want the keyboard.
            response.consumed = io.WantCaptureKeyboard || event.key.keysym.sym == SDLK_TAB;
            on_key(event);
            break;
        case SDL_TEXTINPUT:
            response.consumed = io.WantCaptureKeyboard;
            on_text(event.text.text);
            break;
        case SDL_TEXTEDITING:
            response.consumed = io.WantCaptureKeyboard;
            on_text_editing(event.edit.text);
            break;
        case SDL_MOUSEMOTION:
            // Mouse events that SDL makes out of touches are skipped, because on_finger produces
            // the pointer events for a touch itself and each tap would otherwise press twice.
            if (event.motion.which == SDL_TOUCH_MOUSEID) break;
            response.consumed = io.WantCaptureMouse;
            on_mouse_motion(event, window);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (event.button.which == SDL_TOUCH_MOUSEID) break;
            response.consumed = io.WantCaptureMouse;
            on_mouse_button(event, window);
            break;
        case SDL_MOUSEWHEEL: {
            response.consumed = io.WantCaptureMouse;
            Vec2 delta{event.wheel.preciseX, event.wheel.preciseY};
            // With a flipped direction SDL reports the opposite sign, so both axes are turned back
            // to give one convention.
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) delta = {-delta.x, -delta.y};
            on_wheel(WheelUnit::line, delta, window);  // X11 reports whole lines: one notch is 1.0
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION:
            response.consumed = io.WantCaptureMouse;
            on_finger(event, window);
            break;
        case SDL_DROPFILE:
        case SDL_DROPTEXT:
            // The event loop frees event.drop.file as soon as on_event returns, so nothing queued
            // may hold on to that pointer.
            on_drop(event);
            break;
        case SDL_WINDOWEVENT:
            on_window_event(event, window);
            break;
        default:
            // Event types not handled above cause no frame, except the start and end of a drop.
            response.repaint = event.type == SDL_DROPBEGIN || event.type == SDL_DROPCOMPLETE;
            break;
    }
    return response;
}

// Turns SDL's composition text into an enabled, preedit, disabled sequence. The texts "n", "ni"
// and "" give enabled with preedit "n", then preedit "ni", then an empty preedit with disabled.
// ime_enabled_ also tells on_text whether the next text is a commit.
void State::on_text_editing(const std::string& text) {
    Pending pending;
    if (!text.empty()) {
        if (!ime_enabled_) pending.events.emplace_back(event::ImeEnabled{});
        pending.events.emplace_back(event::ImePreedit{text});
        ime_enabled_ = true;
    } else {
        pending.events.emplace_back(event::ImePreedit{""});
        pending.events.emplace_back(event::ImeDisabled{});
        ime_enabled_ = false;
    }
    pending_.push_back(std::move(pending));
}

void State::on_mouse_motion(const SDL_Event& event, const Window& window) {
    // The position is converted to points, while the relative motion below is passed on in SDL's
    // units as it came.
    const Vec2 position = to_points(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y), window);
    Pending pending;
    pending.events.emplace_back(event::PointerMoved{position});
    pending.events.emplace_back(
        event::MouseMoved{{static_cast<float>(event.motion.xrel), static_cast<float>(event.motion.yrel)}});
    // The event list is for the application; this field is what apply writes into ImGui's io. Both
    // have to be filled, or the two would disagree about the pointer.
    pending.pointer = position;
    pending_.push_back(std::move(pending));
}

void State::on_mouse_button(const SDL_Event& event, const Window& window) {
    const auto button = pointer_button(event.button.button);
    // Nothing is queued for an unknown button, not even its position.
    if (!button) return;
    const Vec2 position = to_points(static_cast<float>(event.button.x), static_cast<float>(event.button.y), window);
    const bool pressed = event.type == SDL_MOUSEBUTTONDOWN;
    Pending pending;
    pending.events.emplace_back(event::PointerButton{position, *button, pressed, translation_mods_.modifiers});
    pending.pointer = position;
    pending.button = button;
    pending.button_down = pressed;
    // The time of the event, not of the frame that applies it: a press held back to a later frame
    // still counts as made when it happened, which keeps double-click timing right.
    pending.button_time = seconds(event.button.timestamp);
    pending_.push_back(std::move(pending));
}

// Each finger event yields a Touch event, and the finger that drives the pointer also yields
// mouse-like events.
void State::on_finger(const SDL_Event& event, const Window& window) {
    const auto phase = event.type == SDL_FINGERDOWN ? TouchPhase::start
                       : event.type == SDL_FINGERUP ? TouchPhase::end
                                                    : TouchPhase::move;
    // SDL gives finger positions as fractions of the window, so 0.5 in a window 800 wide is 400
    // before the conversion to points.
    const IntSize size = window.size();
    const Vec2 position = to_points(event.tfinger.x * static_cast<float>(size.width),
                                    event.tfinger.y * static_cast<float>(size.height), window);
    const auto finger = static_cast<std::uint64_t>(event.tfinger.fingerId);
    Pending pending;
    pending.events.emplace_back(event::Touch{static_cast<std::uint64_t>(event.tfinger.touchId), finger, phase,
                                             position, event.tfinger.pressure});
    // One finger drives the pointer; others only add touch events.
    if (!pointer_finger_ || *pointer_finger_ == finger) {
        if (phase == TouchPhase::start) {
            // The first finger down claims the pointer until it lifts; a second finger's start
            // then fails the test above and leaves the pointer alone.
            pointer_finger_ = finger;
            // The move comes before the press because a touch has no hovering before it: the
            // pointer must be at the finger when the button goes down.
            pending.events.emplace_back(event::PointerMoved{position});
            pending.events.emplace_back(
                event::PointerButton{position, PointerButton::primary, true, translation_mods_.modifiers});
            pending.pointer = position;
            pending.button = PointerButton::primary;
            pending.button_down = true;
            pending.button_time = seconds(event.tfinger.timestamp);
        } else if (phase == TouchPhase::move) {
            pending.events.emplace_back(event::PointerMoved{position});
            pending.pointer = position;
        } else {
            // Frees the claim, so the next finger to touch down can take the pointer.
            pointer_finger_.reset();
            pending.events.emplace_back(
                event::PointerButton{position, PointerButton::primary, false, translation_mods_.modifiers});
            pending.events.emplace_back(event::PointerGone{});
            // Release and departure travel in one entry. apply handles the button before it clears
            // the pointer, so the release still finds the last position.
            pending.button = PointerButton::primary;
            pending.button_down = false;
            pending.pointer_gone = true;
        }
    }
    pending_.push_back(std::move(pending));
}

// A dropped file goes on as a path and dropped text as the second field, with no path. Without a
// payload nothing is queued.
void State::on_drop(const SDL_Event& event) {
    if (event.drop.file == nullptr) return;
    if (event.type == SDL_DROPFILE) {
        on_dropped_file(std::filesystem::path(event.drop.file));
        return;
    }
    Pending pending;
    pending.dropped = DroppedFile{std::nullopt, event.drop.file, ""};
    pending_.push_back(std::move(pending));
}

// Only pointer leave and focus changes are translated; other window events add no input, though
// on_event still asks for a frame so that size and state are read anew.
void State::on_window_event(const SDL_Event& event, const Window& window) {
    switch (event.window.event) {
        case SDL_WINDOWEVENT_LEAVE: {
            Pending pending;
            pending.events.emplace_back(event::PointerGone{});
            // Clears ImGui's mouse position when applied, so nothing stays hovered after the
            // pointer has left.
            pending.pointer_gone = true;
            pending_.push_back(std::move(pending));
            break;
        }
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // The window's own state, not the event's: events may be stale by the time they are read.
            on_focus(event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED && window.focused());
            break;
        default: break;
    }
}

// Keeps both copies of the modifiers right across a focus change: translation_mods_ changes at
// once, io_mods_ when the entry is applied.
void State::on_focus(bool focused) {
    Pending pending;
    pending.events.emplace_back(event::WindowFocused{focused});
    pending.focus = focused;
    if (focused) {
        // SDL2 has no modifiers event: what is held at focus gain is read from SDL itself.
        const SDL_Keymod mod = SDL_GetModState();
        KeyModState mods;
        mods.modifiers.alt = (mod & KMOD_ALT) != 0;
        mods.modifiers.ctrl = (mod & KMOD_CTRL) != 0;
        mods.modifiers.shift = (mod & KMOD_SHIFT) != 0;
        mods.modifiers.command = mods.modifiers.ctrl;
        mods.super = (mod & KMOD_GUI) != 0;
        // translation_mods_ stands for the newest event and labels the clicks, wheel steps and
        // text translated after it. io_mods_ is what ImGui has been told so far, and may be
        // several queued entries behind.
        translation_mods_ = mods;
        pending.key_mods = mods;
    } else {
        // No key_mods are queued here, because apply clears io_mods_ itself when it meets a focus
        // loss.
        translation_mods_ = {};
    }
    pending_.push_back(std::move(pending));
}

// Queues one entry per key event: always the modifiers, the io key state if the key is known, and
// either a clipboard event or a key event for the application.
void State::on_key(const SDL_Event& event) {
    const SDL_Keysym& keysym = event.key.keysym;
    const bool pressed = event.type == SDL_KEYDOWN;
    const bool repeat = event.key.repeat != 0;

    KeyModState mods;
    mods.modifiers.alt = (keysym.mod & KMOD_ALT) != 0;
    mods.modifiers.ctrl = (keysym.mod & KMOD_CTRL) != 0;
    mods.modifiers.shift = (keysym.mod & KMOD_SHIFT) != 0;
    mods.modifiers.command = mods.modifiers.ctrl;  // Command is Ctrl on Linux
    mods.super = (keysym.mod & KMOD_GUI) != 0;
    // Stored straight away because the text a key types arrives as a separate event after it, and
    // on_text judges that text by these modifiers.
    translation_mods_ = mods;

    const auto logical = logical_key(keysym.sym);
    const auto physical = physical_key(keysym.scancode);
    // The layout's meaning wins and the position is the fallback. On a Cyrillic layout the key at
    // C types a letter logical_key does not know, so the physical key still makes Ctrl+C work.
    const auto key = logical ? logical : physical;

    Pending pending;
    pending.key_mods = mods;
    // A key without a Key value, such as Shift alone, still queues its modifiers; without that,
    // ImGui would miss them until another key was pressed.
    if (key) {
        const auto index = static_cast<std::size_t>(*key);
        // Set for clipboard shortcuts as well, so io.KeysDown follows the real key and ImGui's own
        // text fields can react to it.
        pending.key_index = static_cast<int>(*key);
        pending.key_down = pressed;
        const bool command = mods.modifiers.command;
        if (pressed && (*key == Key::Cut || (*key == Key::X && command))) {
            pending.events.emplace_back(event::Cut{repeat});
            // Remembered per key because Ctrl may be let go first: after Ctrl+X, the release of X
            // comes without Ctrl and could not be recognised as part of the shortcut.
            clipboard_shortcut_keys_.set(index);
        } else if (pressed && (*key == Key::Copy || (*key == Key::C && command))) {
            pending.events.emplace_back(event::Copy{repeat});
            clipboard_shortcut_keys_.set(index);
        } else if (pressed && (*key == Key::Paste || (*key == Key::V && command))) {
            // Always a paste event, even with no text: an image-only clipboard still reaches the image paste. It
            // follows once the clipboard has been read.
            start_paste(repeat);
            clipboard_shortcut_keys_.set(index);
        } else if (!pressed && clipboard_shortcut_keys_.test(index)) {
            // The shortcut gave only its clipboard event; its release is not a key event of its own either.
            clipboard_shortcut_keys_.reset(index);
        } else {
            pending.events.emplace_back(event::Key{*key, physical, pressed, repeat, mods.modifiers});
        }
    }
    pending_.push_back(std::move(pending));
    collect_clipboard_read();  // a read that finished at once keeps its place right after the key
}

// At most one clipboard read runs and one more paste waits. Three pastes asked for before the
// first read is done give two Paste events; the third is dropped.
void State::start_paste(bool repeat) {
    if (paste_) {
        if (!queued_paste_) queued_paste_ = PasteInFlight{repeat, latest_pointer()};
        return;
    }
    // The pointer is captured at the request, since the read may finish after it has moved and the
    // paste belongs where it was asked for.
    paste_ = PasteInFlight{repeat, latest_pointer()};
    // The wake callback lets the reader rouse a sleeping event loop, whose next pass calls
    // collect_clipboard_read.
    clipboard_->start_read(clipboard_wake_);
}

// Searches the queue from the newest entry back, because the pointer already applied to ImGui may
// be older than moves still waiting. A departure found first means there is no pointer.
std::optional<Vec2> State::latest_pointer() const {
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
        if (it->pointer_gone) return std::nullopt;
        if (it->pointer) return it->pointer;
    }
    return applied_pointer_;
}

// Turns a finished read into a Paste event and returns true, on which the loop schedules a frame.
// It returns false when no paste is running or its read is not done, so it can be called on every
// pass.
bool State::collect_clipboard_read() {
    if (!paste_) return false;
    auto contents = clipboard_->take_read();
    if (!contents) return false;
    Pending pending;
    // Contents without text still give an event, with an empty string, and the image result goes
    // along in either case.
    pending.events.emplace_back(event::Paste{without_carriage_return_pairs(contents->text.value_or("")),
                                             paste_->repeat, paste_->pointer,
                                             std::make_shared<const clipboard::ImageReadResult>(
                                                 std::move(contents->image))});
    pending_.push_back(std::move(pending));
    paste_.reset();
    // The exchange empties the waiting slot before the next read starts, so another paste can
    // queue up behind it.
    if (auto queued = std::exchange(queued_paste_, std::nullopt)) {
        paste_ = queued;
        clipboard_->start_read(clipboard_wake_);
    }
    return true;
}

// Text that arrives during a composition is its commit: it ends the composition and skips the
// checks for shortcuts and typed text made in the other branch.
void State::on_text(const std::string& text) {
    Pending pending;
    if (ime_enabled_) {
        pending.events.emplace_back(event::ImeCommit{text});
        pending.events.emplace_back(event::ImeDisabled{});
        pending.characters = text;
        ime_enabled_ = false;
    } else {
        const Modifiers& m = translation_mods_.modifiers;
        // Measured: Super+a arrives as the text "a"; like Ctrl, Super means a shortcut, not typing.
        const bool shortcut = m.ctrl || m.command || m.mac_cmd || translation_mods_.super;
        if (shortcut || !is_typed_text(text)) return;
        pending.events.emplace_back(event::Text{text});
        // The Text event is for the application and the characters are for ImGui; a refused text
        // reaches neither.
        pending.characters = text;
    }
    pending_.push_back(std::move(pending));
}

// Hovered files are current state, not queued input: they change at once and appear in every frame
// until the hover is cancelled or a drop is applied.
void State::on_hovered_file(HoveredFile file) { hovered_files_.push_back(std::move(file)); }

void State::on_hovered_files_cancelled() { hovered_files_.clear(); }

void State::on_dropped_file(const std::filesystem::path& path) {
    Pending pending;
    pending.dropped = DroppedFile{path, "", ""};
    pending_.push_back(std::move(pending));
}

void State::on_drag_moved(Vec2 physical_position, const Window& window) {
    const Vec2 position = to_points(physical_position.x, physical_position.y, window);
    Pending pending;
    // No MouseMoved event accompanies this one, since a drag reports a position but no relative
    // motion.
    pending.events.emplace_back(event::PointerMoved{position});
    pending.pointer = position;
    pending_.push_back(std::move(pending));
}

// Point deltas are divided by the scale, so 100 at 2 pixels per point becomes 50 points. The event
// keeps that value, while ImGui gets it divided further into lines, the unit it expects.
void State::on_wheel(WheelUnit unit, Vec2 delta, const Window& window) {
    Pending pending;
    if (unit == WheelUnit::point) {
        const float ppp = pixels_per_point(window);
        delta = {delta.x / ppp, delta.y / ppp};
        pending.wheel = {delta.x / kPointsPerWheelLine, delta.y / kPointsPerWheelLine};
    } else {
        pending.wheel = delta;
    }
    pending.events.emplace_back(event::Wheel{unit, delta, translation_mods_.modifiers});
    pending_.push_back(std::move(pending));
}

// Queues the clipboard events a command asks for as if a shortcut had been pressed, but without
// touching any key state.
void State::on_requested_action(ActionRequested action) {
    Pending pending;
    switch (action) {
        case ActionRequested::cut: pending.events.emplace_back(event::Cut{}); break;
        case ActionRequested::copy: pending.events.emplace_back(event::Copy{}); break;
        case ActionRequested::paste:
            start_paste(false);
            // Tried immediately, as on_key does, so a read that is already done need not wait for
            // another pass of the loop.
            collect_clipboard_read();
            return;
        // The picture comes through deliver_screenshot instead, since the event loop has to read
        // it from the GL back buffer.
        case ActionRequested::screenshot: return;
    }
    pending_.push_back(std::move(pending));
}

// Holds one picture; a second one delivered before the next frame replaces it.
void State::deliver_screenshot(event::Screenshot screenshot) { screenshot_ = std::move(screenshot); }

// Writes one queued entry into ImGui's io and the frame's input. The order inside matters:
// position before button, so a press lands where it happened, and button before departure, so a
// lifted finger still releases at its last place.
void State::apply(Pending& pending, FrameInput& input) {
    ImGuiIO& io = context_->IO;
    // The events are moved out, so an entry can be applied once only; begin_frame pops it right
    // after.
    for (auto& e : pending.events) input.events.push_back(std::move(e));
    if (pending.key_mods) io_mods_ = *pending.key_mods;
    if (pending.key_index) io.KeysDown[*pending.key_index] = pending.key_down;
    if (pending.pointer) {
        applied_pointer_ = pending.pointer;
        io.MousePos = ImVec2(pending.pointer->x, pending.pointer->y);
        clicks_.move(*pending.pointer);
    }
    if (pending.button) {
        // PointerButton values serve directly as indices into io.MouseDown, so they must keep
        // ImGui's order of left, right, middle and the extra buttons.
        const auto index = static_cast<std::size_t>(*pending.button);
        io.MouseDown[index] = pending.button_down;
        // A button change with no known pointer counts as being at the origin.
        const Vec2 at = applied_pointer_.value_or(Vec2{});
        if (pending.button_down) {
            clicks_.press(*pending.button, at, pending.button_time);
        } else if (auto click = clicks_.release(*pending.button, at)) {
            input.clicks.push_back(*click);
        }
    }
    if (pending.pointer_gone) {
        applied_pointer_.reset();
        // ImGui's own convention for a mouse that is nowhere.
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }
    // Added, not assigned, because several wheel events may be applied in one frame; ImGui resets
    // both sums when the frame ends.
    io.MouseWheelH += pending.wheel.x;
    io.MouseWheel += pending.wheel.y;
    if (!pending.characters.empty()) io.AddInputCharactersUTF8(pending.characters.c_str());
    if (pending.focus) {
        io.AddFocusEvent(*pending.focus);
        if (!*pending.focus) {
            io_mods_ = {};  // ImGui releases its keys on focus loss; the modifiers go with them
            // A button held when focus goes must not complete a click after focus returns.
            clicks_.cancel();
        }
    }
    if (pending.dropped) {
        // The drop ends the hover, so the frame that reports the dropped file no longer lists
        // hovered ones.
        hovered_files_.clear();
        input.dropped_files.push_back(std::move(*pending.dropped));
    }
}

// Prepares ImGui's io and the application's view of the same frame. Must run before
// ImGui::NewFrame, which reads the io values set here, and is followed after the ui by
// handle_platform_output.
FrameInput State::begin_frame(const Window& window, double time) {
    ImGuiIO& io = context_->IO;
    FrameInput input;
    // Copied from ImGui on each frame, so click detection follows any change to its thresholds.
    clicks_.set_settings({io.MouseDragThreshold, io.MouseDoubleClickTime, io.MouseDoubleClickMaxDist});
    // ImGui 1.86 asserts a positive delta, and reactive frames can be microseconds apart.
    io.DeltaTime = last_frame_time_ ? static_cast<float>(std::max(time - *last_frame_time_, 1e-4)) : 1.0f / 60.0f;
    last_frame_time_ = time;

    std::bitset<kKeyIndexCount> keys_changed;
    bool buttons_changed[kPointerButtonCount] = {};
    bool any_button_changed = false;
    bool mods_changed = false;
    // Applies entries in order until one would hide an earlier change from ImGui, which sees only
    // the final io state of a frame. If press and release arrive together, the press is applied
    // and the release stops the loop, so ImGui gets one frame with the button down. Everything
    // behind the stopping entry waits too, which keeps the order.
    while (!pending_.empty()) {
        Pending& next = pending_.front();
        // Compared with the state as applied so far, so a key repeat is no change and never holds
        // the queue up.
        const bool key_change = next.key_index && io.KeysDown[*next.key_index] != next.key_down;
        const bool mods_change = next.key_mods && *next.key_mods != io_mods_;
        const auto button_index = next.button ? static_cast<std::size_t>(*next.button) : 0;
        const bool button_change = next.button && io.MouseDown[button_index] != next.button_down;
        // A move before a press can share its frame, but a move after any button change waits, or
        // ImGui would place the press at the later position.
        const bool pointer_change = (next.pointer && next.pointer != applied_pointer_) ||
                                    (next.pointer_gone && applied_pointer_);
        if ((key_change && keys_changed.test(static_cast<std::size_t>(*next.key_index))) ||
            (mods_change && mods_changed) || (button_change && buttons_changed[button_index]) ||
            (pointer_change && any_button_changed)) {
            break;  // this one waits for the next frame
        }
        if (key_change) keys_changed.set(static_cast<std::size_t>(*next.key_index));
        mods_changed = mods_changed || mods_change;
        if (button_change) {
            buttons_changed[button_index] = true;
            any_button_changed = true;
        }
        apply(next, input);
        pending_.pop_front();
    }
    // Added after the loop, so a waiting queue cannot delay the picture.
    if (screenshot_) {
        input.events.emplace_back(std::move(*screenshot_));
        screenshot_.reset();
    }
    // Kept for handle_platform_output, which sends the text input rectangle again after a frame
    // with events.
    frame_had_events_ = !input.events.empty();

    // Written after the loop, so they match the last modifiers applied and not those of entries
    // still waiting.
    io.KeyCtrl = io_mods_.modifiers.ctrl;
    io.KeyShift = io_mods_.modifiers.shift;
    io.KeyAlt = io_mods_.modifiers.alt;
    io.KeySuper = io_mods_.super;
    input.modifiers = io_mods_.modifiers;
    for (std::size_t i = 0; i < kKeyIndexCount; ++i) input.keys_down[i] = io.KeysDown[i];
    input.pointer_position = applied_pointer_;

    const float ppp = pixels_per_point(window);
    const IntSize size = window.size();
    const Vec2 size_points{size.width / kZoomFactor, size.height / kZoomFactor};
    io.DisplaySize = ImVec2(size_points.x, size_points.y);
    io.DisplayFramebufferScale = ImVec2(ppp, ppp);
    // Left empty for a minimised or zero-sized window, so the application can tell that there is
    // no area to lay out.
    if (!window.minimized() && size_points.x > 0 && size_points.y > 0) input.screen_rect = Rect{{0, 0}, size_points};
    input.time = time;
    input.pixels_per_point = ppp;
    input.max_texture_side = max_texture_side_;
    input.focused = window.focused();
    input.hovered_files = hovered_files_;
    // The last argument is true on the first call only, when viewport_ holds nothing from an
    // earlier frame.
    update_viewport_info(viewport_, window, !viewport_initialised_);
    viewport_initialised_ = true;
    input.viewport = viewport_;

    // Starts the frame with empty output, which the ui and ImGui's clipboard callback then fill.
    output_ = {};
    return input;
}

// Carries out what the ui asked for. It has to run after the ui and before the next begin_frame,
// which would clear the requests unseen.
void State::handle_platform_output(Window& window) {
    for (auto& command : output_.commands) {
        if (auto* text = std::get_if<output::CopyText>(&command)) {
            clipboard_->set_text(std::move(text->text));
        } else if (auto* image = std::get_if<output::CopyImage>(&command)) {
            clipboard_->set_image(image->image);
        } else if (auto* url = std::get_if<output::OpenUrl>(&command)) {
            window.open_url(url->url);
        }
    }

    // An icon set by the application wins over the shape ImGui wants.
    const CursorIcon icon = output_.cursor_icon.value_or(imgui_cursor_icon(context_->MouseCursor));
    // The window is told about a cursor only when it changes, not on every frame.
    if (icon != current_cursor_) {
        if (!applied_pointer_) {
            current_cursor_.reset();  // so the icon is set again once the pointer is back
        } else {
            current_cursor_ = icon;
            window.set_cursor(system_cursor(icon));
        }
    }

    // An ImGui text field (or the canvas's text editor) asked for text input in this frame.
    const bool allowed = context_->WantTextInputNextFrame == 1;
    // Text input is switched on the edge alone, so an active field does not restart it each frame.
    if (allowed != ime_allowed_) {
        window.set_text_input(allowed);
        ime_allowed_ = allowed;
    }
    if (!allowed) {
        // Forgotten so that the next text field sends its rectangle even if it is at the same
        // place.
        ime_rect_.reset();
    } else {
        const ImVec2 at = context_->PlatformImePos;
        // One unit wide and one font height tall at the caret, rounded to the nearest unit: 10.6
        // becomes 11, where a plain cast would give 10.
        const IntRect rect{static_cast<int>(std::lround(at.x * kZoomFactor)),
                           static_cast<int>(std::lround(at.y * kZoomFactor)), 1,
                           static_cast<int>(std::lround(context_->FontSize * kZoomFactor))};
        if (rect != ime_rect_ || frame_had_events_) {
            window.set_text_input_rect(rect);
            ime_rect_ = rect;
        }
    }
    output_ = {};
}

namespace {

// user_data is the State that the constructor stored in io.ClipboardUserData.
const char* get_clipboard_text(void* user_data) {
    auto* state = static_cast<State*>(user_data);
    return state->read_clipboard_for_imgui();
}

// The text is placed in the frame's output and reaches the clipboard in handle_platform_output. A
// null text counts as empty.
void set_clipboard_text(void* user_data, const char* text) {
    static_cast<State*>(user_data)->output().copy_text(text ? text : "");
}

}  // namespace

// ImGui gets a bare pointer, so the string is kept in a member. The pointer holds until the next
// call replaces the buffer; a clipboard without text reads as empty, not null.
const char* State::read_clipboard_for_imgui() {
    clipboard_buffer_ = clipboard_->get().value_or("");
    return clipboard_buffer_.c_str();
}

}  // namespace portlatch
