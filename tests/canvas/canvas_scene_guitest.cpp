// The canvas in a real window under its own Xvfb: the scene harness draws the "board" scene and writes the
// window's picture; each part of the scene is looked for at its place.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>

#include "gui_support/processes.hpp"
#include "jobs/image_formats.hpp"
#include "support/image_fixtures.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using Rgb = std::array<int, 3>;

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;

    Rgb at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (std::size_t{y} * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
};

::testing::AssertionResult near(const Rgb& actual, const Rgb& expected, int tolerance = 3) {
    for (std::size_t c = 0; c < 3; ++c) {
        if (std::abs(actual[c] - expected[c]) > tolerance) {
            return ::testing::AssertionFailure() << "(" << actual[0] << ", " << actual[1] << ", " << actual[2]
                                                 << ") is not near (" << expected[0] << ", " << expected[1] << ", "
                                                 << expected[2] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(CanvasScene, BoardSceneShowsEachPartAtItsPlace) {
    gui_support::VirtualDisplay display;
    support::TempDir dir;
    const auto path = dir / "board.png";
    const auto finished = gui_support::run_to_end({CANVAS_SCENE_HARNESS, "board", path.string()},
                                                  {.environment = gui_support::window_environment(display)}, 120s);
    ASSERT_TRUE(finished) << "the harness did not end";
    ASSERT_EQ(finished->exit_status, 0) << finished->errors;

    const auto bytes = fixtures::read_file(path);
    auto image = jobs::image_formats::decode_with_codec_library(bytes, bytes.size(), jobs::image_formats::RasterFormat::Png);
    ASSERT_TRUE(image) << image.error();
    const Picture shot{image->width, image->height, std::vector<std::uint8_t>(image->rgba.begin(), image->rgba.end())};
    ASSERT_EQ(shot.width, 960u);
    ASSERT_EQ(shot.height, 640u);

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

}  // namespace
