// The real program on a fresh library under its own Xvfb, driven by xdotool like a user: open the sidebar with
// the chip, create a board, draw a text box, a line and an arrow, rename the board, switch away and back, move
// the camera, quit with SIGTERM; a restart with --screenshot shows it all again, and the library holds it.
// Every step waits for the frames drawn after its input, then polls the library; nothing is timed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "gui_support/processes.hpp"
#include "gui_support/program_test.hpp"
#include "gui_support/screenshot_file.hpp"
#include "gui_support/window_input.hpp"
#include "support/temp_dir.hpp"
#include "support/test_library.hpp"
#include "util/format.hpp"

namespace {

using namespace std::chrono_literals;
using gui_support::ChildProcess;
using gui_support::run_to_end;

// Window points (the window is 960 x 640 at one pixel per point under Xvfb).
constexpr int kChipX = 30, kChipY = 613;  // the middle of the chip's text, 16 points in and 6 inside its frame
constexpr int kBoardsTabX = 73, kTabY = 56;
constexpr int kRowX = 150, kFirstRowBelowNameY = 135, kRowStep = 52;
constexpr int kFirstNameX = 80, kFirstNameY = 110;
constexpr int kNewBoardWithOneRowY = 171;  // "+  New board", 12 points below the only row

class BoardWorkflow : public gui_support::ProgramTest {
protected:
    std::optional<gui_support::WindowInput> input;

    // Holds a tool key while the primary button drags from one point to another.
    ::testing::AssertionResult drag_with(const std::string& key, int x0, int y0, int x1, int y1) {
        const std::function<::testing::AssertionResult()> steps[] = {
            [&] { return input->move(x0, y0); },
            [&] { return input->key_down(key); },
            [&] { return input->press(); },
            [&] { return input->move((x0 + x1) / 2, (y0 + y1) / 2); },
            [&] { return input->move(x1, y1); },
            [&] { return input->release(); },
            [&] { return input->key_up(key); },
        };
        for (const auto& step : steps) {
            if (auto done = step(); !done) return done;
        }
        return ::testing::AssertionSuccess();
    }

    // Polls the library until the query's first value equals `expected`; the failure names what was awaited.
    ::testing::AssertionResult eventually(const std::string& sql, std::int64_t expected) {
        std::string last = "no answer";
        const bool held = gui_support::eventually([&] {
            try {
                const auto value = library.scalar(sql);
                last = std::to_string(value);
                return value == expected;
            } catch (const std::exception& error) {
                last = error.what();  // a row not written yet, or the database busy for a moment: ask again
                return false;
            }
        });
        if (held) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "waited for " << sql << " to give " << expected << ", last: " << last;
    }
};

TEST_F(BoardWorkflow, BoardsAndAnnotationsMadeInTheWindowAreThereAfterARestart) {
    ChildProcess program({MOODQUILT_EXECUTABLE}, options());
    const auto window = find_window();
    ASSERT_FALSE(window.empty()) << "no window titled MoodQuilt";
    // Without a window manager the keyboard follows the pointer, which stays over the window from here on.
    input.emplace(display, window, options());

    ASSERT_TRUE(input->click(kChipX, kChipY));
    ASSERT_TRUE(eventually("SELECT sidebar_open FROM user_session", 1)) << "the chip opened the sidebar";
    ASSERT_TRUE(input->click(kBoardsTabX, kTabY));
    ASSERT_TRUE(eventually("SELECT sidebar_tab = 'boards' FROM user_session", 1));
    ASSERT_TRUE(input->click(kRowX, kNewBoardWithOneRowY));
    ASSERT_TRUE(eventually("SELECT COUNT(*) FROM boards WHERE name = 'Board 2'", 1));
    const auto board = library.scalar("SELECT id FROM boards WHERE name = 'Board 2'");
    ASSERT_TRUE(eventually("SELECT active_board_id FROM user_session", board));

    // A text box: hold T and click, type a word, Escape ends the edit. The click on the canvas closes the sidebar.
    ASSERT_TRUE(input->move(620, 430));
    ASSERT_TRUE(input->key_down("t"));
    ASSERT_TRUE(input->click(620, 430));
    ASSERT_TRUE(input->key_up("t"));
    ASSERT_TRUE(eventually("SELECT COUNT(*) FROM canvas_annotations WHERE kind = 'textbox'", 1));
    ASSERT_TRUE(input->type("quilt"));
    ASSERT_TRUE(input->key("Escape"));
    ASSERT_TRUE(eventually("SELECT COUNT(*) FROM canvas_annotations WHERE text = 'quilt'", 1));

    ASSERT_TRUE(drag_with("l", 500, 200, 700, 260));
    ASSERT_TRUE(eventually("SELECT COUNT(*) FROM canvas_annotations WHERE kind = 'line'", 1));
    ASSERT_TRUE(drag_with("a", 500, 320, 700, 360));
    ASSERT_TRUE(eventually("SELECT COUNT(*) FROM canvas_annotations WHERE kind = 'arrow'", 1));

    // Rename the new board (the second row) by a double click on its name.
    ASSERT_TRUE(input->click(kChipX, kChipY));
    ASSERT_TRUE(eventually("SELECT sidebar_open FROM user_session", 1));
    ASSERT_TRUE(input->double_click(kFirstNameX, kFirstNameY + kRowStep));
    ASSERT_TRUE(input->key("ctrl+a"));
    ASSERT_TRUE(input->type("Sketches"));
    ASSERT_TRUE(input->key("Return"));
    ASSERT_TRUE(eventually(util::format("SELECT name = 'Sketches' FROM boards WHERE id = {}", board), 1));

    ASSERT_TRUE(input->click(kRowX, kFirstRowBelowNameY));
    ASSERT_TRUE(eventually("SELECT active_board_id FROM user_session", 1));
    ASSERT_TRUE(input->click(kRowX, kFirstRowBelowNameY + kRowStep));
    ASSERT_TRUE(eventually("SELECT active_board_id FROM user_session", board));

    // Move the camera: the wheel pans the canvas.
    ASSERT_TRUE(input->move(620, 560));
    ASSERT_TRUE(input->wheel(5, 2));
    ASSERT_TRUE(eventually("SELECT camera_pan_y != 0 FROM user_session", 1));

    program.send_signal(SIGTERM);
    const auto ended = program.wait(gui_support::kLoadedMachineWait);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->exit_status, 0) << ended->errors;

