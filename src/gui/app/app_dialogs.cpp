// The fixed, centred confirmation windows of destructive actions and their header and button styles.
#include "app/app_dialogs.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "app/context_menu.hpp"
#include "ui_kit.hpp"
#include "util/format.hpp"

namespace app {

namespace {

using theme::TextStyle;

// At these values the window is at least 340 + 2 * 12 = 364 wide, and body text at that width
// wraps at 340 - 2 * 12 = 316.
constexpr float kMinContentWidth = 340;
constexpr float kMargin = 12;

// The five colours and two style variables pushed here must match the pop counts below, or the
// style leaks into whatever is drawn next.
bool styled_button(std::string_view text, ImU32 fill, ImU32 stroke) {
    ImGui::PushStyleColor(ImGuiCol_Button, fill);
    // The buttons keep their fill when hovered or pressed.
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, fill);
    ImGui::PushStyleColor(ImGuiCol_Border, stroke);
    ImGui::PushStyleColor(ImGuiCol_Text, theme::opaque(theme::kTextColor));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4.0f);
    // The copy gives ImGui the null-terminated string that a string_view does not promise. The
    // text is also the button's ID, so two buttons in one window need different texts.
    const bool clicked = ImGui::Button(std::string(text).c_str());
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(5);
    return clicked;
}

// The widest the content is allowed to lay out at: the minimum, or wider when the window grew for a long line.
float content_width() { return std::max(ImGui::GetContentRegionAvail().x, kMinContentWidth); }

}  // namespace

void begin_destructive_dialog(std::string_view title) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Applies to the next window begun, so it has to come before begin_front_window.
    ImGui::SetNextWindowSizeConstraints(ImVec2(kMinContentWidth + 2 * kMargin, 0), ImVec2(FLT_MAX, FLT_MAX));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kMargin, kMargin));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, theme::opaque(theme::kWindowFill));
    ImGui::PushStyleColor(ImGuiCol_Border, theme::from_premultiplied(119, 35, 22, 150));
    ui_kit::begin_front_window(std::string(title).c_str(), ImVec2(display.x / 2, display.y / 2), ImVec2(0.5f, 0.5f),
                               ImVec2(0, 0), ImGuiWindowFlags_AlwaysAutoResize);
    // The window has taken its padding, border and fill by now; popping here keeps them from the
    // widgets inside it.
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
    // With no automatic spacing, vertical gaps come from explicit ui_kit::space calls. This push
    // stays open until end_destructive_dialog.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
}

void end_destructive_dialog() {
    // Pushed inside the window, so it is popped before End.
    ImGui::PopStyleVar();
    ImGui::End();
}

void destructive_dialog_header(std::string_view title) {
    ui_kit::space(12);
    ui_kit::label(TextStyle::heading, theme::opaque(theme::kTextColor), title);
    ui_kit::space(8);
    // Read before the Dummy moves the cursor on.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = content_width();
    // Draw list calls take no room in the layout, so this reserves the line's one-pixel row.
    ImGui::Dummy(ImVec2(width, 1));
    ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y + 0.5f), ImVec2(at.x + width, at.y + 0.5f),
                                        ui_kit::hairline(), 1.0f);
}

bool secondary_dialog_button(std::string_view text) {
    return styled_button(text, theme::opaque(theme::kHoveredFill), theme::from_premultiplied(20, 20, 20, 20));
}

bool destructive_action_button(std::string_view text) {
    return styled_button(text, theme::from_premultiplied(33, 10, 6, 42), theme::from_premultiplied(119, 35, 22, 150));
}

namespace {

// "Cancel" and then the destructive button, side by side.
DialogChoice cancel_and_confirm_buttons(std::string_view confirm_text) {
    DialogChoice choice = DialogChoice::None;
    if (secondary_dialog_button("Cancel")) choice = DialogChoice::Cancel;
    ImGui::SameLine(0, 12);
    // The button call stands first so that it is drawn even in a frame where Cancel was clicked;
    // the other way round, && would skip it.
    if (destructive_action_button(confirm_text) && choice == DialogChoice::None) choice = DialogChoice::Confirm;
    return choice;
}

// The body's frame: a margin of 12 on every side, no fill. `body` draws inside it at the wrap width it is given.
template <typename Body>
DialogChoice show_dialog(std::string_view title, Body&& body) {
    begin_destructive_dialog(title);
    destructive_dialog_header(title);
    // Measured before Indent, which would already take the left margin off the available width:
    // with 400 available this gives 376, after Indent it would give 364.
    const float wrap_width = content_width() - 2 * kMargin;
    ui_kit::space(kMargin);
    ImGui::Indent(kMargin);
    const DialogChoice choice = body(wrap_width);
    ui_kit::space(kMargin);
    ImGui::Unindent(kMargin);
    end_destructive_dialog();
    return choice;
}

void wrapped_note(float wrap_width, std::string_view text) {
    // The wrap position is counted from the window's left edge, not from the cursor, so the
    // current indent is added.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap_width);
    ui_kit::label(TextStyle::small, theme::opaque(ui_kit::kMutedText), text);
    ImGui::PopTextWrapPos();
    ui_kit::space(12);
}

}  // namespace

DialogChoice show_delete_board_dialog(std::string_view board_name) {
    // The body runs before show_dialog returns, so capturing board_name by reference holds.
    return show_dialog(kDeleteBoardDialogTitle, [&](float wrap_width) {
        ui_kit::label(TextStyle::body, theme::opaque(theme::kTextColor), util::format("Delete \"{}\"?", board_name));
        ui_kit::space(4);
        wrapped_note(wrap_width,
                     "Images stay in the shared Library. Placements, arrows, lines, and textboxes on this board will "
                     "be removed.");
        return cancel_and_confirm_buttons("Delete board");
    });
}

DialogChoice show_remove_assets_dialog(std::string_view title) {
    // The title is also the ImGui window name, so the singular and plural forms are separate
    // windows with the same body.
    return show_dialog(title, [](float wrap_width) {
        wrapped_note(wrap_width, kRemovalDialogBody);
        return cancel_and_confirm_buttons("Remove from Library");
    });
}

}  // namespace app
