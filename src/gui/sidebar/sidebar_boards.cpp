// The boards tab: one row per live board with in-place rename and "Delete", then "+  New board" and a caption.
// ImGui keeps the rename field's focus; the edited texts live here, keyed by the field's id, since ImGui's own
// storage holds no strings.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <unordered_map>

#include "portlatch/src/frame_input.hpp"
#include "sidebar/sidebar.hpp"
#include "ui_kit.hpp"
#include "util/format.hpp"

namespace sidebar {

namespace {

using theme::TextStyle;

constexpr float kRowHeight = 48;
constexpr float kRowGap = 4;
constexpr float kListInset = 8;
constexpr const char* kBoardsScrollId = "##sidebar-boards-scroll";
constexpr const char* kCaption = "Boards help you split your canvas into focused collections.";

struct RenameEdit {
    std::string text;
    bool focus_requested = false;  // set by the double click, cleared once the field holds the focus
    ImGuiContext* requested_in_context = nullptr;
    int requested_in_frame = 0;
};

// ImGui hands a requested focus over within a frame or two; a request that did not arrive by then (the row went
// away or was disabled) is dropped, so it cannot steal the focus later.
constexpr int kFocusRequestFrames = 3;

bool focus_pending(RenameEdit& edit) {
    const int age = ImGui::GetFrameCount() - edit.requested_in_frame;
    if (edit.requested_in_context != ImGui::GetCurrentContext() || age < 0 || age > kFocusRequestFrames) {
        edit.focus_requested = false;
    }
    return edit.focus_requested;
}

std::unordered_map<ImGuiID, RenameEdit>& rename_edits() {
    static std::unordered_map<ImGuiID, RenameEdit> edits;
    return edits;
}

// Each widget of a row has an id made from a fixed text and the board id, stable while the list changes.
std::string row_label(const char* kind, std::int64_t board_id) { return util::format("##{}/{}", kind, board_id); }

bool pointer_in(const portlatch::FrameInput& input, ImVec2 min, ImVec2 max) {
    return input.pointer_position &&
           ui_kit::to_rect(min, max).contains({input.pointer_position->x, input.pointer_position->y});
}

// ImGui moves the focus off the field on the press elsewhere, a frame or more before the click's release, so a
// press in the frame of the focus loss counts as the committing click.
bool committing_input(const portlatch::FrameInput& input) {
    return input.key_pressed_any_modifiers(portlatch::Key::Enter) || input.any_press() || input.any_click();
}

void draw_row_background(ImVec2 min, ImVec2 max, bool is_active, bool highlighted) {
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    if (is_active || highlighted) draw_list->AddRectFilled(min, max, ui_kit::styled_opaque(theme::kHoveredFill), 6);
    if (is_active) {
        ui_kit::stroke_inside(draw_list, min, max, ui_kit::hairline(), 6);
        draw_list->AddRectFilled(ImVec2(min.x, min.y + 8), ImVec2(min.x + 2, max.y - 8),
                                 ui_kit::styled_opaque(theme::kAccentColor), 3);
    }
    const float cy = min.y + kRowHeight / 2;
    const ImU32 badge = is_active ? theme::from_premultiplied(38, 38, 38, 38) : theme::from_premultiplied(18, 18, 18, 18);
    draw_list->AddRectFilled(ImVec2(min.x + 12, cy - 12), ImVec2(min.x + 36, cy + 12), ui_kit::styled(badge), 4);
}

// The rename field placed on the name area. Returns the committed text, if the edit was committed this frame.
std::optional<std::string> rename_field(const portlatch::FrameInput& input, const std::string& label, RenameEdit& edit,
                                        std::string_view name, ImVec2 min, ImVec2 max) {
    ImGui::SetCursorScreenPos(min);
    ImFont* font = theme::font(TextStyle::body);
    if (font != nullptr) ImGui::PushFont(font);
    // The field sits on the 19-point name area: the theme's tall padding would cover the count text below it.
    const float font_size = ImGui::GetFontSize();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, std::max((max.y - min.y - font_size) / 2, 0.0f)));
    ImGui::PushStyleColor(ImGuiCol_Text, theme::opaque(theme::kTextColor));
    ImGui::SetNextItemWidth(max.x - min.x);
    if (edit.focus_requested) ImGui::SetKeyboardFocusHere();
    ImGui::InputText(label.c_str(), &edit.text);
    if (ImGui::IsItemActive()) edit.focus_requested = false;
    const bool lost_focus = ImGui::IsItemDeactivated();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    if (font != nullptr) ImGui::PopFont();
    if (lost_focus && edit.text != name && committing_input(input)) return edit.text;
    return std::nullopt;
}

}  // namespace

bool rename_awaits_focus() {
    for (auto& [id, edit] : rename_edits()) {
        if (focus_pending(edit)) return true;
    }
    return false;
}

std::optional<SidebarAction> paint_sidebar_boards(const portlatch::FrameInput& input,
                                                  std::span<const data::board_item::BoardSummary> boards,
                                                  std::int64_t active_board_id) {
    std::optional<SidebarAction> action;
    if (ImGui::BeginChild(kBoardsScrollId, ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground)) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        ui_kit::space(12);
        ImGui::Indent(kListInset);
        ImGui::PushItemWidth(std::max(ImGui::GetContentRegionAvail().x - kListInset, 1.0f));
        for (std::size_t i = 0; i < boards.size(); ++i) {
            const auto& board = boards[i];
            if (i > 0) ui_kit::space(kRowGap);
            const auto row = paint_board_row(input, board.id, board.name, board_count_text(board.item_count),
                                             board.id == active_board_id, board_row_shortcut_text(i + 1));
            if (row) action = to_sidebar_action(*row, board.id);
        }
        ui_kit::space(12);
        if (paint_create_board_button()) action = CreateBoard{};
        ui_kit::space(16);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::CalcItemWidth());
        ui_kit::label(TextStyle::small, theme::opaque(ui_kit::kFaintText), kCaption, false);
        ImGui::PopTextWrapPos();
        ImGui::PopItemWidth();
        ImGui::Unindent(kListInset);
        ImGui::PopStyleVar();
    }
    ImGui::EndChild();
    return action;
}

