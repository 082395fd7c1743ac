// The canvas in a real window under its own Xvfb: the scene harness draws a scene ("board", "textbox", "arrow",
// "svg")
// and writes the window's picture; each part of the scene is looked for at its place.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>

#include "gui_support/processes.hpp"
#include "gui_support/screenshot_file.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using gui_support::near;
using gui_support::Picture;
using gui_support::Rgb;

// Runs the harness on a scene under its own Xvfb and reads the window's picture.
Picture shoot(const std::string& scene) {
    gui_support::VirtualDisplay display;
    support::TempDir dir;
    const auto path = dir / (scene + ".png");
    const auto finished = gui_support::run_to_end({CANVAS_SCENE_HARNESS, scene, path.string()},
                                                  {.environment = gui_support::window_environment(display)}, 120s);
    if (!finished) {
        ADD_FAILURE() << "the harness did not end";
        return {};
    }
    EXPECT_EQ(finished->exit_status, 0) << finished->errors;
    auto read = gui_support::read_picture(path);
    if (!read) {
        ADD_FAILURE() << read.error();
        return {};
    }
    Picture shot = std::move(*read);
    EXPECT_EQ(shot.width, 960u);
    EXPECT_EQ(shot.height, 640u);
    return shot;
}

TEST(CanvasScene, BoardSceneShowsEachPartAtItsPlace) {
    const Picture shot = shoot("board");
    ASSERT_EQ(shot.width, 960u);

    const Rgb red{220, 30, 30};
    const Rgb green{30, 200, 30};
    const Rgb blue{30, 30, 220};
    const Rgb yellow{220, 200, 30};
    // Two copies of the quadrant texture through the image pass (boxes 80..240 and 280..440, 100..220): the
    // texture's first row at the top, its first column at the left.
    for (const std::uint32_t left : {80u, 280u}) {
        SCOPED_TRACE(left);
        EXPECT_TRUE(near(shot.at(left + 20, 120), red));
        EXPECT_TRUE(near(shot.at(left + 140, 120), green));
        EXPECT_TRUE(near(shot.at(left + 20, 200), blue));
        EXPECT_TRUE(near(shot.at(left + 140, 200), yellow));
    }
    EXPECT_TRUE(near(shot.at(560, 160), {200, 60, 200})) << "the image of the other texture";

    // The rotated image is a mesh: its centre is orange, a corner of its axis-aligned box is not.
    EXPECT_TRUE(near(shot.at(300, 420), {240, 150, 30}));
    EXPECT_FALSE(near(shot.at(212, 350), {240, 150, 30}, 60));

    // The placeholder card (620..780, 370..470) with its moving shimmer of white at alpha 40 at most, and the
    // shadow just outside it.
    const Rgb card = shot.at(700, 460);
    EXPECT_GE(card[0], 0x22 - 2);
    EXPECT_LE(card[0], 0x22 + 40);
    EXPECT_LT(card[2], card[0] + 2) << "the card is a warm dark grey";
    const Rgb shadow = shot.at(619, 420);
    EXPECT_LT(shadow[0], 10) << "darker than the canvas fill";

    // The selection: bounds 6 points outside the two selected images (80..440, 100..220), a 1-point line.
    EXPECT_TRUE(near(shot.at(73, 160), {0xF0, 0xF0, 0xF0}, 40));
    EXPECT_TRUE(near(shot.at(446, 160), {0xF0, 0xF0, 0xF0}, 40));
    EXPECT_TRUE(near(shot.at(260, 93), {0xF0, 0xF0, 0xF0}, 40));

    // The grid: a lighter column on the line at x = 64.5, the canvas fill in the middle of a cell.
    EXPECT_TRUE(near(shot.at(32, 300), {10, 10, 10}, 0));
    const Rgb line = shot.at(64, 300);
    EXPECT_GT(line[0], 12);
    EXPECT_LT(line[0], 40);
}

// Whether any pixel of the rectangle [x0, x1) × [y0, y1) passes the test.
bool any_pixel(const Picture& shot, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
               const std::function<bool(const Rgb&)>& test) {
    for (std::uint32_t y = y0; y < y1; ++y) {
        for (std::uint32_t x = x0; x < x1; ++x) {
            if (test(shot.at(x, y))) return true;
        }
    }
    return false;
}

