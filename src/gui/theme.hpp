// The look of the interface: the embedded fonts baked per family and size, the text styles, the dark colours
// with one warm accent, and the spacing. Applied once at application creation; drawing code looks fonts up here.
#pragma once

#include <imgui.h>

#include <cstdint>

#include "util/result.hpp"

namespace theme {

enum class Family { proportional, monospace };

enum class TextStyle { display, heading, body, button, small, monospace };

struct StyleFont {
    Family family;
    float size;  // points
};

constexpr StyleFont style_font(TextStyle style) {
    switch (style) {
        case TextStyle::display: return {Family::proportional, 16};
        case TextStyle::heading: return {Family::proportional, 13};
        case TextStyle::body: return {Family::proportional, 12};
        case TextStyle::button: return {Family::proportional, 11};
        case TextStyle::small: return {Family::proportional, 10};
        case TextStyle::monospace: return {Family::monospace, 10};
    }
    return {Family::proportional, 12};
}

// The font name under which DM Sans is registered; it stands in for the variable font of the same name.
inline constexpr const char* kFontName = "dm_sans_variable";

// Bakes every family and size the interface draws with into the atlas of the current context, at the given
// pixels per point (io.FontGlobalScale brings them back to points). The first font is proportional body text.
// Fails with "default proportional font family" or "default monospace font family" when a family's fonts
// cannot be read.
util::Status install_fonts(float pixels_per_point = 1);

// The dark visuals with the application's colours, rounding and spacing.
void apply_style(ImGuiStyle& style);

// The baked font of that family and size in the current context, or nullptr when none was baked.
ImFont* font(Family family, float size);
ImFont* font(TextStyle style);
// The proportional font at its largest baked size: the canvas's text layouter scales it.
ImFont* largest_proportional_font();

// Colours for drawing. Opaque ones are given as 0xRRGGBB; translucent ones premultiplied, and converted to the
// straight alpha that ImGui's renderer blends with.
ImU32 opaque(std::uint32_t rgb);
ImU32 from_premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

inline constexpr std::uint32_t kTextColor = 0xF0F0F0;
inline constexpr std::uint32_t kAccentColor = 0xE4CEB0;
inline constexpr std::uint32_t kPanelFill = 0x0A0A0A;
inline constexpr std::uint32_t kWindowFill = 0x161514;
inline constexpr std::uint32_t kHoveredFill = 0x22211F;

}  // namespace theme
