// Shared ImGui helpers: themed text, text fitted to a width, and fixed front windows.
#include "ui_kit.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <vector>

#include "util/text.hpp"

namespace ui_kit {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// One line of valid UTF-8: invalid bytes replaced, and line breaks, tabs and other control characters turned
// into blanks, since a decode error's text may carry any of them.
std::string one_line(std::string_view text) {
    const std::string valid = util::utf8_lossy(text);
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

ImU32 hairline() { return styled(theme::from_premultiplied(20, 20, 20, 20)); }

ImU32 styled(ImU32 colour) { return ImGui::GetColorU32(colour); }

bool disabled() { return (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0; }

ImVec2 text_size(theme::TextStyle style, std::string_view text) {
    ImFont* font = theme::font(style);
    if (font == nullptr) font = ImGui::GetFont();
    const float size = theme::style_font(style).size;
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

std::string fit_one_line(std::string_view text, float width, theme::TextStyle style) {
    std::string line = one_line(text);
    if (text_size(style, line).x <= width) return line;
    // The longest prefix that fits with the ellipsis after it; widths grow with the prefix, so a binary search.
    const auto ends = character_ends(line);
    std::size_t low = 0;  // prefixes of `low` characters fit
    std::size_t high = ends.size();
    const auto fits = [&](std::size_t characters) {
        std::string cut = line.substr(0, characters == 0 ? 0 : ends[characters - 1]);
        cut.append(kEllipsis);
        return text_size(style, cut).x <= width;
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

void draw_text(ImVec2 position, theme::TextStyle style, ImU32 colour, std::string_view text) {
    ImFont* font = theme::font(style);
    if (font == nullptr) font = ImGui::GetFont();
    ImGui::GetWindowDrawList()->AddText(font, theme::style_font(style).size, position, styled(colour), text.data(),
                                        text.data() + text.size());
    // As ImGui's own widgets do, so that a text capture (ImGui's logging) sees what was drawn.
    ImGui::LogRenderedText(&position, text.data(), text.data() + text.size());
}

void draw_text_centred(ImVec2 centre, theme::TextStyle style, ImU32 colour, std::string_view text) {
    const ImVec2 size = text_size(style, text);
    draw_text(ImVec2(centre.x - size.x / 2, centre.y - size.y / 2), style, colour, text);
}

void draw_text_right(float right_x, float centre_y, theme::TextStyle style, ImU32 colour, std::string_view text) {
    const ImVec2 size = text_size(style, text);
    draw_text(ImVec2(right_x - size.x, centre_y - size.y / 2), style, colour, text);
}

void label(theme::TextStyle style, ImU32 colour, std::string_view text, bool wrap) {
    ImFont* font = theme::font(style);
    if (font != nullptr) ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    if (wrap) ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (wrap) ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    if (font != nullptr) ImGui::PopFont();
}

void stroke_inside(ImDrawList* draw_list, ImVec2 min, ImVec2 max, ImU32 colour, float rounding, ImDrawFlags flags) {
    draw_list->AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f), colour,
                       std::max(rounding - 0.5f, 0.0f), flags, 1.0f);
}

void space(float points) { ImGui::Dummy(ImVec2(0.0f, points)); }

bool begin_front_window(const char* id, ImVec2 position, ImVec2 pivot, ImVec2 size, ImGuiWindowFlags extra_flags) {
    ImGui::SetNextWindowPos(position, ImGuiCond_Always, pivot);
    if (size.x > 0 || size.y > 0) ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | extra_flags;
    const bool open = ImGui::Begin(id, nullptr, flags);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    return open;
}

void bring_to_front(const char* id) {
    ImGuiWindow* window = ImGui::FindWindowByName(id);
    if (window != nullptr && window->Active) ImGui::BringWindowToDisplayFront(window);
}

bool window_waits_for_next_frame() {
    const ImGuiContext& context = *ImGui::GetCurrentContext();
    return std::any_of(context.Windows.begin(), context.Windows.end(), [](const ImGuiWindow* window) {
        // A child's hidden state follows its parent; a top-level window hidden while appearing is being measured.
        return window->Active && window->Hidden && window->Appearing && !window->IsFallbackWindow &&
               (window->Flags & ImGuiWindowFlags_ChildWindow) == 0;
    });
}

RightInset::RightInset(float points) : window_(ImGui::GetCurrentWindow()), points_(points) {
    window_->ContentRegionRect.Max.x -= points_;
    window_->WorkRect.Max.x -= points_;
}

RightInset::~RightInset() {
    window_->ContentRegionRect.Max.x += points_;
    window_->WorkRect.Max.x += points_;
}

}  // namespace ui_kit
