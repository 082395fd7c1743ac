// The sidebar panel, its tab strip and the small widgets the sidebar's tabs share; the reopen chip and the shield.
#include "sidebar/sidebar.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "canvas/canvas.hpp"
#include "portlatch/src/frame_input.hpp"
#include "ui_kit.hpp"

namespace sidebar {

namespace {

using theme::TextStyle;

// One point more than the tabs themselves, so the strip reserves 33 points while the underline
// ends at 32.
constexpr float kTabStripHeight = 33;
constexpr float kTabHeight = 32;
constexpr float kTabInset = 12;
constexpr float kTabUnderlineWidth = 36;
constexpr float kTabUnderlineHeight = 1.5f;
constexpr float kPanelRounding = 12;

// Ids of the panel's windows and scroll areas; only their distinctness matters.
constexpr const char* kPanelWindowId = "##sidebar-panel";
constexpr const char* kShieldWindowId = "##sidebar-input-shield";
constexpr const char* kChipWindowId = "##sidebar-reopen-chip";
const ImVec2 kChipPadding(8, 6);
constexpr const char* kOptionsScrollId = "##sidebar-options-scroll";

// ImGui wants a null-terminated string, which a string_view does not promise. A caller passing
// `c_str()` of the returned temporary may do so only within the same full expression.
std::string imgui_label(std::string_view text) { return std::string(text); }

// The panel window is opened without a background, so this is its only fill and has to come before
// the content. The corners on the left stay square.
void draw_panel_background(ImVec2 min, ImVec2 max) {
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    constexpr ImDrawFlags right_corners = ImDrawFlags_RoundCornersTopRight | ImDrawFlags_RoundCornersBottomRight;
    draw_list->AddRectFilled(min, max, theme::opaque(theme::kWindowFill), kPanelRounding, right_corners);
    // A 1-point stroke inside the edge: its centre line runs half a point in.
    ui_kit::stroke_inside(draw_list, min, max, theme::from_premultiplied(20, 20, 20, 20), kPanelRounding,
                          right_corners);
}

// A child region filling the rest of the available space, scrolling vertically when its content is taller.
bool begin_scroll_area(const char* id) {
    // A zero size means the rest of the window in both directions. The result only says whether
    // content is worth submitting: EndChild is due even when it is false.
    return ImGui::BeginChild(id, ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
}

// `title` is also the button's ImGui id, so tabs in one window need different titles. `current` is
// read before the button can write `tab`, so a clicked tab gets its own highlight from the next
// frame on.
void paint_tab(SidebarTab& tab, SidebarTab value, const char* title, ImVec2 min, ImVec2 max) {
    const bool current = tab == value;
    ImGui::SetCursorScreenPos(min);
    if (ImGui::InvisibleButton(title, ImVec2(max.x - min.x, max.y - min.y))) tab = value;
    const bool hovered = ImGui::IsItemHovered();

    const std::uint32_t colour = current ? theme::kTextColor : hovered ? ui_kit::kMutedText : ui_kit::kFaintText;
    // The title sits 2 points above the middle, at 14 of 32, away from the underline that fills
    // 30.5 to 32.
    ui_kit::draw_text_centred(ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2 - 2), TextStyle::body,
                              theme::opaque(colour), title);
    if (current) {
        const float middle = (min.x + max.x) / 2;
        ImGui::GetWindowDrawList()->AddRectFilled(
            ImVec2(middle - kTabUnderlineWidth / 2, max.y - kTabUnderlineHeight),
            ImVec2(middle + kTabUnderlineWidth / 2, max.y), ui_kit::styled_opaque(theme::kAccentColor));
    }
}

// A framed box drawn behind content that is laid out first: its height is known only afterwards.
class FramedBox {
public:
    // Everything drawn after this goes to channel 1 and leaves channel 0 empty for the box. The
    // splitter is the box's own, not the one inside the draw list, so content that splits the same
    // list does not collide with it.
    explicit FramedBox(ImDrawList* draw_list) : draw_list_(draw_list) {
        splitter_.Split(draw_list_, 2);
        splitter_.SetCurrentChannel(draw_list_, 1);
    }
    // Merging puts channel 0 ahead of channel 1, so the box lands under content drawn earlier.
    // Each box needs exactly one call, on the draw list it was built with; until the merge the
    // content is still held in the split channels.
    void finish(ImVec2 min, ImVec2 max, ImU32 fill, ImU32 stroke, float rounding) {
        splitter_.SetCurrentChannel(draw_list_, 0);
        draw_list_->AddRectFilled(min, max, fill, rounding);
        ui_kit::stroke_inside(draw_list_, min, max, stroke, rounding);
        splitter_.Merge(draw_list_);
    }

private:
    // Not owned: it is the current window's list, so a box must not outlive the frame that made
    // it.
    ImDrawList* draw_list_;
    ImDrawListSplitter splitter_;
};

}  // namespace

SidebarResponse show_sidebar(const portlatch::FrameInput& input, const canvas::geometry::Rect& content_rect,
                             bool visible, bool interactive, SidebarTab& tab,
                             data::session::WorkspaceSettings& settings, canvas::CanvasState& canvas,
                             std::span<const data::board_item::BoardSummary> boards, std::int64_t active_board_id) {
    SidebarResponse response;
    if (!visible) return response;
    const canvas::geometry::Rect panel = panel_rect(content_rect);
    const ImVec2 min = ui_kit::to_imvec(panel.min);
    const ImVec2 max = ui_kit::to_imvec(panel.max);

    // Without padding and border the content starts exactly at the panel's corner. ImGui reads
    // both when the window begins, so they are popped right after and do not reach the windows and
    // widgets inside.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    // ImGui reads a zero size as "fit the content": a panel without height keeps one point.
    const bool open = ui_kit::begin_front_window(kPanelWindowId, min, ImVec2(0, 0),
                                                 ImVec2(panel.width(), std::max(panel.height(), 1.0f)),
                                                 ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                                     ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar(2);
    if (open) {
        draw_panel_background(min, max);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        // This stops ImGui's own items only. Code that tests the frame's pointer directly, as
        // paint_board_row does for its row highlight, has to ask ui_kit::disabled() itself.
        ImGui::BeginDisabled(!interactive);
        // The strip comes before the body because it may change `tab`; the chosen body is then
        // painted in the same frame.
        paint_sidebar_tabs(tab);
        ui_kit::space(8);
        if (tab == SidebarTab::Boards) {
            response.action = paint_sidebar_boards(input, boards, active_board_id);
            // Asked after the rows are painted: a double click in this frame raises the request
            // and a field that took the focus clears it.
            response.awaiting_focus = rename_awaits_focus();
        } else {
            response.settings_changed = paint_sidebar_options(settings, canvas);
        }
        ImGui::EndDisabled();
        ImGui::PopStyleVar();
    }
    // ImGui pairs End with Begin even when Begin returned false, so this stays outside the
    // condition.
    ImGui::End();
    response.panel_rect = panel;
    return response;
}

canvas::geometry::Rect reopen_chip_rect(const canvas::geometry::Rect& content_rect,
                                        std::span<const data::board_item::BoardSummary> boards,
                                        std::int64_t active_board_id) {
    // Repeats the corner and padding of show_reopen_chip, so the two must change together. A text
    // of 60 × 14 gives a chip of 76 × 26; in a content area from (0, 0) to (800, 600) it spans
    // (16, 558) to (92, 584).
    const ImVec2 text = ui_kit::text_size(TextStyle::small, reopen_chip_text(boards, active_board_id));
    const ImVec2 size(text.x + 2 * kChipPadding.x, text.y + 2 * kChipPadding.y);
    const ImVec2 corner(content_rect.min.x + 16, content_rect.max.y - 16);
    return {{corner.x, corner.y - size.y}, {corner.x + size.x, corner.y}};
}

bool show_reopen_chip(const portlatch::FrameInput& input, const canvas::geometry::Rect& content_rect,
                      std::span<const data::board_item::BoardSummary> boards, std::int64_t active_board_id) {
    const std::string text = reopen_chip_text(boards, active_board_id);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, kChipPadding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));  // the chip is as small as its text
    ImGui::PushStyleColor(ImGuiCol_WindowBg, theme::opaque(theme::kHoveredFill));
    ImGui::PushStyleColor(ImGuiCol_Border, theme::from_premultiplied(20, 20, 20, 20));
    const ImVec2 corner(content_rect.min.x + 16, content_rect.max.y - 16);
    // The pivot (0, 1) pins the window's bottom-left corner, so a longer text grows the chip to
    // the right and a taller one upwards.
    const bool open = ui_kit::begin_front_window(kChipWindowId, corner, ImVec2(0, 1), ImVec2(0, 0),
                                                 ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(4);
    bool clicked = false;
    if (open) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 size = ui_kit::text_size(TextStyle::small, text);
        // The dummy gives the auto-sized window its content size and is the item that the hover
        // test below refers to.
        ImGui::Dummy(size);
        ui_kit::draw_text(at, TextStyle::small, theme::opaque(ui_kit::kMutedText), text);
        if (ImGui::IsItemHovered()) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            // primary_clicked() speaks for the whole frame, wherever the pointer is; only the
            // hover test ties the click to the chip.
            clicked = input.primary_clicked();
        }
    }
    ImGui::End();
    return clicked;
}

