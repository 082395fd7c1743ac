// The boards tab: one row per live board with in-place rename and "Delete", then "+  New board" and a caption.
#include "portlatch/src/frame_input.hpp"
#include "sidebar.hpp"
#include "ui_kit.hpp"

namespace sidebar {

std::optional<SidebarAction> paint_sidebar_boards(const portlatch::FrameInput&,
                                                  std::span<const data::board_item::BoardSummary>, std::int64_t) {
    return std::nullopt;
}

std::optional<BoardRowAction> paint_board_row(const portlatch::FrameInput&, std::int64_t, std::string_view,
                                              std::string_view, bool, const std::optional<std::string>&) {
    return std::nullopt;
}

bool paint_create_board_button() { return false; }

}  // namespace sidebar