std::optional<BoardRowAction> paint_board_row(const portlatch::FrameInput& input, std::int64_t board_id,
                                              std::string_view name, std::string_view count_text, bool is_active,
                                              const std::optional<std::string>& shortcut_text) {
    const bool live = !ui_kit::disabled();
    const ImVec2 r_min = ImGui::GetCursorScreenPos();
    const ImVec2 r_max(r_min.x + ImGui::CalcItemWidth(), r_min.y + kRowHeight);
    const float cy = r_min.y + kRowHeight / 2;

    const std::string edit_label = row_label("board-name-edit", board_id);
    const ImGuiID edit_id = ImGui::GetID(edit_label.c_str());
    auto& edits = rename_edits();
    const auto found = edits.find(edit_id);
    RenameEdit* edit = found == edits.end() ? nullptr : &found->second;
    // The field stays on screen one frame after it lost the focus, so that ImGui can report the loss.
    const bool editing = ImGui::GetActiveID() == edit_id;
    const bool field_shown =
        edit != nullptr && (editing || focus_pending(*edit) || GImGui->ActiveIdPreviousFrame == edit_id);
    const bool pointer_in_row = live && pointer_in(input, r_min, r_max);

    draw_row_background(r_min, r_max, is_active, editing || pointer_in_row);

    const ImVec2 n_min(r_min.x + 44, r_min.y + 8);
    const ImVec2 n_max(std::max(r_max.x - 68, r_min.x + 68), r_min.y + 27);
    const ImVec2 d_min(r_max.x - 60, cy - 12);
    const ImVec2 d_max(r_max.x - 4, cy + 12);

    // The name and delete areas go before the row itself: ImGui gives the hover to the first item submitted
    // under the pointer, so the row takes only what they leave.
    bool name_clicked = false;
    bool rename_started = false;
    std::optional<std::string> committed;
    if (field_shown) {
        committed = rename_field(input, edit_label, *edit, name, n_min, n_max);
    } else {
        ImGui::SetCursorScreenPos(n_min);
        name_clicked = ImGui::InvisibleButton(row_label("board-name-hit", board_id).c_str(),
                                              ImVec2(n_max.x - n_min.x, n_max.y - n_min.y));
        if (name_clicked && input.double_clicked(portlatch::PointerButton::primary)) {
            edits[edit_id] = RenameEdit{std::string(name), true, ImGui::GetCurrentContext(), ImGui::GetFrameCount()};
            // ImGui keeps the last edited field's cursor and undo steps and reuses them when that field takes the
            // focus again, which would put the caret after the name; without them every rename selects it whole.
            if (ImGuiInputTextState* kept = ImGui::GetInputTextState(edit_id)) kept->ID = 0;
            rename_started = true;
        }
        ui_kit::draw_text(n_min, TextStyle::body, theme::opaque(theme::kTextColor), name);
    }
    ui_kit::draw_text(ImVec2(r_min.x + 44, r_min.y + 28), TextStyle::small, theme::opaque(ui_kit::kMutedText),
                      count_text);

    ImGui::SetCursorScreenPos(d_min);
    const bool delete_clicked = ImGui::InvisibleButton(row_label("board-delete-hit", board_id).c_str(),
                                                       ImVec2(d_max.x - d_min.x, d_max.y - d_min.y));
    const bool delete_hovered = ImGui::IsItemHovered();

    ImGui::SetCursorScreenPos(r_min);
    const bool row_clicked =
        ImGui::InvisibleButton(row_label("board-row", board_id).c_str(), ImVec2(r_max.x - r_min.x, kRowHeight));

    if (editing || field_shown || pointer_in_row || delete_hovered) {
        ui_kit::draw_text_right(r_max.x - 4, cy, TextStyle::small, theme::opaque(ui_kit::kDestructiveText), "Delete");
        if (delete_clicked) return BoardRowDelete{};
    } else if (shortcut_text) {
        ui_kit::draw_text_right(r_max.x - 4, cy, TextStyle::small, theme::opaque(ui_kit::kFaintText),
                                display_shortcut_label(*shortcut_text));
    }

    if (committed) return BoardRowRename{*committed};
    if (rename_started) return std::nullopt;
    if (row_clicked || name_clicked) return BoardRowSwitch{};
    return std::nullopt;
}

bool paint_create_board_button() {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 size(ImGui::CalcItemWidth(), 36);
    const ImVec2 max(min.x + size.x, min.y + size.y);
    const bool clicked = ImGui::InvisibleButton("New board", size);
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    const ImU32 fill = hovered ? theme::opaque(theme::kHoveredFill) : theme::from_premultiplied(4, 4, 4, 4);
    draw_list->AddRectFilled(min, max, ui_kit::styled(fill), 6);
    ui_kit::stroke_inside(draw_list, min, max, ui_kit::hairline(), 6);
    ui_kit::draw_text_centred(ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2 - 1), TextStyle::body,
                              theme::opaque(ui_kit::kFaintText), "+  New board");
    return clicked;
}

}  // namespace sidebar
