// Small ImGui helpers shared by the shell's panels: text in a theme style and colour, fixed windows kept in front,
// and the rectangle conversions between the canvas geometry and ImGui.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "canvas/geometry.hpp"
#include "theme.hpp"

struct ImGuiWindow;

namespace ui_kit {

// Text colours beyond the theme's main text colour, and the faint hairline of panels and widgets.
inline constexpr std::uint32_t kMutedText = 0x8C8C8C;
inline constexpr std::uint32_t kFaintText = 0x666666;
inline constexpr std::uint32_t kDestructiveText = 0xCA3C25;
ImU32 hairline();

// A colour with the current style alpha applied, so that drawing inside ImGui::BeginDisabled fades like widgets.
ImU32 styled(ImU32 colour);
inline ImU32 styled_opaque(std::uint32_t rgb) { return styled(theme::opaque(rgb)); }

inline ImVec2 to_imvec(canvas::geometry::Point p) { return {p.x, p.y}; }
inline canvas::geometry::Point to_point(ImVec2 v) { return {v.x, v.y}; }
inline canvas::geometry::Rect to_rect(ImVec2 min, ImVec2 max) { return {to_point(min), to_point(max)}; }
// True while ImGui::BeginDisabled is in effect: nothing drawn there may react.
bool disabled();

// The size of one line of text in a theme style.
ImVec2 text_size(theme::TextStyle style, std::string_view text);
// The text as one line no wider than `width` points in the style: control characters become blanks, and a text
// too wide is cut at a character boundary and ends in "…". Empty when not even the ellipsis fits.
std::string fit_one_line(std::string_view text, float width, theme::TextStyle style);
// One line of text with its top-left corner at `position`, on the current window's draw list.
void draw_text(ImVec2 position, theme::TextStyle style, ImU32 colour, std::string_view text);
// One line of text centred on `centre`.
void draw_text_centred(ImVec2 centre, theme::TextStyle style, ImU32 colour, std::string_view text);
// One line of text whose right edge is at `right_x`, vertically centred on `centre_y`.
void draw_text_right(float right_x, float centre_y, theme::TextStyle style, ImU32 colour, std::string_view text);
// A label at the cursor, in a style and colour; `wrap` wraps it at the window's content width.
void label(theme::TextStyle style, ImU32 colour, std::string_view text, bool wrap = false);

// A 1-point outline drawn inside the rectangle's edge (its centre line half a point in).
void stroke_inside(ImDrawList* draw_list, ImVec2 min, ImVec2 max, ImU32 colour, float rounding,
                   ImDrawFlags flags = 0);

// Moves the cursor down without adding item spacing.
void space(float points);

// A window with a fixed id at a fixed place, without decoration, never moved, never saved, and brought to the
// front of the display order when drawn, so that the order of drawing is the stacking order. Pair with
// ImGui::End(); the return value of Begin is passed on.
bool begin_front_window(const char* id, ImVec2 position, ImVec2 pivot, ImVec2 size, ImGuiWindowFlags extra_flags = 0);

// Moves the window of that id in front of every other one when it was drawn in this frame: for a window that must
// cover panels drawn after it. The pointer reaches it first from the next frame on, as ImGui finds the hovered
// window by this order.
void bring_to_front(const char* id);

// True when a window begun in this frame stays hidden in it: ImGui sizes a new auto-sized window (a dialog or a
// menu shown for the first time) in its first frame and draws it only in the next, so that frame must be asked for,
// or the window would wait for the user's next input. Call after the frame's last window.
bool window_waits_for_next_frame();

// Narrows the current window's content region on the right for its lifetime, so that widgets laid out against
// the available width stop that many points short of the window's edge, as in a child region of their own.
class RightInset {
public:
    explicit RightInset(float points);
    ~RightInset();
    RightInset(const RightInset&) = delete;
    RightInset& operator=(const RightInset&) = delete;

private:
    ImGuiWindow* window_;
    float points_;
};

}  // namespace ui_kit
