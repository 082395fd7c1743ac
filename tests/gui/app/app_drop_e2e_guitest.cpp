// A file dropped on the real program through XDND, the road a user's drop takes: it shows on the canvas under
// the pointer, lands in the library with its "working" tier, and shows again after a restart.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gui_support/processes.hpp"
#include "gui_support/program_test.hpp"
#include "gui_support/screenshot_file.hpp"
#include "storage/image_encode.hpp"
#include "support/files.hpp"

namespace {

using namespace std::chrono_literals;
using gui_support::eventually;
using Clock = std::chrono::steady_clock;
using gui_support::ChildProcess;
using gui_support::run_to_end;

// Magenta appears nowhere in the interface; the canvas draws it from a JPEG tier, hence the tolerance.
const gui_support::Rgb kFixture{255, 0, 255};
constexpr int kTolerance = 24;
// On the canvas, right of the window's centre, away from the board chip at the bottom left.
constexpr std::uint32_t kPointerX = 560;
constexpr std::uint32_t kPointerY = 300;

struct LibraryState {
    std::int64_t placements = 0;
    std::int64_t asset_id = 0;
};

class FileDrop : public gui_support::ProgramTest {
protected:
    // The fixture's colour in every pixel of a small square around the pointer.
    bool shows_fixture_at_pointer(const std::string& window) const {
        const auto image = capture(window);
        if (!image || image->width <= kPointerX + 4 || image->height <= kPointerY + 4) return false;
        for (std::uint32_t y = kPointerY - 4; y <= kPointerY + 4; ++y) {
            for (std::uint32_t x = kPointerX - 4; x <= kPointerX + 4; ++x) {
                if (!gui_support::near(image->at(x, y), kFixture, kTolerance)) return false;
            }
        }
        return true;
    }

    // Placements on the active board, read as another program would, with Python's sqlite3 module.
    LibraryState library_state() const {
        static const char* script = R"py(import pathlib, sqlite3, sys
db = pathlib.Path(sys.argv[1]) / "library.db"
c = sqlite3.connect(db.as_uri() + "?mode=ro", uri=True)
rows = c.execute("""SELECT asset_id FROM board_items WHERE archived = 0 AND board_id =
    COALESCE((SELECT active_board_id FROM user_session WHERE id = 1), 1)""").fetchall()
print(len(rows), rows[0][0] if rows else 0)
)py";
        LibraryState state;
        const auto done = run_to_end({"/usr/bin/python3", "-c", script, library.root().string()}, options(), 60s);
        if (done && done->exit_status == 0) std::istringstream(done->output) >> state.placements >> state.asset_id;
        return state;
    }

    // Polls until the condition holds or the generous deadline passes.
};

TEST_F(FileDrop, ADroppedPngShowsUnderThePointerIsStoredWithItsWorkingTierAndSurvivesARestart) {
    const auto fixture = dir / "magenta drop.png";
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 800 * 600; ++i) rgba.insert(rgba.end(), {255, 0, 255, 255});
    const auto png = storage::image_encode::encode_png(rgba, 800, 600);
    ASSERT_TRUE(png) << png.error();
    support::write_file(fixture, std::string(png->begin(), png->end()));

    {
        ChildProcess program({MOODQUILT_EXECUTABLE}, options());
        const auto window = find_window();
        ASSERT_FALSE(window.empty()) << "no window titled MoodQuilt";
        ASSERT_FALSE(shows_fixture_at_pointer(window)) << "the colour must not be there before the drop";
        const auto moved = run_to_end(
            {"xdotool", "mousemove", "--window", window, std::to_string(kPointerX), std::to_string(kPointerY)},
            options(), 60s);
        ASSERT_TRUE(moved && moved->exit_status == 0) << "xdotool mousemove failed";
        const auto drop = run_to_end({XDND_DROP_EXECUTABLE, window, std::to_string(kPointerX),
                                      std::to_string(kPointerY), fixture.string()},
                                     options(), 60s);
        ASSERT_TRUE(drop) << "xdnd_drop hung";
        ASSERT_EQ(drop->exit_status, 0) << drop->errors;

        EXPECT_TRUE(eventually([&] { return shows_fixture_at_pointer(window); })) << "the image never showed";
        LibraryState state;
        EXPECT_TRUE(eventually([&] {
            state = library_state();
            return state.placements == 1;
        })) << "placements on the active board: " << state.placements;
        const auto tier = library.root() / "thumbs" /
                          ("asset-" + std::to_string(state.asset_id) + "-canvas-v3-downscale-working-2000.jpg");
        EXPECT_TRUE(eventually([&] { return std::filesystem::exists(tier); })) << tier;

        program.send_signal(SIGTERM);
        const auto finished = program.wait(60s);
        ASSERT_TRUE(finished) << "the program did not end on SIGTERM";
        EXPECT_EQ(finished->exit_status, 0) << finished->errors;
    }

    ChildProcess again({MOODQUILT_EXECUTABLE}, options());
    const auto window = find_window();
    ASSERT_FALSE(window.empty()) << "no window after the restart";
    EXPECT_TRUE(eventually([&] { return shows_fixture_at_pointer(window); })) << "the image did not come back";
    EXPECT_EQ(library_state().placements, 1);
}

}  // namespace
