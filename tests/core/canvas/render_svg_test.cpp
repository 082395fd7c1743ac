// SVG images on the canvas: the raster size hint, the raster cache by URI and size (made in place, or queued
// with the previous raster shown meanwhile), idle entries dropped, bytes that do not parse, and where the raster
// is drawn: the rounded box of an upright drawing, the rotated corners of a rotated one.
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

std::shared_ptr<const std::vector<std::uint8_t>> shared_svg(std::string_view text = kSquare) {
    return std::make_shared<const std::vector<std::uint8_t>>(svg_bytes(text));
}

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
    const auto bytes = shared_svg();
    const auto first = cache.raster(textures, "bytes://asset-svg-1.svg", bytes, 16, 16, 0.0).texture;
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.width(), 16u);
    EXPECT_EQ(first.name(), "bytes://asset-svg-1.svg");
    EXPECT_EQ(cache.raster(textures, "bytes://asset-svg-1.svg", bytes, 16, 16, 1.0).texture.id(), first.id());
    EXPECT_EQ(textures.uploads.size(), 1u) << "the same size is not rasterised again";
    const auto& texel = textures.uploads[0].rgba;
    EXPECT_EQ((std::vector<std::uint8_t>(texel.begin(), texel.begin() + 4)),
              (std::vector<std::uint8_t>{0x33, 0x66, 0x99, 255}));

    const auto bigger = cache.raster(textures, "bytes://asset-svg-1.svg", bytes, 32, 32, 2.0).texture;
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
    const auto broken = shared_svg("<svg nope");
    EXPECT_TRUE(cache.raster(textures, "bytes://asset-svg-3.svg", broken, 8, 8, 0.0).texture.empty());
    EXPECT_TRUE(cache.raster(textures, "bytes://asset-svg-3.svg", broken, 8, 8, 0.1).texture.empty());
    EXPECT_TRUE(textures.uploads.empty());
}

// An upright drawing lies on its box rounded to physical pixels; a rotated one is drawn as a raster image is, a
// quad through its rotated corners, from a raster of its own size (not the larger box around it).
TEST(SvgImage, DrawnAtItsRotationFromARasterOfItsOwnSize) {
    struct Case {
        const char* what;
        float rotation;
        float x;
        std::vector<Point> corners;
        std::uint32_t raster_width;
        std::uint32_t raster_height;
    };
    const float turn = 0.4f;
    // Canvas origin at the rectangle's top-left: an 80 × 40 image at (100.1, 100) spans 60.1..140.1 × 80..120.
    const auto rotated = [&](float cx, float cy) {
        std::vector<Point> corners;
        for (const Point offset : {Point{-40, -20}, Point{40, -20}, Point{40, 20}, Point{-40, 20}}) {
            corners.push_back({cx + offset.x * std::cos(turn) - offset.y * std::sin(turn),
                               cy + offset.x * std::sin(turn) + offset.y * std::cos(turn)});
        }
        return corners;
    };
    const Case cases[] = {
        {"upright, rounded to half points at 2 pixels per point", 0.0f, 100.1f,
         {{60, 80}, {140, 80}, {140, 120}, {60, 120}}, 160, 80},
        {"rotated", turn, 100.0f, rotated(100, 100), 160, 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        support::PaintFixture f;
        f.context.pixels_per_point = 2.0f;
        auto& image = support::push_image(f.state, {.id = 1, .width = 80, .height = 40, .x = c.x, .y = 100,
                                                    .rotation = c.rotation});
        image.texture = {canvas::CanvasTexture::Svg{"bytes://asset-svg-1.svg", shared_svg(), 8, 8}};
        canvas::render::paint_svg_image(f.painter, f.context, f.state, f.canvas_rect, image);
        ASSERT_EQ(f.painter.count(Kind::ImageQuad), 1u);
        const auto& quad = f.painter.shapes[0];
        ASSERT_EQ(quad.points.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(quad.points[i].x, c.corners[i].x, 1e-3) << i;
            EXPECT_NEAR(quad.points[i].y, c.corners[i].y, 1e-3) << i;
        }
        ASSERT_EQ(f.textures.uploads.size(), 1u);
        EXPECT_EQ(f.textures.uploads[0].width, c.raster_width);
        EXPECT_EQ(f.textures.uploads[0].height, c.raster_height);
        EXPECT_EQ(quad.texture, f.textures.uploads[0].id);
    }

    support::PaintFixture broken;
    auto& bad = support::push_image(broken.state, {.id = 2});
    bad.texture = {canvas::CanvasTexture::Svg{"bytes://asset-svg-2.svg", shared_svg("<x"), 8, 8}};
    canvas::render::paint_svg_image(broken.painter, broken.context, broken.state, broken.canvas_rect, bad);
    EXPECT_TRUE(broken.painter.shapes.empty()) << "nothing for bytes that do not parse";
}

// A raster cache whose jobs are kept here, to be delivered by the test.
struct QueuedCache {
    support::FakeTextureFactory textures;
    canvas::render::SvgRasterCache cache;
    std::vector<canvas::render::SvgRasterJob> jobs;
    QueuedCache() {
        cache.set_requester([this](canvas::render::SvgRasterJob job) {
            jobs.push_back(std::move(job));
            return true;
        });
    }
};

// With a requester the cache never rasterises on the drawing thread: it queues one job per drawing, shows the
// previous raster (or nothing) while the job runs, and asks for the newest size once the job comes back.
TEST(SvgRasterCache, QueuedRastersShowThePreviousSizeUntilTheNewOneIsDelivered) {
    QueuedCache queued;
    auto& [textures, cache, jobs] = queued;
    const std::string uri = "bytes://asset-svg-1.svg";
    const auto bytes = shared_svg();
    const auto run = [&](std::size_t index) {
        const auto& job = jobs.at(index);
        cache.deliver(textures, job.uri, job.width, job.height,
                      platform::svg_raster::rasterize(*job.bytes, job.width, job.height));
    };

    auto first = cache.raster(textures, uri, bytes, 16, 16, 0.0);
    EXPECT_TRUE(first.texture.empty());
    EXPECT_TRUE(first.pending);
    EXPECT_TRUE(textures.uploads.empty()) << "nothing rasterised on the drawing thread";
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].bytes, bytes) << "the job shares the drawing's bytes";
    cache.raster(textures, uri, bytes, 16, 16, 0.1);
    EXPECT_EQ(jobs.size(), 1u) << "one job at a time";

    run(0);
    const auto shown = cache.raster(textures, uri, bytes, 16, 16, 0.2);
    EXPECT_EQ(shown.texture.width(), 16u);
    EXPECT_FALSE(shown.pending);

    // A zoom: the old raster stays while the next sizes are asked for, one job at a time.
    for (std::uint32_t side : {20u, 24u, 28u}) {
        const auto zooming = cache.raster(textures, uri, bytes, side, side, 0.3);
        EXPECT_EQ(zooming.texture.id(), shown.texture.id());
        EXPECT_TRUE(zooming.pending);
    }
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[1].width, 20u);
    run(1);
    EXPECT_EQ(cache.raster(textures, uri, bytes, 28, 28, 0.4).texture.width(), 20u) << "the newer raster meanwhile";
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[2].width, 28u);
    run(2);
    EXPECT_EQ(cache.raster(textures, uri, bytes, 28, 28, 0.5).texture.width(), 28u);

    // A raster that comes back for a drawing no longer drawn is dropped.
    cache.raster(textures, uri, bytes, 40, 40, 0.6);
    cache.drop_idle(10.0);
    run(3);
    EXPECT_EQ(cache.size(), 0u);
}