    EXPECT_EQ(library.rows("SELECT name FROM boards WHERE archived = 0 ORDER BY id"), "'My Board'\n'Sketches'\n");
    EXPECT_EQ(library.scalar(util::format("SELECT COUNT(*) FROM canvas_annotations WHERE board_id = {}", board)), 3);
    EXPECT_EQ(library.scalar("SELECT active_board_id FROM user_session"), board);
    EXPECT_EQ(library.scalar("SELECT sidebar_open FROM user_session"), 1);

    const auto path = dir / "restart.png";
    const auto restarted = run_to_end({MOODQUILT_EXECUTABLE, "--screenshot", path.string()}, options(), 120s);
    ASSERT_TRUE(restarted) << "the program did not end";
    ASSERT_EQ(restarted->exit_status, 0) << restarted->errors;
    const auto read = gui_support::read_picture(path);
    ASSERT_TRUE(read) << read.error();
    const auto& shot = *read;

    // The sidebar is open as it was left: the panel's fill below the boards list.
    EXPECT_TRUE(gui_support::near(shot.at(150, 560), {0x16, 0x15, 0x14}, 2));
    // Each annotation is drawn where the stored camera puts it: screen = window centre + pan + zoom × world.
    const float pan_x = std::stof(library.rows("SELECT camera_pan_x FROM user_session"));
    const float pan_y = std::stof(library.rows("SELECT camera_pan_y FROM user_session"));
    const float zoom = std::stof(library.rows("SELECT camera_zoom FROM user_session"));
    const auto drawn_near = [&](float world_x, float world_y) {
        const int sx = static_cast<int>(std::lround(480 + pan_x + zoom * world_x));
        const int sy = static_cast<int>(std::lround(320 + pan_y + zoom * world_y));
        for (int y = sy - 3; y <= sy + 3; ++y) {
            for (int x = sx - 3; x <= sx + 3; ++x) {
                if (x < 0 || y < 0 || x >= 960 || y >= 640) continue;
                if (!gui_support::near(shot.at(x, y), {10, 10, 10}, 30)) return true;
            }
        }
        return false;
    };
    for (const std::string kind : {"line", "arrow"}) {
        SCOPED_TRACE(kind);
        const auto where = util::format("FROM canvas_annotations WHERE kind = '{}'", kind);
        const float mid_x = std::stof(library.rows("SELECT (start_x + end_x) / 2 " + where));
        const float mid_y = std::stof(library.rows("SELECT (start_y + end_y) / 2 " + where));
        EXPECT_TRUE(drawn_near(mid_x, mid_y));
    }
    // The text box's word: some pixel in its first text row differs from the background.
    const float box_x = std::stof(library.rows("SELECT start_x FROM canvas_annotations WHERE kind = 'textbox'"));
    const float box_y = std::stof(library.rows("SELECT start_y FROM canvas_annotations WHERE kind = 'textbox'"));
    bool text_drawn = false;
    for (float dx = 8; dx < 60 && !text_drawn; dx += 4) text_drawn = drawn_near(box_x + dx, box_y + 14);
    EXPECT_TRUE(text_drawn);
}

}  // namespace

namespace {

TEST_F(BoardWorkflow, AClickOnEmptyCanvasEndsTheTextEditSoTheNextToolKeyDraws) {
    ChildProcess program({MOODQUILT_EXECUTABLE}, options());
    const auto window = find_window();
    ASSERT_FALSE(window.empty()) << "no window titled MoodQuilt";
    input.emplace(display, window, options());

    ASSERT_TRUE(input->move(620, 430));
    ASSERT_TRUE(input->key_down("t"));
    ASSERT_TRUE(input->click(620, 430));
    ASSERT_TRUE(input->key_up("t"));
    ASSERT_TRUE(eventually("SELECT COUNT(*) FROM canvas_annotations WHERE kind = 'textbox'", 1));
    ASSERT_TRUE(input->type("hello"));
    ASSERT_TRUE(eventually("SELECT COUNT(*) FROM canvas_annotations WHERE text = 'hello'", 1));

    // The pointer comes to rest on empty canvas before the click, as a hand would bring it.
    ASSERT_TRUE(input->move(300, 150));
    ASSERT_TRUE(input->click(300, 150));
    ASSERT_TRUE(drag_with("l", 500, 200, 700, 260));
    EXPECT_TRUE(eventually("SELECT COUNT(*) FROM canvas_annotations WHERE kind = 'line'", 1)) << "no line drawn";
    EXPECT_EQ(library.scalar("SELECT COUNT(*) FROM canvas_annotations WHERE text = 'hello'"), 1)
        << library.rows("SELECT text FROM canvas_annotations");

    program.send_signal(SIGTERM);
    const auto ended = program.wait(gui_support::kLoadedMachineWait);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->exit_status, 0) << ended->errors;
}

}  // namespace
