// The crop marquee: when it may start, and how it maps onto the original's pixels.
#include <gtest/gtest.h>

#include <numbers>

#include "canvas/canvas.hpp"
#include "support/canvas_fixtures.hpp"

namespace {

using canvas::CanvasState;
using canvas::CropDragState;
using canvas::geometry::Point;
using canvas::geometry::Rect;
using support::push_image;

const Rect kCanvas{{0, 0}, {800, 600}};

// The offsets run from the image's centre to the marquee's centre, in unscaled pixels along the
// image's own axes. In the first case the crop covers x 100..200, whose centre 150 lies 50 right
// of the image's centre at 100.
struct Pixels {
    std::uint32_t x, y, width, height;
    float offset_x, offset_y;
};

TEST(CropMarquee, MarqueeToPixels) {
    struct Case {
        const char* what;  // hand-computed: the image of 200 x 100 pixels sits at the canvas centre (400, 300)
        float scale;
        float rotation;
        Point start;
        Point current;
        std::optional<Pixels> expected;
    };
    const float quarter = std::numbers::pi_v<float> / 2;
    // Dragging up and left swaps the corners: x 350..400 less the box's left edge 300 gives pixels
    // 50..100. In the quarter case half the box's 100 width becomes half of the 200 pixels. The
    // last case rounds outward to one whole pixel, but its offset keeps the exact centre: 100.375
    // - 100 = 0.375.
    const Case cases[] = {
        // Box (300, 250)-(500, 350); the current point is clamped to (500, 350).
        {"dragged past the image", 1, 0, {400, 300}, {900, 900}, Pixels{100, 50, 100, 50, 50, 25}},
        {"dragged up and left", 1, 0, {400, 300}, {350, 275}, Pixels{50, 25, 50, 25, -25, -12.5f}},
        // Rotated a quarter turn the box is (350, 200)-(450, 400): 100 wide, 200 high, mapped onto 200 x 100.
        {"rotated, whole box", 1, quarter, {350, 200}, {450, 400}, Pixels{0, 0, 200, 100, 0, 0}},
        {"rotated, top-left quarter of the box", 1, quarter, {350, 200}, {400, 300}, Pixels{0, 0, 100, 50, -50, -25}},
        {"zero width", 1, 0, {400, 300}, {400, 340}, std::nullopt},
        {"zero height after clamping", 1, 0, {400, 350}, {450, 900}, std::nullopt},
        // Scale 4: one pixel is 4 points; x 401..402 maps to pixels 100.25..100.5, y 300..301 to 50..50.25.
        {"narrower than a pixel", 4, 0, {401, 301}, {402, 300}, Pixels{100, 50, 1, 1, 0.375f, 0.125f}},
    };
    for (const auto& c : cases) {
        CanvasState state;
        // With no pan the world origin falls on the canvas centre, which the hand-computed boxes
        // rely on.
        state.pan = {0, 0};
        push_image(state, {.id = 5, .width = 200, .height = 100, .scale = c.scale, .rotation = c.rotation});
        const auto request = state.build_crop_request(kCanvas, CropDragState{5, c.start, c.current});
        ASSERT_EQ(request.has_value(), c.expected.has_value()) << c.what;
        // The assertion above has matched the two optionals, so past this point the expected
        // pixels exist and can be dereferenced.
        if (!request) continue;
        const Pixels& e = *c.expected;
        EXPECT_EQ(request->item_id, 5) << c.what;
        // No asset id was passed, so 100 is the one push_image fills in.
        EXPECT_EQ(request->asset.id, 100) << c.what;
        EXPECT_EQ(request->x, e.x) << c.what;
        EXPECT_EQ(request->y, e.y) << c.what;
        EXPECT_EQ(request->width, e.width) << c.what;
        EXPECT_EQ(request->height, e.height) << c.what;
        EXPECT_NEAR(request->center_offset_x, e.offset_x, 1e-3f) << c.what;
        EXPECT_NEAR(request->center_offset_y, e.offset_y, 1e-3f) << c.what;
    }
}

TEST(CropMarquee, NoRequestForAMissingImage) {
    CanvasState state;
    EXPECT_FALSE(state.build_crop_request(kCanvas, CropDragState{5, {0, 0}, {10, 10}}).has_value());
}

TEST(CropMarquee, MayStartOnRasterImagesOnly) {
    struct Case {
        const char* mime;
        bool allowed;
    };
    // The type is matched without regard to case, after dropping parameters behind the semicolon
    // and blanks around the name. The match is on the whole name: image/svg without its suffix is
    // allowed.
    const Case cases[] = {
        {"image/png", true},
        {"image/svg+xml", false},
        {"IMAGE/SVG+XML", false},
        {"Image/Svg+Xml; charset=utf-8", false},
        {" image/svg+xml ;x=1", false},
        {"image/svg", true},
    };
    for (const auto& c : cases) {
        CanvasState state;
        push_image(state, {.id = 3, .mime_type = c.mime});
        EXPECT_EQ(state.can_start_crop_on_item(3), c.allowed) << c.mime;
    }
    CanvasState state;
    push_image(state, {.id = 3});
    EXPECT_FALSE(state.can_start_crop_on_item(4)) << "no such image";
    state.interaction.crop_pending_ids = {3};
    EXPECT_FALSE(state.can_start_crop_on_item(3)) << "a crop is pending";
}

}  // namespace
