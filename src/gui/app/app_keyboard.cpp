// The keyboard step of the frame: the board keys (Ctrl+N, Ctrl+1 to Ctrl+9 and Ctrl+0) and the selection keys,
// each behind its gates and counted on a fresh press only.
#include <array>

#include "app/app.hpp"

namespace app {

namespace {

using portlatch::Key;

// Ctrl+1 is the first board of the list, Ctrl+0 the tenth.
constexpr std::array<Key, 10> kBoardDigits = {Key::Num1, Key::Num2, Key::Num3, Key::Num4, Key::Num5,
                                              Key::Num6, Key::Num7, Key::Num8, Key::Num9, Key::Num0};

std::optional<std::size_t> board_digit_pressed(const portlatch::FrameInput& input) {
    for (std::size_t i = 0; i < kBoardDigits.size(); ++i) {
        if (input::command_pressed(input, kBoardDigits[i], true, std::nullopt)) return i + 1;
    }
    return std::nullopt;
}

}  // namespace

void MoodQuiltApp::board_keys(const FrameState& frame) {
    if (!input::board_keys_allowed(frame.gates)) return;
    const auto& keys = frame.shell.input;
    if (input::command_pressed(keys, Key::N, true, std::nullopt)) {
        create_and_switch_board(false);
        return;
    }
    const auto n = board_digit_pressed(keys);
    if (!n || !library_) return;
    auto boards = library_->list_board_summaries();
    if (!boards) {
        status_ = boards.error();
        return;
    }
    if (boards->size() >= *n) switch_to_board((*boards)[*n - 1].id);
}

void MoodQuiltApp::selection_keys(const FrameState& frame) {
    if (!input::selection_keys_allowed(frame.gates)) return;
    const auto& keys = frame.shell.input;
    // Select-all and the other rows of the shortcut table slot in around the delete row.
    // Backspace, and Delete as the shortcut help names it, whatever the modifiers.
    const bool delete_pressed =
        keys.key_pressed_any_modifiers(Key::Backspace) || keys.key_pressed_any_modifiers(Key::Delete);
    if (delete_pressed && has_selection()) delete_selected_items_from_board();
}

}  // namespace app
