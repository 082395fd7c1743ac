// The keyboard's commands as one constant table, read by the frame's key dispatch and by the shortcut help, and
// the pure choice of the one row a frame runs. Key codes are USB HID usage ids (the US-layout key of that name),
// the numbering the window adapter uses, so the table needs no GUI header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace app {

enum class ShortcutAction : std::uint8_t {
    CompactArrange = 0,
    RowArrange = 1,
    ColumnArrange = 2,
    DeleteSelection = 3,
    DuplicateSelection = 4,
    MoveSelectionToFront = 5,
    MoveSelectionToBack = 6,
    ToggleSidebar = 7,
    FocusSelection = 8,
    DefaultAverageArea = 10,
    SelectionAverageArea = 11,
    None = 12,  // the row is only shown
};

// How a row's Command state is matched.
enum class ShortcutModifier : std::uint8_t { CommandUp = 0, CommandDown = 1, Unbound = 2 };

namespace keys {
// USB HID usage ids of the keys the table and the canvas tools name.
inline constexpr std::uint8_t A = 4, B = 5, C = 6, D = 7, F = 9, H = 11, J = 13, L = 15, P = 19, T = 23, V = 25,
                              Z = 29;
inline constexpr std::uint8_t Enter = 40, Escape = 41, Backspace = 42, Space = 44, Comma = 54, Period = 55,
                              Delete = 76;
}  // namespace keys

struct ShortcutBinding {
    ShortcutAction action = ShortcutAction::None;
    ShortcutModifier modifier = ShortcutModifier::Unbound;
    bool shift = false;
    std::uint8_t key = 0;
};

struct ShortcutEntry {
    std::string_view label;
    std::string_view non_mac_text;
    std::string_view mac_text;
    ShortcutBinding binding;
};

extern const std::array<ShortcutEntry, 19> SHORTCUTS;

// The key text of this platform.
std::string_view shortcut_text(const ShortcutEntry& entry);

// One fresh key press of the frame (never an auto-repeat) with its own modifier state.
struct KeyPress {
    std::uint8_t key = 0;
    bool command = false;
    bool shift = false;
};

// What the rows' conditions look at.
struct SelectionCounts {
    std::size_t images = 0;
    std::size_t annotations = 0;
    bool any() const { return images + annotations > 0; }
};

// Whether the row's binding matches one of the presses. The delete row fires on Backspace, and on Delete as the
// help text names it here, whatever the modifiers.
bool binding_fires(const ShortcutBinding& binding, std::span<const KeyPress> presses);

// The outcome of scanning the table once: the action to run (at most one per frame), and whether the selection
// average row was pressed with fewer than two images, which the shell reports on the status line.
struct ShortcutDecision {
    std::optional<ShortcutAction> run;
    bool average_needs_two_images = false;
};

ShortcutDecision decide_shortcut(std::span<const KeyPress> presses, const SelectionCounts& selection);

inline constexpr std::string_view kAverageNeedsTwoImages = "Select 2 or more images to average their area";

}  // namespace app