// A drawing too costly to rasterise at a larger size stays on show from its last raster instead of vanishing,
// and that size is not asked for again.
TEST(SvgRasterCache, ASizeThatCannotBeRasterisedKeepsThePreviousRasterOnShow) {
    QueuedCache queued;
    auto& [textures, cache, jobs] = queued;
    const std::string uri = "bytes://asset-svg-1.svg";
    const auto bytes = shared_svg();
    cache.raster(textures, uri, bytes, 16, 16, 0.0);
    cache.deliver(textures, uri, 16, 16, platform::svg_raster::rasterize(*bytes, 16, 16));
    cache.raster(textures, uri, bytes, 64, 64, 0.1);
    ASSERT_EQ(jobs.size(), 2u);
    cache.deliver(textures, uri, 64, 64,
                  util::fail(std::string("cannot rasterize SVG: it took more than 10 s of processor time")));
    const auto shown = cache.raster(textures, uri, bytes, 64, 64, 0.2);
    EXPECT_EQ(shown.texture.width(), 16u);
    EXPECT_FALSE(shown.pending);
    EXPECT_EQ(jobs.size(), 2u) << "the failed size is not asked for again";
}

TEST(SvgImage, APlaceholderCardShowsAndFramesGoOnWhileTheFirstRasterIsMade) {
    support::PaintFixture f;
    std::vector<canvas::render::SvgRasterJob> jobs;
    f.svg_rasters.set_requester([&](canvas::render::SvgRasterJob job) {
        jobs.push_back(std::move(job));
        return true;
    });
    auto& image = support::push_image(f.state, {.id = 1, .width = 80, .height = 40, .x = 100, .y = 100});
    image.texture = {canvas::CanvasTexture::Svg{"bytes://asset-svg-1.svg", shared_svg(), 8, 8}};

    canvas::render::paint_svg_image(f.painter, f.context, f.state, f.canvas_rect, image);
    EXPECT_EQ(f.painter.count(Kind::ImageQuad), 0u);
    EXPECT_GE(f.painter.count(Kind::FillRect), 1u) << "the placeholder card";
    EXPECT_FALSE(f.effects.repaints.empty()) << "the shimmer asks for the next frame";
    ASSERT_EQ(jobs.size(), 1u);

    const auto& job = jobs[0];
    f.svg_rasters.deliver(f.textures, job.uri, job.width, job.height,
                          platform::svg_raster::rasterize(*job.bytes, job.width, job.height));
    f.painter.shapes.clear();
    canvas::render::paint_svg_image(f.painter, f.context, f.state, f.canvas_rect, image);
    EXPECT_EQ(f.painter.count(Kind::ImageQuad), 1u);
    EXPECT_EQ(f.painter.count(Kind::FillRect), 0u);
}

}  // namespace
