// The real program under its own Xvfb, driven with xdotool: a right click on an image opens the context menu in
// front of it, its "Duplicate" row adds a placement, and the placement is still there after a restart.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gui_support/processes.hpp"
#include "gui_support/program_test.hpp"
#include "gui_support/screenshot_file.hpp"
#include "gui_support/window_input.hpp"
#include "storage/image_encode.hpp"
#include "support/files.hpp"

namespace {

using namespace std::chrono_literals;
using gui_support::eventually;
using gui_support::ChildProcess;
using gui_support::run_to_end;

const gui_support::Rgb kMagenta{255, 0, 255};
const gui_support::Rgb kMenuFill{0x16, 0x15, 0x14};
// The image, 400 x 300 at the world origin, covers the window's middle: (280, 170) to (680, 470).
constexpr int kAnchorX = 460, kAnchorY = 300;  // off the screen's centre, where the pointer starts
// In the menu opened at the anchor: 6 points of margin, rows 28 high and 2 apart, labels from the left and key
// chips 62 points from the right; 170 points in lies between them on every row.
constexpr int kMenuBlankX = kAnchorX + 170, kMenuBlankY = kAnchorY + 6 + 3 * 30 + 14;
constexpr int kDuplicateX = kAnchorX + 80, kDuplicateY = kAnchorY + 6 + 2 * 30 + 14;

class ContextMenuWindow : public gui_support::ProgramTest {
protected:
    bool shows(const std::string& window, int x, int y, const gui_support::Rgb& colour) const {
        const auto picture = capture(window);
        return picture && picture->width > static_cast<std::uint32_t>(x) &&
               picture->height > static_cast<std::uint32_t>(y) &&
               gui_support::near(picture->at(x, y), colour, 3);
    }


    std::int64_t placements() const {
        try {
            return library.scalar("SELECT COUNT(*) FROM board_items WHERE archived = 0");
        } catch (const std::exception&) {
            return -1;  // the database busy for a moment: ask again
        }
    }
};

TEST_F(ContextMenuWindow, RightClickOnAnImageOpensTheMenuAndDuplicateIsKeptAcrossARestart) {
    const auto asset = library.add_asset(400, 300);
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 400 * 300; ++i) rgba.insert(rgba.end(), {255, 0, 255, 255});
    const auto png = storage::image_encode::encode_png(rgba, 400, 300);
    ASSERT_TRUE(png) << png.error();
    support::write_file(library->originals_dir / "asset-1.png", std::string(png->begin(), png->end()));
    library.add_item(1, asset, 0, 0, 0);

    {
        ChildProcess program({MOODQUILT_EXECUTABLE}, options());
        const auto window = find_window();
        ASSERT_FALSE(window.empty()) << "no window titled MoodQuilt";
        gui_support::WindowInput input(display, window, options());
        ASSERT_TRUE(eventually([&] { return shows(window, kMenuBlankX, kMenuBlankY, kMagenta); }))
            << "the stored image never showed";

        ASSERT_TRUE(input.move(kAnchorX, kAnchorY));
        ASSERT_TRUE(input.press(3));
        ASSERT_TRUE(input.release(3));
        EXPECT_TRUE(eventually([&] { return shows(window, kMenuBlankX, kMenuBlankY, kMenuFill); }))
            << "the menu's rectangle is not drawn over the image";

        ASSERT_TRUE(input.click(kDuplicateX, kDuplicateY));
        EXPECT_TRUE(eventually([&] { return placements() == 2; })) << "placements: " << placements();
        EXPECT_TRUE(eventually([&] { return !shows(window, kMenuBlankX, kMenuBlankY, kMenuFill); }))
            << "the menu closed after its action";

        program.send_signal(SIGTERM);
        const auto ended = program.wait(gui_support::kLoadedMachineWait);
        ASSERT_TRUE(ended) << "the program did not end on SIGTERM";
        EXPECT_EQ(ended->exit_status, 0) << ended->errors;
    }

    const auto shot = dir / "restart.png";
    const auto restarted = run_to_end({MOODQUILT_EXECUTABLE, "--screenshot", shot.string()}, options(), 120s);
    ASSERT_TRUE(restarted) << "the program did not end";
    ASSERT_EQ(restarted->exit_status, 0) << restarted->errors;
    EXPECT_EQ(placements(), 2);
    EXPECT_EQ(library.scalar("SELECT COUNT(DISTINCT asset_id) FROM board_items WHERE archived = 0"), 1);
}

}  // namespace