// Text in mint (0x7A, 0xC6, 0xA5) or gold (0xE0, 0xB4, 0x56), anti-aliased over the dark canvas.
bool mint_text(const Rgb& p) { return p[1] > 80 && p[1] > p[0] + 30; }
bool gold_text(const Rgb& p) { return p[0] > 80 && p[0] > p[2] + 40; }

const Rgb kCanvasFill{10, 10, 10};
const Rgb kButtonFill{0x16, 0x15, 0x14};
const Rgb kCurrentButtonFill{0x22, 0x21, 0x1F};

// A toolbar 28 points high from (left, top) to `right`: its end buttons inside, the canvas just outside, and the
// five palette colours in the swatches (28 wide, 4 apart) from `first_swatch`.
void expect_toolbar(const Picture& shot, std::uint32_t left, std::uint32_t top, std::uint32_t right,
                    const Rgb& right_end, std::uint32_t first_swatch) {
    EXPECT_TRUE(near(shot.at(left + 3, top + 14), kButtonFill)) << "left end";
    EXPECT_TRUE(near(shot.at(right - 3, top + 14), right_end)) << "right end";
    EXPECT_TRUE(near(shot.at(left - 3, top + 14), kCanvasFill, 2)) << "left of it";
    EXPECT_TRUE(near(shot.at(right + 3, top + 14), kCanvasFill, 2)) << "right of it";
    EXPECT_TRUE(near(shot.at(left + 20, top - 3), kCanvasFill, 2)) << "above it";
    const std::array<Rgb, 5> palette{
        {{0xF0, 0xF0, 0xF0}, {0xE8, 0x89, 0x73}, {0xE0, 0xB4, 0x56}, {0x7A, 0xC6, 0xA5}, {0x7E, 0xB8, 0xE8}}};
    for (std::uint32_t i = 0; i < palette.size(); ++i) {
        const std::uint32_t x = first_swatch + i * 32 + 14;
        EXPECT_TRUE(near(shot.at(x, top + 14), palette[i])) << "swatch " << i;
        EXPECT_TRUE(near(shot.at(x, top + 3), palette[i])) << "swatch " << i << " reaches the toolbar's top";
    }
}

TEST(CanvasScene, ArrowSceneDrawsTheHeadAtTheEndPointOnlyUnderTheStyleToolbar) {
    const Picture shot = shoot("arrow");
    ASSERT_EQ(shot.width, 960u);
    const Rgb sky{0x7E, 0xB8, 0xE8};
    // The arrow runs from (200, 320) to (600, 320), 6 points wide; its head is 20 long and 20 wide.
    EXPECT_TRUE(near(shot.at(400, 320), sky)) << "the shaft, selected: at full alpha";
    EXPECT_TRUE(near(shot.at(590, 325), sky, 12)) << "the lower stroke of the head, off the shaft";
    EXPECT_TRUE(near(shot.at(590, 315), sky, 12)) << "the upper stroke of the head";
    EXPECT_TRUE(near(shot.at(210, 326), {10, 10, 10}, 2)) << "no head at the start";
    EXPECT_TRUE(near(shot.at(570, 327), {10, 10, 10}, 2)) << "the head ends 20 points back";

    // The style toolbar over the arrow's screen box (190, 310)-(610, 330): (190, 274)-(490, 302); "L" is current
    // and so is the last swatch, sky.
    expect_toolbar(shot, 190, 274, 490, sky, 334);
    EXPECT_TRUE(near(shot.at(290, 280), kCurrentButtonFill)) << "the current width";
    EXPECT_TRUE(near(shot.at(242, 280), kButtonFill)) << "another width";
}

