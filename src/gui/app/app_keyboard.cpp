// The keyboard step of the frame: the board keys (Ctrl+N, Ctrl+1 to Ctrl+9 and Ctrl+0), then Ctrl+A or the one
// row of the shortcut table that the frame's presses choose, each behind its gates and counted on a fresh press.
#include <array>

#include "app/app.hpp"
#include "app/selection_commands.hpp"

namespace app {

namespace {

using portlatch::Key;

// The table's key codes are the window adapter's key values.
static_assert(static_cast<std::uint8_t>(Key::Space) == keys::Space && static_cast<std::uint8_t>(Key::D) == keys::D &&
              static_cast<std::uint8_t>(Key::Period) == keys::Period &&
              static_cast<std::uint8_t>(Key::Comma) == keys::Comma &&
              static_cast<std::uint8_t>(Key::Backspace) == keys::Backspace &&
              static_cast<std::uint8_t>(Key::Delete) == keys::Delete && static_cast<std::uint8_t>(Key::L) == keys::L &&
              static_cast<std::uint8_t>(Key::T) == keys::T && static_cast<std::uint8_t>(Key::Z) == keys::Z &&
              static_cast<std::uint8_t>(Key::Enter) == keys::Enter &&
              static_cast<std::uint8_t>(Key::Escape) == keys::Escape);

// Ctrl+1 is the first board of the list, Ctrl+0 the tenth.
constexpr std::array<Key, 10> kBoardDigits = {Key::Num1, Key::Num2, Key::Num3, Key::Num4, Key::Num5,
                                              Key::Num6, Key::Num7, Key::Num8, Key::Num9, Key::Num0};

// Gives the board's place in the list counted from 1, not an index: Ctrl+1 matches at i = 0 and
// gives 1, Ctrl+0 matches at i = 9 and gives 10. When one frame holds several digit presses, the
// lowest place wins, whichever key went down first, because the outer loop runs over the digits
// and not over the events.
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
    // Unset Shift means that Ctrl+Shift+N counts too. The return below drops a board digit pressed
    // in the same frame, so one frame makes at most one board change here.
    if (input::command_pressed(keys, Key::N, true, std::nullopt)) {
        create_and_switch_board(false);
        return;
    }
    const auto n = board_digit_pressed(keys);
    if (!n || !library_) return;
    // Read at the press, so the digit picks from the library's present list; a failed read goes to
    // the status line and the board stays.
    auto boards = library_->list_board_summaries();
    if (!boards) {
        status_ = boards.error();
        return;
    }
    // A digit past the end of the list does nothing: with three boards, Ctrl+4 fails 3 >= 4. The
    // place is at least 1, so the subtraction cannot wrap below zero.
    if (boards->size() >= *n) switch_to_board((*boards)[*n - 1].id);
}

void MoodQuiltApp::selection_keys(const FrameState& frame) {
    if (!input::selection_keys_allowed(frame.gates)) return;
    const auto& keys = frame.shell.input;
    // Select-all comes before the table and ends the step, so other shortcut presses of that frame
    // are dropped.
    if (input::command_pressed(keys, Key::A, true, std::nullopt)) {
        canvas_.select_all_content();
        return;
    }
    const auto decision = decide_shortcut(input::fresh_key_presses(keys), selection_counts());
    // The hint and the action are checked separately. The hint is written first, so a status set
    // by the action replaces it.
    if (decision.average_needs_two_images) status_ = std::string(kAverageNeedsTwoImages);
    if (decision.run) run_shortcut(*decision.run, frame);
}

void MoodQuiltApp::run_shortcut(ShortcutAction action, const FrameState& frame) {
    switch (action) {
        case ShortcutAction::CompactArrange:
        case ShortcutAction::RowArrange:
        case ShortcutAction::ColumnArrange:
            // The cast carries the number over unchanged, so these three actions must keep the
            // values of their ArrangementMode counterparts; renumbering either enum alone would
            // choose a wrong arrangement.
            apply_arrangement_action(canvas_, static_cast<ArrangementMode>(action), status_, settings_.import_gap);
            break;
        case ShortcutAction::DeleteSelection: delete_selected_items_from_board(); break;
        case ShortcutAction::DuplicateSelection: duplicate_selection_with_gap(); break;
        case ShortcutAction::MoveSelectionToFront: move_selected_canvas_items_to_front(); break;
        case ShortcutAction::MoveSelectionToBack: move_selected_canvas_items_to_back(); break;
        case ShortcutAction::ToggleSidebar: sidebar_open_ = !sidebar_open_; break;
        case ShortcutAction::FocusSelection:
            // The view area follows sidebar_open_ as it stands now, not the frame's sidebar_shown.
            // The status changes only when the canvas reports success.
            if (canvas_.focus_selection_in_view(frame.window_rect, sidebar::canvas_rect(frame.window_rect, sidebar_open_))) {
                status_ = "Focused selection";
            }
            break;
        case ShortcutAction::DefaultAverageArea: apply_default_average_area_to_selection(canvas_, status_); break;
        case ShortcutAction::SelectionAverageArea: apply_average_selection_area(canvas_, status_); break;
        case ShortcutAction::None: break;
    }
}

}  // namespace app
