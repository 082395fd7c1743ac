// The confirmation dialogs of destructive actions: a fixed window centred on the screen, its header, and the two
// button styles. The "Delete board?" dialog is built here; the removal dialog reuses the same pieces.
#pragma once

#include <string_view>

namespace app {

// Opens the fixed, centred dialog window titled `title` in front of everything else; always pair with
// end_destructive_dialog.
void begin_destructive_dialog(std::string_view title);
void end_destructive_dialog();

// The title in the heading style, then a separator line.
void destructive_dialog_header(std::string_view title);
// "Cancel"-style and destructive buttons; each returns true when clicked this frame.
bool secondary_dialog_button(std::string_view text = "Cancel");
bool destructive_action_button(std::string_view text);

// What a dialog's buttons gave in one frame: "Cancel" wins when both were clicked.
enum class DialogChoice { None, Cancel, Confirm };

inline constexpr const char* kDeleteBoardDialogTitle = "Delete board?";

// One frame of the "Delete board?" window for the board of that name.
DialogChoice show_delete_board_dialog(std::string_view board_name);

// One frame of the removal window under its title ("Remove asset from Library?" or the plural form).
DialogChoice show_remove_assets_dialog(std::string_view title);

}  // namespace app
