// The canvas's context menu as data: its eight rows, their key hints and the rules that enable them, and the
// pure parts of the "Remove from Library..." row (which assets, the dialog's title, the outcome's text).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shortcuts.hpp"

namespace canvas {
class CanvasState;
}

namespace app {

enum class ContextMenuAction : std::uint8_t {
    Copy = 0,
    Paste = 1,
    Duplicate = 2,
    DeleteFromBoard = 3,
    ToFront = 4,
    ToBack = 5,
    SearchUsingImage = 6,
    RemoveFromLibrary = 7,
};

struct ContextMenuItem {
    std::optional<std::string_view> shortcut;
    std::string_view label;
    ContextMenuAction action = ContextMenuAction::Copy;
    bool enabled = false;

    bool destructive() const {
        return action == ContextMenuAction::DeleteFromBoard || action == ContextMenuAction::RemoveFromLibrary;
    }
};

// The eight rows for this selection. `image_search_available` says whether an image search can start; when it
// cannot, "Search using image" stays disabled.
std::vector<ContextMenuItem> context_menu_items(const SelectionCounts& selection, bool image_search_available);

// The assets of the selected images, in selection order, each once.
std::vector<std::int64_t> selected_asset_ids(const canvas::CanvasState& canvas);

std::string removal_dialog_title(std::size_t asset_count);
// "Removed {} library {}" with "asset" or "assets".
std::string removal_status(std::size_t asset_count);

inline constexpr std::string_view kRemovalDialogBody =
    "Placements will be removed from all boards. Original files are kept.";

}  // namespace app
