// The one door every command of the frame goes through: a key counts only on a fresh press (holding a key runs
// its command once, never on the keyboard's auto-repeat), and the gates that keep commands away from a focused
// text field, which handles its own keys, copy, paste and undo (ImGui repeats held keys inside it).
#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "app/shortcuts.hpp"
#include "portlatch/src/frame_input.hpp"

namespace app::input {

// What the gates of one frame look at, read once at its start.
struct FrameGates {
    bool text_field_focused = false;  // ImGui's io.WantTextInput: rename field, search field, text box editor
    bool dialog_pending = false;
    bool overlay_open = false;
};

// Commands that act on the board: nothing while a text field has the keyboard focus.
inline bool board_commands_allowed(const FrameGates& gates) { return !gates.text_field_focused; }

// Ctrl+N and the board digits: also not while a dialog is pending or the search overlay is open.
inline bool board_keys_allowed(const FrameGates& gates) {
    return !gates.text_field_focused && !gates.dialog_pending && !gates.overlay_open;
}

// Select-all and the shortcut table: a pending dialog does not stop them.
inline bool selection_keys_allowed(const FrameGates& gates) {
    return !gates.text_field_focused && !gates.overlay_open;
}

// A fresh press of `key` with Command held or not as asked, and Shift as asked (any when unset). Option and
// Control beyond Command are not looked at.
inline bool command_pressed(const portlatch::FrameInput& input, portlatch::Key key, bool command,
                            std::optional<bool> shift = false) {
    for (const auto& event : input.events) {
        const auto* press = std::get_if<portlatch::event::Key>(&event);
        if (!press || !press->pressed || press->repeat || press->key != key) continue;
        if (press->modifiers.command != command) continue;
        if (shift && press->modifiers.shift != *shift) continue;
        return true;
    }
    return false;
}

// The frame's fresh key presses in order, each with its own Command and Shift state, as the shortcut table
// reads them. Keys past the table's one-byte codes are left out: no row names them.
inline std::vector<KeyPress> fresh_key_presses(const portlatch::FrameInput& input) {
    std::vector<KeyPress> presses;
    for (const auto& event : input.events) {
        const auto* press = std::get_if<portlatch::event::Key>(&event);
        if (!press || !press->pressed || press->repeat) continue;
        const auto code = static_cast<std::uint16_t>(press->key);
        if (code > 0xFF) continue;
        presses.push_back({static_cast<std::uint8_t>(code), press->modifiers.command, press->modifiers.shift});
    }
    return presses;
}

// The first copy or paste event of the frame that is not a repeat.
inline const portlatch::event::Copy* first_copy(const portlatch::FrameInput& input) {
    for (const auto& event : input.events) {
        if (const auto* copy = std::get_if<portlatch::event::Copy>(&event); copy && !copy->repeat) return copy;
    }
    return nullptr;
}

inline const portlatch::event::Paste* first_paste(const portlatch::FrameInput& input) {
    for (const auto& event : input.events) {
        if (const auto* paste = std::get_if<portlatch::event::Paste>(&event); paste && !paste->repeat) return paste;
    }
    return nullptr;
}

}  // namespace app::input