void show_input_shield(const canvas::geometry::Rect& panel_rect) {
    const auto rect = shield_rect(panel_rect);
    // Leaving here also keeps a zero size away from ImGui, which would read it as "fit the
    // content" for the window and asserts on it for an invisible button.
    if (!rect) return;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    const ImVec2 size(rect->width(), rect->height());
    const bool open = ui_kit::begin_front_window(kShieldWindowId, ui_kit::to_imvec(rect->min), ImVec2(0, 0), size,
                                                 ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                                     ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar(2);
    // Hover is all it needs: the pointer over the panel then belongs to this window, not to the canvas.
    if (open) ImGui::InvisibleButton("##shield", size, ImGuiButtonFlags_None);
    ImGui::End();
}

void paint_sidebar_tabs(SidebarTab& tab) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // With 280 points available each tab is (280 - 24) / 2 = 128 wide: the first spans 12 to 140,
    // the second 140 to 268.
    const float tab_width = (width - 2 * kTabInset) / 2;
    const ImVec2 first(origin.x + kTabInset, origin.y);
    paint_tab(tab, SidebarTab::Boards, "Boards", first, ImVec2(first.x + tab_width, origin.y + kTabHeight));
    paint_tab(tab, SidebarTab::Settings, "Settings", ImVec2(first.x + tab_width, origin.y),
              ImVec2(first.x + 2 * tab_width, origin.y + kTabHeight));
    // Placing the tabs moved the cursor about. Going back and reserving one full-width block makes
    // the layout below independent of them.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(width, kTabStripHeight));
}

