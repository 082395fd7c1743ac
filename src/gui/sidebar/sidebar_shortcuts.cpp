// The read-only shortcut help of the settings tab, drawn from the keyboard's own shortcut table.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "sidebar/sidebar.hpp"
#include "ui_kit.hpp"

namespace sidebar {

namespace {

using theme::TextStyle;

// Splits app::SHORTCUTS by position into two titled groups and draws each entry as a label on the
// left with its key pill on the right. paint_supported_shortcuts_section sets the insets and
// spacing, paint_shortcut_group adds hairlines between rows, and paint_shortcut_row measures a
// pill before placing it. Measuring and painting both go through pill_text and pill_size, so the
// reserved and drawn sizes agree.
constexpr float kHelpSide = 12;
constexpr float kRowSpacing = 8;
// The groups depend on table order: the first eight entries are the core actions and the rest are
// layout and history. Inserting an entry among the first eight pushes the eighth into the other
// group, so this count must follow the table.
constexpr std::size_t kCoreActionRows = 8;

void paint_hairline() {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ImGui::Dummy(ImVec2(width, 1));
    const float y = min.y + 0.5f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, y), ImVec2(min.x + width, y), ui_kit::hairline(), 1);
}

// Arrows and the Shift sign sit low in the monospace face; a larger size keeps them legible.
bool has_large_sign(std::string_view text) {
    // Only U+21B5 and U+21E7 count; other arrows and key signs keep the normal size.
    return text.find("\u21B5") != std::string_view::npos || text.find("\u21E7") != std::string_view::npos;
}

// A key text laid out as its pill shows it.
struct PillText {
    std::string text;
    // Borrowed from ImGui's font atlas, and set to the current font when the monospace lookup
    // finds nothing.
    ImFont* font;
    float size;
    // Size of the text alone, without the pill's padding.
    ImVec2 extent;
};

PillText pill_text(std::string_view key_text) {
    PillText pill{display_shortcut_label(key_text), nullptr, 0, {}};
    // The monospace style is 10 points, so a text with a large sign gets 13. Both sizes are baked
    // by the theme; the lookup needs an exact match, so another increment could end in the
    // fallback font.
    pill.size = theme::style_font(TextStyle::monospace).size + (has_large_sign(pill.text) ? 3.0f : 0.0f);
    pill.font = theme::font(theme::Family::monospace, pill.size);
    if (pill.font == nullptr) pill.font = ImGui::GetFont();
    pill.extent = pill.font->CalcTextSizeA(pill.size, FLT_MAX, 0.0f, pill.text.data(),
                                           pill.text.data() + pill.text.size());
    return pill;
}

// Adds 6 points left and right and 1 above and below, matching the text offset in
// paint_shortcut_pill. A text of 30 by 10 gives a pill of 42 by 12.
ImVec2 pill_size(const PillText& pill) { return {pill.extent.x + 12, pill.extent.y + 2}; }


void paint_shortcut_row(const app::ShortcutEntry& row) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const float height = ImGui::GetFrameHeight();
    const ImVec2 pill = pill_size(pill_text(app::shortcut_text(row)));
    const float label_height = ui_kit::text_size(TextStyle::small, row.label).y;
    ui_kit::draw_text(ImVec2(origin.x, origin.y + (height - label_height) / 2), TextStyle::small,
                      theme::opaque(theme::kTextColor), row.label);
    // Right-aligns the pill: in a row 200 wide, a pill of 42 starts 158 from the left.
    ImGui::SetCursorScreenPos(ImVec2(origin.x + width - pill.x, origin.y + (height - pill.y) / 2));
    paint_shortcut_pill(app::shortcut_text(row));
    // The pill moved the cursor, so it returns to the row's start and one item of the full row
    // size is reserved. The next row then starts below the frame height, whatever the pill's
    // height.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(width, height));
}

}  // namespace

std::span<const app::ShortcutEntry> core_action_shortcuts() {
    return std::span(app::SHORTCUTS).first(kCoreActionRows);
}

std::span<const app::ShortcutEntry> layout_history_shortcuts() {
    return std::span(app::SHORTCUTS).subspan(kCoreActionRows);
}

void paint_supported_shortcuts_section() {
    // Narrows the right side until the function returns, mirroring the indent on the left, so
    // pills and hairlines stop short of both edges.
    const ui_kit::RightInset inset(kHelpSide);
    ImGui::Indent(kHelpSide);
    ImGui::BeginGroup();
    // With no item spacing, the vertical gaps are exactly those given to ui_kit::space.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ui_kit::label(TextStyle::body, theme::opaque(theme::kTextColor), "Implemented");
    ui_kit::space(2);
    ui_kit::label(TextStyle::small, theme::opaque(ui_kit::kFaintText), "Bindings grouped by task.");
    ui_kit::space(12);
    paint_shortcut_group("Core actions", core_action_shortcuts());
    ui_kit::space(12);
    paint_shortcut_group("Layout + history", layout_history_shortcuts());
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    ImGui::Unindent(kHelpSide);
}

void paint_shortcut_group(std::string_view title, std::span<const app::ShortcutEntry> rows) {
    ui_kit::label(TextStyle::small, theme::opaque(ui_kit::kMutedText), title);
    ui_kit::space(4);
    bool first = true;
    for (const auto& row : rows) {
        if (!first) paint_hairline();
        first = false;
        ui_kit::space(3);
        paint_shortcut_row(row);
        ui_kit::space(3);
    }
}

void paint_shortcut_pill(std::string_view key_text) {
    const PillText pill = pill_text(key_text);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 size = pill_size(pill);
    const ImVec2 max(min.x + size.x, min.y + size.y);
    ImGui::Dummy(size);
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    // Premultiplied 15 in all four channels is white at about 6 percent opacity.
    draw_list->AddRectFilled(min, max, ui_kit::styled(theme::from_premultiplied(15, 15, 15, 15)), 3);
    ui_kit::stroke_inside(draw_list, min, max, ui_kit::hairline(), 3);
    draw_list->AddText(pill.font, pill.size, ImVec2(min.x + 6, min.y + 1), ui_kit::styled_opaque(theme::kTextColor),
                       pill.text.data(), pill.text.data() + pill.text.size());
    const ImVec2 text_at(min.x + 6, min.y + 1);
    // Text added directly to a draw list bypasses ImGui's logging, so it is reported here for text
    // captures.
    ImGui::LogRenderedText(&text_at, pill.text.data(), pill.text.data() + pill.text.size());
}

}  // namespace sidebar
