// Shared ImGui helpers: themed text and fixed front windows.
#include "ui_kit.hpp"

#include <imgui_internal.h>

namespace ui_kit {

// Draws and measures text in theme styles and opens windows that stay in front, all within the
// current ImGui frame. Colours for the draw list go through styled(), which applies the style's
// global alpha, while label() pushes its colour and lets ImGui apply that alpha. Text takes the
// theme's font, or ImGui's current one when the theme has none.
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

void space(float points) { ImGui::Dummy(ImVec2(0.0f, points)); }

bool begin_front_window(const char* id, ImVec2 position, ImVec2 pivot, ImVec2 size, ImGuiWindowFlags extra_flags) {
    ImGui::SetNextWindowPos(position, ImGuiCond_Always, pivot);
    // One positive side is enough to set the size. With neither positive, no size is set here and
    // ImGui sizes the window itself.
    if (size.x > 0 || size.y > 0) ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | extra_flags;
    const bool open = ImGui::Begin(id, nullptr, flags);
    // Begin must come first, since GetCurrentWindow returns the window that Begin has just made
    // current.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    return open;
}

}  // namespace ui_kit
