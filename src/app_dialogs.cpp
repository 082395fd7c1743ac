// The fixed, centred confirmation windows of destructive actions and their header and button styles.
#include "app_dialogs.hpp"

#include "ui_kit.hpp"

namespace app {

void begin_destructive_dialog(std::string_view) {}
void end_destructive_dialog() {}
void destructive_dialog_header(std::string_view) {}
bool secondary_dialog_button(std::string_view) { return false; }
bool destructive_action_button(std::string_view) { return false; }
DeleteBoardChoice show_delete_board_dialog(std::string_view) { return DeleteBoardChoice::None; }

}  // namespace app
