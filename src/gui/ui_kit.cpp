// Shared ImGui helpers: themed text and fixed front windows.
#include "ui_kit.hpp"

#include <imgui_internal.h>

#include <algorithm>

namespace ui_kit {

ImU32 hairline() { return styled(theme::from_premultiplied(20, 20, 20, 20)); }

ImU32 styled(ImU32 colour) { return ImGui::GetColorU32(colour); }

bool disabled() { return (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0; }

ImVec2 text_size(theme::TextStyle style, std::string_view text) {
    ImFont* font = theme::font(style);
    if (font == nullptr) font = ImGui::GetFont();
    const float size = theme::style_font(style).size;
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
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
