// The theme on a headless ImGui context: style values and converted colours, the baked fonts of both families,
// and where their glyphs come from (DM Sans first, DejaVu only for what DM Sans lacks).
#include "theme.hpp"

#include <gtest/gtest.h>
#include <stb_truetype.h>

#include <span>

#include "embedded_resources.hpp"
#include "gui_support/headless.hpp"

namespace {

// Checks the theme in two stages: style numbers and colours on a plain ImGuiStyle, then the fonts
// on a context that has baked them. Colours pass through u32 so that float values are compared as
// packed 8-bit channels. Glyph advances read from ImGui are compared with those advance_in
// computes from the embedded font files, which shows which file a glyph came from. The font tests
// must construct HeadlessContext with true before they look up a theme font.
ImU32 u32(const ImVec4& colour) { return ImGui::ColorConvertFloat4ToU32(colour); }

// The advance of a character at a pixel height, straight from a font file.
float advance_in(std::span<const std::uint8_t> font, ImWchar c, float size) {
    // Works without ImGui, so the expected number does not depend on the atlas under test. The
    // font bytes need to outlive this call's use of info, which points into them.
    stbtt_fontinfo info;
    stbtt_InitFont(&info, font.data(), stbtt_GetFontOffsetForIndex(font.data(), 0));
    int advance = 0;
    int bearing = 0;
    stbtt_GetCodepointHMetrics(&info, c, &advance, &bearing);
    // The metrics are in font units. The scale maps the font's ascent-to-descent height to the
    // pixel size, the same measure ImGui uses when it bakes a font by height.
    return static_cast<float>(advance) * stbtt_ScaleForPixelHeight(&info, size);
}

TEST(Theme, StyleSpacingRoundingAndConvertedColours) {
    gui_support::HeadlessContext context;
    ImGuiStyle style;
    // Applied to a local style, so the context's own style plays no part in the checks.
    theme::apply_style(style);
    EXPECT_EQ(style.ItemSpacing.x, 12);
    EXPECT_EQ(style.ItemSpacing.y, 12);
    EXPECT_EQ(style.FramePadding.x, 12);
    EXPECT_EQ(style.FramePadding.y, 8);
    EXPECT_EQ(style.FrameRounding, 8);
    EXPECT_EQ(style.WindowRounding, 0);
    EXPECT_EQ(style.PopupRounding, 0);
    EXPECT_EQ(u32(style.Colors[ImGuiCol_Text]), IM_COL32(0xF0, 0xF0, 0xF0, 255));
    EXPECT_EQ(u32(style.Colors[ImGuiCol_WindowBg]), IM_COL32(0x16, 0x15, 0x14, 255));
    EXPECT_EQ(u32(style.Colors[ImGuiCol_ButtonHovered]), IM_COL32(0x22, 0x21, 0x1F, 255));
    // (20, 20, 20, 20) premultiplied is white at alpha 20, not a near-black.
    EXPECT_EQ(u32(style.Colors[ImGuiCol_Border]), IM_COL32(255, 255, 255, 20));
    EXPECT_EQ(u32(style.Colors[ImGuiCol_ButtonActive]), IM_COL32(255, 255, 255, 20));
    // Undoing the premultiplication divides by alpha: 10 * 255 / 184 is 13.86, which rounds to 14.
    // Alpha itself is kept.
    EXPECT_EQ(theme::from_premultiplied(10, 10, 10, 184), IM_COL32(14, 14, 14, 184));
}

TEST(Theme, BothFamiliesAreBakedAtEverySizeWithTheKeySymbols) {
    gui_support::HeadlessContext context(true);
    ImGuiIO& io = ImGui::GetIO();
    // ImGui falls back to the first font in the atlas when no default is set, so the order of
    // baking matters.
    EXPECT_EQ(io.Fonts->Fonts[0], theme::font(theme::Family::proportional, 12)) << "the first font is body text";
    EXPECT_EQ(theme::largest_proportional_font(), theme::font(theme::Family::proportional, 16));
    EXPECT_EQ(theme::font(theme::TextStyle::monospace), theme::font(theme::Family::monospace, 10));
    EXPECT_FALSE(io.FontAllowUserScaling);
    const std::pair<theme::Family, float> baked[] = {
        {theme::Family::proportional, 10}, {theme::Family::proportional, 11}, {theme::Family::proportional, 12},
        {theme::Family::proportional, 13}, {theme::Family::proportional, 16}, {theme::Family::monospace, 10},
        {theme::Family::monospace, 11},    {theme::Family::monospace, 13}};
    for (const auto& [family, size] : baked) {
        ImFont* font = theme::font(family, size);
        // An assertion that ends the test, because the pointer is dereferenced next.
        ASSERT_NE(font, nullptr) << size;
        EXPECT_EQ(font->FontSize, size);
        // The NoFallback lookup returns null for a missing glyph, whereas FindGlyph would hand
        // back the fallback glyph and hide the gap.
        for (ImWchar symbol : {ImWchar(0x2318), ImWchar(0x21E7), ImWchar(0x21B5), ImWchar(0x2303), ImWchar(0x2325), ImWchar(0x2026), ImWchar('A')}) {
            EXPECT_NE(font->FindGlyphNoFallback(symbol), nullptr) << "U+" << std::hex << symbol << " at " << size;
        }
    }
    // Size 12 is baked for the proportional family alone. A lookup gives null for it here, not the
    // nearest size.
    EXPECT_EQ(theme::font(theme::Family::monospace, 12), nullptr);
}

TEST(Theme, MonospaceTakesLatinFromDmSansAndCommandFromDejaVuSansMono) {
    gui_support::HeadlessContext context(true);
    ImFont* mono = theme::font(theme::Family::monospace, 13);
    ASSERT_NE(mono, nullptr);
    EXPECT_NEAR(mono->FindGlyph('M')->AdvanceX, advance_in(embedded::dm_sans_regular(), 'M', 13), 0.01);
    // A fixed-pitch font would give both letters the same advance.
    EXPECT_NE(mono->FindGlyph('i')->AdvanceX, mono->FindGlyph('M')->AdvanceX) << "a proportional design";
    EXPECT_NEAR(mono->FindGlyph(0x2318)->AdvanceX, advance_in(embedded::dejavu_sans_mono(), 0x2318, 13), 0.01);
    ImFont* proportional = theme::font(theme::Family::proportional, 13);
    // The same symbol comes from a different fallback file here than in the monospace family.
    EXPECT_NEAR(proportional->FindGlyph(0x2318)->AdvanceX, advance_in(embedded::dejavu_sans(), 0x2318, 13), 0.01);
}

}  // namespace