bool paint_sidebar_options(data::session::WorkspaceSettings& settings, canvas::CanvasState& canvas) {
    bool changed = false;
    if (begin_scroll_area(kOptionsScrollId)) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        ui_kit::space(12);
        paint_sidebar_subcard(settings, canvas, changed);
        ui_kit::space(24);
        paint_sidebar_section_header("Shortcuts");
        paint_supported_shortcuts_section();
        ui_kit::space(16);
        ImGui::PopStyleVar();
    }
    ImGui::EndChild();
    return changed;
}

// The content is laid out first and measured as a group, then the card is drawn behind it. With
// 280 points available the card spans 8 to 272 and its content starts at 20; content 200 high
// makes a card of 208.
void paint_sidebar_subcard(data::session::WorkspaceSettings& settings, canvas::CanvasState& canvas, bool& changed) {
    constexpr float side = 8;
    constexpr float margin_x = 12;
    constexpr float margin_y = 4;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x - 2 * side;
    FramedBox box(ImGui::GetWindowDrawList());
    ImGui::SetCursorScreenPos(ImVec2(origin.x + side + margin_x, origin.y + margin_y));
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    {
        // Mirrors the 20 points on the left. The braces end the inset before the group closes.
        const ui_kit::RightInset inset(side + margin_x);
        ImGui::PushItemWidth(-1);
        // `|=` keeps a change the caller had already noted and still calls the section every time,
        // which a short-circuiting `||` would not.
        changed |= paint_settings_section(settings, canvas);
        ImGui::PopItemWidth();
    }
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    // After EndGroup the last item is the whole group, so this must stay directly behind it.
    const float content_height = ImGui::GetItemRectSize().y;
    const ImVec2 box_min(origin.x + side, origin.y);
    const ImVec2 box_max(box_min.x + width, origin.y + content_height + 2 * margin_y);
    box.finish(box_min, box_max, ui_kit::styled(theme::from_premultiplied(5, 5, 5, 5)), ui_kit::hairline(), 6);
    // Reserves the card with its side margins, so the next widget starts below the bottom edge and
    // not below the content, which ends 4 points higher.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(width + 2 * side, box_max.y - box_min.y));
}

