// The shortcut table's rows and the scan that picks the frame's one command.
#include "app/shortcuts.hpp"

#include <algorithm>

namespace app {

namespace {

using enum ShortcutAction;
using enum ShortcutModifier;

// Action None makes decide_shortcut pass over the row, so the modifier and the key 0 are never
// compared with a press.
constexpr ShortcutBinding shown_only() { return {None, Unbound, false, 0}; }
// The row needs Command held and exactly this shift state, which lets Ctrl+L and Ctrl+Shift+L
// share one key.
constexpr ShortcutBinding command(ShortcutAction action, std::uint8_t key, bool shift = false) {
    return {action, CommandDown, shift, key};
}

// Whether a row that fired ends the scan even though its command found nothing to act on.
bool stops_without_running(ShortcutAction action) {
    switch (action) {
        case CompactArrange:
        case RowArrange:
        case ColumnArrange:
        case ToggleSidebar: return true;
        default: return false;
    }
}

bool applies(ShortcutAction action, const SelectionCounts& selection) {
    // With no default case, a compiler that warns about unhandled enumerators can point out a new
    // action that has no condition here.
    switch (action) {
        case CompactArrange:
        case RowArrange:
        case ColumnArrange:
        case SelectionAverageArea: return selection.images >= 2;
        case DefaultAverageArea: return selection.images >= 1;
        case ToggleSidebar: return true;
        case DeleteSelection:
        case DuplicateSelection:
        case MoveSelectionToFront:
        case MoveSelectionToBack:
        case FocusSelection: return selection.any();
        case None: return false;
    }
    return false;
}

}  // namespace

// Ctrl stands for the Command key here; the delete row's Linux text names the Delete key, which fires it too.
const std::array<ShortcutEntry, 19> SHORTCUTS = {{
    {"Copy selection", "Ctrl+C", "\u2318C", shown_only()},
    {"Paste image", "Ctrl+V", "\u2318V", shown_only()},
    {"Search images", "Ctrl+F", "\u2318F", shown_only()},
    {"Crop image", "C + Drag", "C + Drag", shown_only()},
    {"Draw arrow", "A + Drag", "A + Drag", shown_only()},
    {"Draw line", "L + Drag", "L + Drag", shown_only()},
    {"Draw textbox", "T + Click/Drag", "T + Click/Drag", shown_only()},
    {"Focus selection", "Space", "Space", {FocusSelection, CommandUp, false, keys::Space}},
    {"Delete selection", "Delete", "Backspace", {DeleteSelection, Unbound, false, keys::Backspace}},
    {"Duplicate selection", "Ctrl+D", "\u2318D", command(DuplicateSelection, keys::D)},
    {"Move selection to front", "Ctrl+.", "\u2318.", command(MoveSelectionToFront, keys::Period)},
    {"Move selection to back", "Ctrl+,", "\u2318,", command(MoveSelectionToBack, keys::Comma)},
    {"Toggle sidebar", "Ctrl+B", "\u2318B", command(ToggleSidebar, keys::B)},
    {"Compact arrange", "Ctrl+P", "\u2318P", command(CompactArrange, keys::P)},
    {"Row arrange", "Ctrl+H", "\u2318H", command(RowArrange, keys::H)},
    {"Column arrange", "Ctrl+J", "\u2318J", command(ColumnArrange, keys::J)},
    {"Default avg area", "Ctrl+L", "\u2318L", command(DefaultAverageArea, keys::L)},
    {"Selection avg area", "Ctrl+Shift+L", "\u21E7\u2318L", command(SelectionAverageArea, keys::L, true)},
    // Ctrl+Z is the frame's crop undo, handled before the table: the row is shown only.
    {"Undo crop", "Ctrl+Z", "\u2318Z", {None, CommandDown, false, keys::Z}},
}};

std::string_view shortcut_text(const ShortcutEntry& entry) {
#if defined(__APPLE__)
    return entry.mac_text;
#else
    return entry.non_mac_text;
#endif
}

bool binding_fires(const ShortcutBinding& binding, std::span<const KeyPress> presses) {
    // Tested before the modifier because the delete row is Unbound and the next check would reject
    // it. The row's own key is not read: both keys are named here.
    if (binding.action == DeleteSelection) {
        return std::ranges::any_of(presses, [](const KeyPress& press) {
            return press.key == keys::Backspace || press.key == keys::Delete;
        });
    }
    if (binding.modifier == Unbound) return false;
    const bool command_held = binding.modifier == CommandDown;
    return std::ranges::any_of(presses, [&](const KeyPress& press) {
        // Key and modifiers must match within a single press, so one press's Command never
        // combines with another's key. Shift has to be equal too: Ctrl+Shift+L does not fire the
        // Ctrl+L row.
        return press.key == binding.key && press.command == command_held && press.shift == binding.shift;
    });
}

// Table order decides between several presses, not the order they came in: with Ctrl+D and
// Backspace in one frame and something selected, the earlier delete row runs and the duplicate is
// dropped.
ShortcutDecision decide_shortcut(std::span<const KeyPress> presses, const SelectionCounts& selection) {
    ShortcutDecision decision;
    for (const auto& row : SHORTCUTS) {
        const auto action = row.binding.action;
        // The None test is needed beside binding_fires, since the undo crop row carries a real
        // Ctrl+Z binding that would match.
        if (action == None || !binding_fires(row.binding, presses)) continue;
        if (applies(action, selection)) {
            decision.run = action;
            return decision;
        }
        // With one image selected, Ctrl+P ends here with run empty, and a Ctrl+L in the same frame
        // is not reached. A duplicate with nothing selected lets the scan go on instead.
        if (stops_without_running(action)) return decision;
        // Set only when no earlier row ended the scan: with one image and both Ctrl+L and
        // Ctrl+Shift+L pressed, the default area row runs first and the flag stays false.
        if (action == SelectionAverageArea) decision.average_needs_two_images = true;
    }
    return decision;
}

}  // namespace app
