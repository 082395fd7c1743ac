// Small ImGui helpers shared by the shell's panels: text in a theme style and colour, fixed windows kept in front,
// and the rectangle conversions between the canvas geometry and ImGui.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string_view>

#include "canvas/geometry.hpp"
#include "theme.hpp"

namespace ui_kit {

inline ImVec2 to_imvec(canvas::geometry::Point p) { return {p.x, p.y}; }
inline canvas::geometry::Point to_point(ImVec2 v) { return {v.x, v.y}; }

// The size of one line of text in a theme style.
ImVec2 text_size(theme::TextStyle style, std::string_view text);
// One line of text with its top-left corner at `position`, on the current window's draw list.
void draw_text(ImVec2 position, theme::TextStyle style, ImU32 colour, std::string_view text);
// A label at the cursor, in a style and colour; `wrap` wraps it at the window's content width.
void label(theme::TextStyle style, ImU32 colour, std::string_view text, bool wrap = false);

// Moves the cursor down without adding item spacing.
void space(float points);

// A window with a fixed id at a fixed place, without decoration, never moved, never saved, and brought to the
// front of the display order when drawn, so that the order of drawing is the stacking order. Pair with
// ImGui::End(); the return value of Begin is passed on.
bool begin_front_window(const char* id, ImVec2 position, ImVec2 pivot, ImVec2 size, ImGuiWindowFlags extra_flags = 0);

}  // namespace ui_kit
