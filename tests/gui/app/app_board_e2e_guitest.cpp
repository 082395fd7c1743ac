// The real program on a fresh library under its own Xvfb, driven by xdotool like a user: open the sidebar with
// the chip, create a board, draw a text box, a line and an arrow, rename the board, switch away and back, move
// the camera, quit with SIGTERM; a restart with --screenshot shows it all again, and the library holds it.
// Every wait polls the library or the window with a time limit; nothing is timed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

#include "gui_support/processes.hpp"
#include "gui_support/program_test.hpp"
#include "gui_support/screenshot_file.hpp"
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
    std::string window;

    void xdotool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xdotool");
        const auto done = run_to_end(arguments, options(), 30s);
        ASSERT_TRUE(done && done->exit_status == 0) << arguments[1] << (done ? done->errors : " did not end");
    }

    // The pointer rests a moment before it presses: ImGui ignores a press in the frame in which the pointer
    // arrived from another hovered widget, and without a window manager the keyboard focus follows the pointer
    // into the window a moment after it arrives. A pause, not a check.
    void move(int x, int y) {
        xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
        std::this_thread::sleep_for(600ms);
    }
    void click(int x, int y, int repeat = 1) {
        move(x, y);
        xdotool({"click", "--repeat", std::to_string(repeat), "--delay", "60", "1"});
    }
    // Holds a tool key while the primary button drags from one point to another.
    void drag_with(const std::string& key, int x0, int y0, int x1, int y1) {
        move(x0, y0);
        xdotool({"keydown", key});
        std::this_thread::sleep_for(100ms);
        xdotool({"mousedown", "1"});
        xdotool({"mousemove", "--window", window, std::to_string((x0 + x1) / 2), std::to_string((y0 + y1) / 2)});
        xdotool({"mousemove", "--window", window, std::to_string(x1), std::to_string(y1)});
        std::this_thread::sleep_for(100ms);
        xdotool({"mouseup", "1"});
        xdotool({"keyup", key});
    }

    // Polls the library until the query's first value equals `expected`.
    bool eventually(const std::string& sql, std::int64_t expected) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            try {
                if (library.scalar(sql) == expected) return true;
            } catch (const std::exception&) {
                // A row not written yet, or the database busy for a moment: ask again.
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
};

TEST_F(BoardWorkflow, BoardsAndAnnotationsMadeInTheWindowAreThereAfterARestart) {
    ChildProcess program({MOODQUILT_EXECUTABLE}, options());
    window = find_window();
    ASSERT_FALSE(window.empty()) << "no window titled MoodQuilt";
    // Without a window manager the keyboard follows the pointer, which stays over the window from here on.
    std::this_thread::sleep_for(500ms);  // a pause for the first frames, not a check

    click(kChipX, kChipY);
    ASSERT_TRUE(eventually("SELECT sidebar_open FROM user_session", 1)) << "the chip opened the sidebar";
    click(kBoardsTabX, kTabY);
    ASSERT_TRUE(eventually("SELECT sidebar_tab = 'boards' FROM user_session", 1));
    click(kRowX, kNewBoardWithOneRowY);
    ASSERT_TRUE(eventually("SELECT COUNT(*) FROM boards WHERE name = 'Board 2'", 1));
    const auto board = library.scalar("SELECT id FROM boards WHERE name = 'Board 2'");
    ASSERT_TRUE(eventually("SELECT active_board_id FROM user_session", board));

    // A text box: hold T and click, type a word, Escape ends the edit. The click on the canvas closes the sidebar.
    move(620, 430);
    xdotool({"keydown", "t"});
    std::this_thread::sleep_for(100ms);
    xdotool({"click", "1"});
    xdotool({"keyup", "t"});
    ASSERT_TRUE(eventually("SELECT COUNT(*) FROM canvas_annotations WHERE kind = 'textbox'", 1));
    xdotool({"type", "--delay", "40", "quilt"});
    xdotool({"key", "Escape"});
    ASSERT_TRUE(eventually("SELECT COUNT(*) FROM canvas_annotations WHERE text = 'quilt'", 1));

    drag_with("l", 500, 200, 700, 260);
    ASSERT_TRUE(eventually("SELECT COUNT(*) FROM canvas_annotations WHERE kind = 'line'", 1));
    drag_with("a", 500, 320, 700, 360);
    ASSERT_TRUE(eventually("SELECT COUNT(*) FROM canvas_annotations WHERE kind = 'arrow'", 1));

    // Rename the new board (the second row) by a double click on its name.
    click(kChipX, kChipY);
    ASSERT_TRUE(eventually("SELECT sidebar_open FROM user_session", 1));
    click(kFirstNameX, kFirstNameY + kRowStep, 2);
    std::this_thread::sleep_for(200ms);
    xdotool({"key", "ctrl+a"});
    xdotool({"type", "--delay", "40", "Sketches"});
    xdotool({"key", "Return"});
    ASSERT_TRUE(eventually(util::format("SELECT name = 'Sketches' FROM boards WHERE id = {}", board), 1));

    click(kRowX, kFirstRowBelowNameY);
    ASSERT_TRUE(eventually("SELECT active_board_id FROM user_session", 1));
    click(kRowX, kFirstRowBelowNameY + kRowStep);
    ASSERT_TRUE(eventually("SELECT active_board_id FROM user_session", board));

    // Move the camera: the wheel pans the canvas.
    move(620, 560);
    xdotool({"click", "--repeat", "2", "--delay", "60", "5"});
    ASSERT_TRUE(eventually("SELECT camera_pan_y != 0 FROM user_session", 1));

    program.send_signal(SIGTERM);
    const auto ended = program.wait(60s);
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
