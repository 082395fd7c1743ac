// What the board switch needs of the application to load the newly active board: its camera and background,
// and the import placeholders of that board that are still in flight. Implemented by the application state.
#pragma once

namespace active_board_load {

class ActiveBoardLoadHost {
public:
    virtual ~ActiveBoardLoadHost() = default;

    // Reads the active board's camera and background into the canvas; a failure goes to the status line.
    virtual void load_active_board_viewport() = 0;
    // Puts the active board's import placeholders back on the canvas, in stored order.
    virtual void restore_active_board_import_placeholders() = 0;
};

}  // namespace active_board_load
