// Fitting and drawing the status line.
#include "app/status_line.hpp"

#include <imgui.h>

#include <algorithm>
#include <vector>

#include "ui_kit.hpp"
#include "util/text.hpp"

namespace app {

namespace {

constexpr float kEdgeInset = 16.0f;  // the reopen chip's distance from the canvas edges
constexpr float kChipGap = 12.0f;
constexpr float kPaddingX = 8.0f;  // the chip's own padding, so the two read as one row
constexpr float kPaddingY = 6.0f;
constexpr float kRounding = 6.0f;
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// One line of valid UTF-8: invalid bytes replaced, and line breaks, tabs and other control characters turned
// into blanks, since a decode error's text may carry any of them.
std::string one_line(std::string_view status) {
    const std::string valid = util::utf8_lossy(status);
    std::string line;
    line.reserve(valid.size());
    for (const char c : valid) line.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c);
    return line;
}

// The byte offsets at which a cut keeps whole characters, the end included.
std::vector<std::size_t> character_ends(std::string_view text) {
    std::vector<std::size_t> ends;
    for (std::size_t at = 0; at < text.size();) {
        char32_t code_point = 0;
        const std::size_t length = std::max<std::size_t>(util::decode_utf8_at(text, at, code_point), 1);
        at += length;
        ends.push_back(at);
    }
    return ends;
}

}  // namespace

canvas::geometry::Rect status_line_area(const canvas::geometry::Rect& canvas_area, std::optional<float> chip_right) {
    const float height = ui_kit::text_size(theme::TextStyle::small, "Ag").y + 2 * kPaddingY;
    const float left = chip_right ? *chip_right + kChipGap : canvas_area.min.x + kEdgeInset;
    const float right = std::max(left, canvas_area.max.x - kEdgeInset);
    const float bottom = canvas_area.max.y - kEdgeInset;
    return {{left, bottom - height}, {right, bottom}};
}

std::string fit_status_text(std::string_view status, float width, theme::TextStyle style) {
    std::string line = one_line(status);
    if (ui_kit::text_size(style, line).x <= width) return line;
    // The longest prefix that fits with the ellipsis after it; widths grow with the prefix, so a binary search.
    const auto ends = character_ends(line);
    std::size_t low = 0;  // prefixes of `low` characters fit
    std::size_t high = ends.size();
    const auto fits = [&](std::size_t characters) {
        std::string cut = line.substr(0, characters == 0 ? 0 : ends[characters - 1]);
        cut.append(kEllipsis);
        return ui_kit::text_size(style, cut).x <= width;
    };
    if (!fits(0)) return {};
    while (low + 1 < high) {
        const std::size_t middle = (low + high) / 2;
        if (fits(middle)) {
            low = middle;
        } else {
            high = middle;
        }
    }
    std::string cut = line.substr(0, low == 0 ? 0 : ends[low - 1]);
    cut.append(kEllipsis);
    return cut;
}

std::string draw_status_line(std::string_view status, const canvas::geometry::Rect& area) {
    const std::string text = fit_status_text(status, area.width() - 2 * kPaddingX, theme::TextStyle::small);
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