TEST(CanvasScene, TextboxSceneShowsTheEditorsTextInsideItsTextAreaUnderItsToolbar) {
    const Picture shot = shoot("textbox");
    ASSERT_EQ(shot.width, 960u);
    // The edited gold box (200, 240)-(520, 400), outlined 4 points wide; its text area (208, 248)-(512, 392) holds
    // three rows of 20 points.
    for (const std::uint32_t row_top : {248u, 268u, 288u}) {
        EXPECT_TRUE(any_pixel(shot, 208, row_top, 300, row_top + 20, gold_text)) << "the row at " << row_top;
    }
    EXPECT_FALSE(any_pixel(shot, 208, 310, 512, 392, gold_text)) << "nothing under the three rows";
    // Between the outline and the text area, away from the rounded corners.
    EXPECT_FALSE(any_pixel(shot, 220, 244, 500, 248, gold_text)) << "above the text area";
    EXPECT_FALSE(any_pixel(shot, 204, 260, 208, 380, gold_text)) << "left of it";
    EXPECT_FALSE(any_pixel(shot, 512, 260, 516, 380, gold_text)) << "right of it";
    EXPECT_FALSE(any_pixel(shot, 220, 392, 500, 396, gold_text)) << "below it";

    // The text box toolbar (200, 204)-(588, 232): "M" is the current size, the background is off.
    expect_toolbar(shot, 200, 204, 588, kButtonFill, 392);
    EXPECT_TRUE(near(shot.at(252, 210), kCurrentButtonFill)) << "the current size";
    EXPECT_TRUE(near(shot.at(300, 210), kButtonFill)) << "another size";

    // The mint box (600, 420)-(840, 476) has its text area (608, 428)-(832, 468): rows "one" and "two" fit, "three"
    // and "four" fall below and are cut off.
    EXPECT_TRUE(any_pixel(shot, 608, 428, 700, 448, mint_text)) << "first row";
    EXPECT_TRUE(any_pixel(shot, 608, 448, 700, 468, mint_text)) << "second row";
    EXPECT_FALSE(any_pixel(shot, 600, 469, 840, 520, mint_text)) << "nothing below the text area";
    EXPECT_FALSE(any_pixel(shot, 590, 400, 607, 469, mint_text)) << "nothing left of it";
}

// The blue of the circle (#2040c0), anti-aliased edges not counted.
bool circle_blue(const Rgb& p) { return p[2] > 150 && p[0] < 90; }

// A rotated SVG is drawn as the same drawing rasterised and drawn as a rotated raster image: pixel for pixel, with
// its circle still round, not stretched over the rotated card's larger axis-aligned box.
TEST(CanvasScene, SvgSceneDrawsARotatedDrawingAsTheRotatedRasterOfIt) {
    const Picture shot = shoot("svg");
    ASSERT_EQ(shot.width, 960u);
    constexpr std::uint32_t kSvgX = 240;
    constexpr std::uint32_t kRasterX = 640;
    constexpr std::uint32_t kY = 320;
    constexpr std::uint32_t kReach = 130;  // beyond the rotated card's half diagonal of 117 points

    std::uint32_t min_x = kSvgX + kReach, max_x = 0, min_y = kY + kReach, max_y = 0;
    std::uint32_t differing = 0;
    for (std::uint32_t y = kY - kReach; y <= kY + kReach; ++y) {
        for (std::uint32_t x = kSvgX - kReach; x <= kSvgX + kReach; ++x) {
            const Rgb drawn = shot.at(x, y);
            if (!near(drawn, shot.at(x + (kRasterX - kSvgX), y), 8)) ++differing;
            if (!circle_blue(drawn)) continue;
            min_x = std::min(min_x, x);
            max_x = std::max(max_x, x);
            min_y = std::min(min_y, y);
            max_y = std::max(max_y, y);
        }
    }
    EXPECT_EQ(differing, 0u) << "pixels that differ from the rotated raster";
    ASSERT_LE(min_x, max_x) << "no circle drawn";
    EXPECT_NEAR(static_cast<double>(max_x - min_x + 1), 100.0, 3.0) << "the circle's width";
    EXPECT_NEAR(static_cast<double>(max_y - min_y + 1), 100.0, 3.0) << "the circle's height";
    EXPECT_TRUE(near(shot.at(kSvgX, kY), {0x20, 0x40, 0xC0})) << "the circle at the image's centre";
    // The rotated card leaves the corners of its axis-aligned box to the canvas.
    EXPECT_TRUE(near(shot.at(kSvgX - 110, kY - 100), kCanvasFill, 2));
    EXPECT_TRUE(near(shot.at(kSvgX + 110, kY - 100), kCanvasFill, 2));
}

}  // namespace