void paint_sidebar_section_header(std::string_view title) {
    constexpr float side = 12;
    constexpr float height = 22;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // The lower bound keeps the reserved width positive in a very narrow panel.
    const float width = std::max(ImGui::GetContentRegionAvail().x - 2 * side, 1.0f);
    ui_kit::draw_text(ImVec2(origin.x + side, origin.y), TextStyle::display, theme::opaque(theme::kTextColor),
                      title);
    ImGui::Dummy(ImVec2(width, height));
    // Together with the 22 points above, the header takes 52 points when the item spacing is zero,
    // as paint_sidebar_options sets it.
    ui_kit::space(30);
}

// The label serves as the ImGui id too, so equal labels need separate id scopes. `changed` stays
// false here; it is for callers such as paint_switch to set.
WidgetResponse paint_inline_choice_response(std::string_view label, bool selected) {
    const ImVec2 text = ui_kit::text_size(TextStyle::button, label);
    // Ten points on each side of the text, but at least 32 in all: a text 50 wide gives 70, one 10
    // wide is raised from 30 to 32.
    const ImVec2 size(std::max(text.x + 20, 32.0f), 24);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + size.x, min.y + size.y);
    WidgetResponse response;
    response.clicked = ImGui::InvisibleButton(imgui_label(label).c_str(), size);
    response.hovered = ImGui::IsItemHovered();
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    if (selected) {
        draw_list->AddRectFilled(min, max, ui_kit::styled(theme::from_premultiplied(12, 12, 12, 12)), 4);
        ui_kit::stroke_inside(draw_list, min, max, ui_kit::hairline(), 4);
    } else if (response.hovered) {
        draw_list->AddRectFilled(min, max, ui_kit::styled(theme::from_premultiplied(7, 7, 7, 7)), 4);
    }
    const std::uint32_t colour = selected ? theme::kTextColor : ui_kit::kMutedText;
    ui_kit::draw_text_centred(ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2), TextStyle::button,
                              theme::opaque(colour), label);
    return response;
}

WidgetResponse paint_switch(bool& value) {
    // Painted with the value from before the click, so the new word and look show from the next
    // frame. The id follows the word: two switches in the same state clash unless each has its own
    // id scope.
    WidgetResponse response = paint_inline_choice_response(value ? "On" : "Off", value);
    if (response.clicked) {
        value = !value;
        response.changed = true;
    }
    return response;
}

}  // namespace sidebar
