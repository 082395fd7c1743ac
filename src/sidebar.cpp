// The sidebar panel, its tab strip and the small widgets the sidebar's tabs share; the reopen chip and the shield.
#include "sidebar.hpp"

#include "canvas.hpp"
#include "portlatch/src/frame_input.hpp"
#include "ui_kit.hpp"

namespace sidebar {

// Answers each call with an empty or false result and draws nothing. The parameters are unnamed
// and unread, so the active tab, the workspace settings and the canvas state passed by reference
// come back unchanged.
SidebarResponse show_sidebar(const portlatch::FrameInput&, const canvas::geometry::Rect&, bool, bool, SidebarTab&,
                             data::session::WorkspaceSettings&, canvas::CanvasState&,
                             std::span<const data::board_item::BoardSummary>, std::int64_t) {
    return {};
}

bool show_reopen_chip(const portlatch::FrameInput&, const canvas::geometry::Rect&,
                      std::span<const data::board_item::BoardSummary>, std::int64_t) {
    return false;
}

void show_input_shield(const canvas::geometry::Rect&) {}

void paint_sidebar_tabs(SidebarTab&) {}
// The constant false does not depend on the settings or the canvas state.
bool paint_sidebar_options(data::session::WorkspaceSettings&, canvas::CanvasState&) { return false; }
void paint_sidebar_subcard(data::session::WorkspaceSettings&, canvas::CanvasState&, bool&) {}
void paint_sidebar_section_header(std::string_view) {}
WidgetResponse paint_inline_choice_response(std::string_view, bool) { return {}; }
// The referenced bool keeps its value, and the response is value-initialised.
WidgetResponse paint_switch(bool&) { return {}; }

}  // namespace sidebar
