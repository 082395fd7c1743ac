// SVG images on the canvas: the raster size hint, the raster cache by URI and size, idle entries dropped, bytes
// that do not parse, and the rounded upright box the raster is drawn over.
#include "canvas/render_svg.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "canvas/render_items.hpp"
#include "support/canvas_fixtures.hpp"
#include "support/paint_fixture.hpp"

namespace {

using canvas::geometry::Point;
using canvas::render::svg_raster_hint;
using Kind = support::Painted::Kind;

constexpr std::string_view kSquare = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8">
    <rect width="8" height="8" fill="#336699"/></svg>)";

std::vector<std::uint8_t> svg_bytes(std::string_view text = kSquare) { return {text.begin(), text.end()}; }

TEST(SvgRasterHint, PixelsOfTheBoxBoundedByTheLargestTextureSideWithTheAspectKept) {
    using Hint = std::array<std::uint32_t, 2>;
    EXPECT_EQ(svg_raster_hint({100.4f, 50.6f}, 1.0f, 4096), (Hint{100, 51}));
    EXPECT_EQ(svg_raster_hint({100, 50}, 2.0f, 4096), (Hint{200, 100}));
    EXPECT_EQ(svg_raster_hint({10000, 2500}, 1.0f, 4096), (Hint{4096, 1024}));
    EXPECT_EQ(svg_raster_hint({3000, 9000}, 1.0f, 4096), (Hint{1365, 4096}));
    EXPECT_EQ(svg_raster_hint({100000, 1}, 1.0f, 4096), (Hint{4096, 1})) << "never below a pixel";
    EXPECT_EQ(svg_raster_hint({0.4f, 10}, 1.0f, 4096), (Hint{0, 10}));
    EXPECT_EQ(svg_raster_hint({NAN, -5}, 1.0f, 4096), (Hint{0, 0}));
}

TEST(SvgRasterCache, OneRasterPerUriAtItsLastSizeDroppedWhenIdle) {
    support::FakeTextureFactory textures;
    canvas::render::SvgRasterCache cache;
    const auto bytes = svg_bytes();
    const auto first = cache.raster(textures, "bytes://asset-svg-1.svg", bytes, 16, 16, 0.0);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.width(), 16u);
    EXPECT_EQ(first.name(), "bytes://asset-svg-1.svg");
    EXPECT_TRUE(cache.raster(textures, "bytes://asset-svg-1.svg", bytes, 16, 16, 1.0).same_texture(first));
    EXPECT_EQ(textures.uploads.size(), 1u) << "the same size is not rasterised again";
    const auto& texel = textures.uploads[0].rgba;
    EXPECT_EQ((std::vector<std::uint8_t>(texel.begin(), texel.begin() + 4)),
              (std::vector<std::uint8_t>{0x33, 0x66, 0x99, 255}));

    const auto bigger = cache.raster(textures, "bytes://asset-svg-1.svg", bytes, 32, 32, 2.0);
    EXPECT_EQ(bigger.width(), 32u);
    EXPECT_EQ(textures.uploads.size(), 2u);
    EXPECT_EQ(cache.size(), 1u) << "one raster per URI";

    cache.raster(textures, "bytes://asset-svg-2.svg", bytes, 8, 8, 6.0);
    cache.drop_idle(7.5);  // asset 1 was last drawn at 2.0
    EXPECT_EQ(cache.size(), 1u);
    cache.drop_idle(11.5);
    EXPECT_EQ(cache.size(), 0u);
}

TEST(SvgRasterCache, BytesThatDoNotParseGiveNothingAndAreNotParsedAgainAtThatSize) {
    support::FakeTextureFactory textures;
    canvas::render::SvgRasterCache cache;
    const auto broken = svg_bytes("<svg nope");
    EXPECT_TRUE(cache.raster(textures, "bytes://asset-svg-3.svg", broken, 8, 8, 0.0).empty());
    EXPECT_TRUE(cache.raster(textures, "bytes://asset-svg-3.svg", broken, 8, 8, 0.1).empty());
    EXPECT_TRUE(textures.uploads.empty());
}

TEST(SvgImage, DrawnUprightOverItsBoxRoundedToPhysicalPixels) {
    support::PaintFixture f;
    f.context.pixels_per_point = 2.0f;
    auto& image = support::push_image(f.state, {.id = 1, .width = 80, .height = 40, .x = 100, .y = 100,
                                                .rotation = 0.4f});
    image.texture = {canvas::CanvasTexture::Svg{"bytes://asset-svg-1.svg",
                                                std::make_shared<const std::vector<std::uint8_t>>(svg_bytes()), 8, 8}};
    const canvas::geometry::Rect box{{60.2f, 79.9f}, {140.3f, 120.26f}};
    canvas::render::paint_svg_image(f.painter, f.context, image, box);
    ASSERT_EQ(f.painter.count(Kind::ImageQuad), 1u);
    const auto& quad = f.painter.shapes[0];
    EXPECT_EQ(quad.points, (std::vector<Point>{{60, 80}, {140.5f, 80}, {140.5f, 120.5f}, {60, 120.5f}}));
    ASSERT_EQ(f.textures.uploads.size(), 1u);
    EXPECT_EQ(f.textures.uploads[0].width, 161u) << "round(80.5 × 2)";
    EXPECT_EQ(f.textures.uploads[0].height, 81u);
    EXPECT_EQ(quad.texture, f.textures.uploads[0].id);

    support::PaintFixture broken;
    auto& bad = support::push_image(broken.state, {.id = 2});
    bad.texture = {canvas::CanvasTexture::Svg{"bytes://asset-svg-2.svg",
                                              std::make_shared<const std::vector<std::uint8_t>>(svg_bytes("<x")), 8, 8}};
    canvas::render::paint_svg_image(broken.painter, broken.context, bad, box);
    EXPECT_TRUE(broken.painter.shapes.empty()) << "nothing for bytes that do not parse";
}

}  // namespace
