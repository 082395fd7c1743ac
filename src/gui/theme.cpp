// Font baking and style values. ImGui has no font families, so every (family, size) the interface draws with is
// its own ImFont: DM Sans first, with DejaVu merged in for the glyphs DM Sans lacks (⌘ ⇧ ↵ ⌃ ⌥ among them).
#include "theme.hpp"

#include <stb_truetype.h>

#include <cstdio>
#include <cstring>
#include <span>

#include "embedded_resources.hpp"
#include "util/premultiplied.hpp"

namespace theme {

namespace {

// Latin with its extensions, general punctuation, arrows and technical symbols (the key symbols).
const ImWchar kGlyphRanges[] = {0x0020, 0x017F, 0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0};

// Body text first: the atlas's first font is ImGui's default.
constexpr float kProportionalSizes[] = {12, 10, 11, 13, 16};
constexpr float kMonospaceSizes[] = {10, 11, 13};

bool readable(std::span<const std::uint8_t> data) {
    const int offset = stbtt_GetFontOffsetForIndex(data.data(), 0);
    stbtt_fontinfo info;
    return offset >= 0 && stbtt_InitFont(&info, data.data(), offset) != 0;
}

void font_name(char (&name)[40], Family family, float size) {
    // GCC allows for any float; the sizes are those of the tables above, two digits at most, so the name fits.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"
    std::snprintf(name, sizeof name, "%s %s %g", kFontName,
                  family == Family::proportional ? "proportional" : "monospace", static_cast<double>(size));
#pragma GCC diagnostic pop
}

void add_font(ImFontAtlas& atlas, Family family, float size, float pixels_per_point) {
    // The bytes live in the program image: the atlas must not free them.
    const auto primary = embedded::dm_sans_regular();
    const auto fallback = family == Family::proportional ? embedded::dejavu_sans() : embedded::dejavu_sans_mono();
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    font_name(config.Name, family, size);
    atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(primary.data()), static_cast<int>(primary.size()),
                               size * pixels_per_point, &config, kGlyphRanges);
    // A merged source never replaces a glyph that an earlier one provided.
    ImFontConfig merged;
    merged.FontDataOwnedByAtlas = false;
    merged.MergeMode = true;
    font_name(merged.Name, family, size);
    atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(fallback.data()), static_cast<int>(fallback.size()),
                               size * pixels_per_point, &merged, kGlyphRanges);
}

ImVec4 color4(ImU32 color) { return ImGui::ColorConvertU32ToFloat4(color); }

}  // namespace

util::Status install_fonts(float pixels_per_point) {
    if (!readable(embedded::dm_sans_regular()) || !readable(embedded::dejavu_sans())) {
        return util::fail("default proportional font family");
    }
    if (!readable(embedded::dejavu_sans_mono())) return util::fail("default monospace font family");

    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    for (float size : kProportionalSizes) add_font(*io.Fonts, Family::proportional, size, pixels_per_point);
    for (float size : kMonospaceSizes) add_font(*io.Fonts, Family::monospace, size, pixels_per_point);
    if (!io.Fonts->Build()) return util::fail("default proportional font family");
    io.FontDefault = nullptr;
    io.FontGlobalScale = 1.0f / pixels_per_point;
    io.FontAllowUserScaling = false;  // no keyboard zoom of the interface
    return {};
}

ImFont* font(Family family, float size) {
    char wanted[40];
    font_name(wanted, family, size);
    for (ImFont* candidate : ImGui::GetIO().Fonts->Fonts) {
        if (candidate->ConfigData != nullptr && std::strcmp(candidate->ConfigData->Name, wanted) == 0) {
            return candidate;
        }
    }
    return nullptr;
}

ImFont* font(TextStyle style) {
    const StyleFont wanted = style_font(style);
    return font(wanted.family, wanted.size);
}

ImFont* largest_proportional_font() { return font(Family::proportional, 16); }

ImU32 opaque(std::uint32_t rgb) { return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 255); }

ImU32 from_premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    const auto straight = util::premultiplied::to_straight({r, g, b, a});
    return IM_COL32(straight.r, straight.g, straight.b, straight.a);
}

void apply_style(ImGuiStyle& style) {
    ImGui::StyleColorsDark(&style);
    const ImVec4 faint_stroke = color4(from_premultiplied(20, 20, 20, 20));
    style.Colors[ImGuiCol_Text] = color4(opaque(kTextColor));
    style.Colors[ImGuiCol_FrameBg] = color4(opaque(kWindowFill));
    style.Colors[ImGuiCol_FrameBgHovered] = color4(opaque(kHoveredFill));
    style.Colors[ImGuiCol_FrameBgActive] = faint_stroke;
    style.Colors[ImGuiCol_Button] = color4(opaque(kWindowFill));
    style.Colors[ImGuiCol_ButtonHovered] = color4(opaque(kHoveredFill));
    style.Colors[ImGuiCol_ButtonActive] = faint_stroke;
    style.Colors[ImGuiCol_WindowBg] = color4(opaque(kWindowFill));
    style.Colors[ImGuiCol_PopupBg] = color4(opaque(kWindowFill));
    style.Colors[ImGuiCol_Border] = faint_stroke;
    style.Colors[ImGuiCol_TextSelectedBg] = color4(opaque(kHoveredFill));
    style.FrameRounding = 8;
    style.WindowRounding = 0;
    style.PopupRounding = 0;
    style.ItemSpacing = ImVec2(12, 12);
    style.FramePadding = ImVec2(12, 8);
}

}  // namespace theme
