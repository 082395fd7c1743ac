// The real program under its own Xvfb, driven with xdotool: a right click on an image opens the context menu in
// front of it, its "Duplicate" row adds a placement, and the placement is still there after a restart.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <stdexcept>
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

    // The pointer moved to the point and the secondary button pressed and let go there.
    static ::testing::AssertionResult right_click(gui_support::WindowInput& input, int x, int y) {
        if (auto moved = input.move(x, y); !moved) return moved;
        if (auto pressed = input.press(3); !pressed) return pressed;
        return input.release(3);
    }

    static void end_cleanly(ChildProcess& program) {
        program.send_signal(SIGTERM);
        const auto ended = program.wait(gui_support::kLoadedMachineWait);
        ASSERT_TRUE(ended) << "the program did not end on SIGTERM";
        EXPECT_EQ(ended->exit_status, 0) << ended->errors;
    }

    std::int64_t placements() const {
        try {
            return library.scalar("SELECT COUNT(*) FROM board_items WHERE archived = 0");
        } catch (const std::exception&) {
            return -1;  // the database busy for a moment: ask again
        }
    }
};

// A magenta 400 x 300 image stored as asset 1, whose original the program finds.
std::int64_t add_magenta_asset(support::TestLibrary& library) {
    const auto asset = library.add_asset(400, 300);
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 400 * 300; ++i) rgba.insert(rgba.end(), {255, 0, 255, 255});
    const auto png = storage::image_encode::encode_png(rgba, 400, 300);
    if (!png) throw std::runtime_error(png.error());
    support::write_file(library->originals_dir / "asset-1.png", std::string(png->begin(), png->end()));
    return asset;
}

TEST_F(ContextMenuWindow, RightClickOnAnImageOpensTheMenuAndDuplicateIsKeptAcrossARestart) {
    const auto asset = add_magenta_asset(library);
    library.add_item(1, asset, 0, 0, 0);

    {
        ChildProcess program({MOODQUILT_EXECUTABLE}, options());
        const auto window = find_window();
        ASSERT_FALSE(window.empty()) << "no window titled MoodQuilt";
        gui_support::WindowInput input(display, window, options());
        ASSERT_TRUE(eventually([&] { return shows(window, kMenuBlankX, kMenuBlankY, kMagenta); }))
            << "the stored image never showed";

        ASSERT_TRUE(right_click(input, kAnchorX, kAnchorY));
        EXPECT_TRUE(eventually([&] { return shows(window, kMenuBlankX, kMenuBlankY, kMenuFill); }))
            << "the menu's rectangle is not drawn over the image";

        ASSERT_TRUE(input.click(kDuplicateX, kDuplicateY));
        EXPECT_TRUE(eventually([&] { return placements() == 2; })) << "placements: " << placements();
        EXPECT_TRUE(eventually([&] { return !shows(window, kMenuBlankX, kMenuBlankY, kMenuFill); }))
            << "the menu closed after its action";

        end_cleanly(program);
    }

    const auto shot = dir / "restart.png";
    const auto restarted = run_to_end({MOODQUILT_EXECUTABLE, "--screenshot", shot.string()}, options(), 120s);
    ASSERT_TRUE(restarted) << "the program did not end";
    ASSERT_EQ(restarted->exit_status, 0) << restarted->errors;
    EXPECT_EQ(placements(), 2);
    EXPECT_EQ(library.scalar("SELECT COUNT(DISTINCT asset_id) FROM board_items WHERE archived = 0"), 1);
}

// Opened 5 points from the window's bottom-right corner the menu is moved in until it fits, so its last row can be
// chosen; and the removal dialog that row asks for, the first dialog of the program's life, shows without the
// pointer moving again (ImGui measures a new window in one frame and draws it in the next, which must be asked
// for).
TEST_F(ContextMenuWindow, AMenuOpenedAtTheCornerFitsTheWindowAndItsLastRowShowsTheDialogAtOnce) {
    const auto asset = add_magenta_asset(library);
    library.add_item(1, asset, 0, 0, 0);      // the window's middle: (280, 170) to (680, 470)
    library.add_item(1, asset, 0, 350, 250);  // over the bottom-right corner: (630, 420) on
    constexpr int kCornerX = 955, kCornerY = 635;
    // The menu: 250 points of rows and 6 of margin each side; 8 rows 28 high and 2 apart, 6 of margin above and
    // below. Moved in from the corner, its top-left is at the window's size less its own.
    constexpr int kMenuLeft = 960 - 262, kMenuTop = 640 - 250;
    constexpr int kLastRowY = kMenuTop + 6 + 7 * 30 + 14;
    // Inside the centred removal dialog (364 wide) in its left margin, over the middle image.
    constexpr int kDialogX = 480 - 182 + 5, kDialogY = 320;

    ChildProcess program({MOODQUILT_EXECUTABLE}, options());
    const auto window = find_window();
    ASSERT_FALSE(window.empty()) << "no window titled MoodQuilt";
    gui_support::WindowInput input(display, window, options());
    ASSERT_TRUE(eventually([&] { return shows(window, kCornerX, kCornerY, kMagenta); }))
        << "the stored images never showed";

    ASSERT_TRUE(right_click(input, kCornerX, kCornerY));
    EXPECT_TRUE(eventually([&] {
        return shows(window, kMenuLeft + 3, kMenuTop + 3, kMenuFill) &&
               shows(window, kCornerX + 1, kCornerY + 1, kMenuFill);
    })) << "the menu does not lie inside the window";

    EXPECT_TRUE(shows(window, kDialogX, kDialogY, kMagenta));
    ASSERT_TRUE(input.click(kMenuLeft + 80, kLastRowY));
    EXPECT_TRUE(eventually([&] { return shows(window, kDialogX, kDialogY, kMenuFill); }))
        << "the removal dialog is not on the screen";
    EXPECT_EQ(placements(), 2) << "nothing is removed before the dialog's answer";

    end_cleanly(program);
}

}  // namespace
