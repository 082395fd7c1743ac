// SVG rasters from librsvg: the asked size, drawings stretched onto it with or without a viewBox, straight
// colours from cairo's premultiplied pixels, and the refusals.
#include "platform/svg_raster.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using platform::svg_raster::rasterize;

std::string support_error(const util::Status& status) { return status ? std::string() : status.error(); }

std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::array<std::uint8_t, 4> pixel(const platform::svg_raster::RgbaRaster& raster, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * raster.width + x) * 4;
    return {raster.rgba[at], raster.rgba[at + 1], raster.rgba[at + 2], raster.rgba[at + 3]};
}

TEST(SvgRaster, HalfTransparentFillReadsBackAsStraightColourOverTheWholeAskedSize) {
    // A 10 × 5 drawing: left half opaque red, right half blue at alpha 0.5.
    constexpr std::string_view svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="5">
        <rect x="0" y="0" width="5" height="5" fill="#ff0000"/>
        <rect x="5" y="0" width="5" height="5" fill="#2040c0" fill-opacity="0.5"/></svg>)";
    const auto raster = rasterize(bytes(svg), 40, 10);
    ASSERT_TRUE(raster) << raster.error();
    EXPECT_EQ(raster->width, 40u);
    EXPECT_EQ(raster->height, 10u);
    ASSERT_EQ(raster->rgba.size(), 40u * 10 * 4);
    EXPECT_EQ(pixel(*raster, 2, 5), (std::array<std::uint8_t, 4>{255, 0, 0, 255})) << "stretched, not letterboxed";
    const auto blue = pixel(*raster, 37, 5);
    EXPECT_NEAR(blue[0], 0x20, 2);
    EXPECT_NEAR(blue[1], 0x40, 2);
    EXPECT_NEAR(blue[2], 0xC0, 2) << "not darkened by premultiplied alpha";
    EXPECT_NEAR(blue[3], 128, 1);
}

TEST(SvgRaster, ADrawingWithOnlyAViewBoxFillsTheBox) {
    constexpr std::string_view svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4">
        <rect x="2" y="2" width="2" height="2" fill="#00ff00"/></svg>)";
    const auto raster = rasterize(bytes(svg), 16, 16);
    ASSERT_TRUE(raster) << raster.error();
    EXPECT_EQ(pixel(*raster, 12, 12), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(*raster, 4, 4)[3], 0);
}

TEST(SvgRaster, RefusesBytesThatDoNotParseAndSizesWithoutArea) {
    const auto broken = rasterize(bytes("<svg this is not"), 8, 8);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().rfind("cannot rasterize SVG: ", 0), 0u) << broken.error();

    constexpr std::string_view svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>)";
    const auto empty = rasterize(bytes(svg), 0, 8);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "cannot rasterize SVG: 0x8 pixels is no surface size");
}

// Six levels of ten `use` references each: 1.6 KB that stands for a million elements.
std::string nested_use_bomb(int levels) {
    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                      R"(width="8" height="8"><defs><rect id="l0" width="1" height="1"/>)";
    for (int level = 1; level <= levels; ++level) {
        svg += "<g id=\"l" + std::to_string(level) + "\">";
        for (int i = 0; i < 10; ++i) svg += "<use xlink:href=\"#l" + std::to_string(level - 1) + "\"/>";
        svg += "</g>";
    }
    svg += "</defs><use href=\"#l" + std::to_string(levels) + "\"/></svg>";
    return svg;
}

TEST(SvgRaster, ADrawingThatExpandsPastTheBoundIsRefusedBeforeLibrsvgSeesIt) {
    const std::string bomb = nested_use_bomb(6);
    const std::string refusal =
        "SVG is too complex: more than 100000 elements once its references are expanded";
    EXPECT_EQ(support_error(platform::svg_raster::check_svg_complexity(bytes(bomb))), refusal);
    const auto raster = rasterize(bytes(bomb), 8, 8);
    ASSERT_FALSE(raster);
    EXPECT_EQ(raster.error(), "cannot rasterize SVG: " + refusal);

    // Four levels (11,111 elements), a reference cycle and bytes that are not XML are all left to librsvg.
    EXPECT_TRUE(platform::svg_raster::check_svg_complexity(bytes(nested_use_bomb(4))));
    constexpr std::string_view cycle = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4">)"
                                       R"(<g id="a"><use href="#b"/></g><g id="b"><use href="#a"/></g></svg>)";
    EXPECT_TRUE(platform::svg_raster::check_svg_complexity(bytes(cycle)));
    EXPECT_TRUE(platform::svg_raster::check_svg_complexity(bytes("<svg this is not")));
}

}  // namespace
