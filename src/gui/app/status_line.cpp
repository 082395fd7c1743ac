// Fitting and drawing the status line.
#include "app/status_line.hpp"

#include <imgui.h>

#include <algorithm>

#include "ui_kit.hpp"

namespace app {

namespace {

constexpr float kEdgeInset = 16.0f;  // the reopen chip's distance from the canvas edges
constexpr float kChipGap = 12.0f;
constexpr float kPaddingX = 8.0f;  // the chip's own padding, so the two read as one row
constexpr float kPaddingY = 6.0f;
constexpr float kRounding = 6.0f;

}  // namespace

canvas::geometry::Rect status_line_area(const canvas::geometry::Rect& canvas_area, std::optional<float> chip_right) {
    const float height = ui_kit::text_size(theme::TextStyle::small, "Ag").y + 2 * kPaddingY;
    const float left = chip_right ? *chip_right + kChipGap : canvas_area.min.x + kEdgeInset;
    const float right = std::max(left, canvas_area.max.x - kEdgeInset);
    const float bottom = canvas_area.max.y - kEdgeInset;
    return {{left, bottom - height}, {right, bottom}};
}

std::string draw_status_line(std::string_view status, const canvas::geometry::Rect& area) {
    const std::string text = ui_kit::fit_one_line(status, area.width() - 2 * kPaddingX, theme::TextStyle::small);
    if (text.empty()) return text;
    const ImVec2 size = ui_kit::text_size(theme::TextStyle::small, text);
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    // A backing like the chip's keeps the text readable over images and bright backgrounds.
    const ImVec2 min(area.min.x, area.min.y);
    const ImVec2 max(area.min.x + size.x + 2 * kPaddingX, area.max.y);
    draw_list->PushClipRect(ImVec2(area.min.x, area.min.y), ImVec2(area.max.x, area.max.y), true);
    draw_list->AddRectFilled(min, max, theme::opaque(theme::kHoveredFill), kRounding);
    ui_kit::draw_text(ImVec2(min.x + kPaddingX, (min.y + max.y - size.y) / 2), theme::TextStyle::small,
                      theme::opaque(ui_kit::kMutedText), text);
    draw_list->PopClipRect();
    return text;
}

}  // namespace app
