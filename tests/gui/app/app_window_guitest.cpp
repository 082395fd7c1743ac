// The real program in a real window under its own Xvfb: `--screenshot` PNGs, screenshot failures reported as the
// program's error, and the close path on SIGTERM and SIGINT saving the session without waiting for a download.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>

#include "data/session.hpp"
#include "gui_support/processes.hpp"
#include "gui_support/program_test.hpp"
#include "gui_support/screenshot_file.hpp"
#include "support/files.hpp"
#include "support/image_fixtures.hpp"
#include "support/loopback_http.hpp"
#include "support/temp_dir.hpp"
#include "support/test_library.hpp"

namespace {

using namespace std::chrono_literals;
using gui_support::ChildProcess;
using gui_support::run_to_end;

class MoodQuiltWindow : public gui_support::ProgramTest {
protected:
    // Runs the program with `--screenshot path` to its end and reads the picture it wrote.
    util::Result<gui_support::Picture> screenshot(const std::filesystem::path& path) const {
        const auto finished = run_to_end({MOODQUILT_EXECUTABLE, "--screenshot", path.string()}, options(), 120s);
        if (!finished) return std::unexpected("the program did not end");
        if (finished->exit_status != 0) return std::unexpected("the program failed: " + finished->errors);
        return gui_support::read_picture(path);
    }
};

TEST_F(MoodQuiltWindow, ScreenshotOfAFreshLibraryShowsOnlyTheReopenChipOnTheClearColour) {
    const auto read = screenshot(dir / "new" / "folders" / "shot.png");
    ASSERT_TRUE(read) << read.error();
    const auto& shot = *read;
    EXPECT_EQ(shot.width, 960u);
    EXPECT_EQ(shot.height, 640u);
    // The chip's box: its bottom-left corner 16 points in from the window's, at most this wide and tall.
    const auto in_chip_area = [](std::uint32_t x, std::uint32_t y) { return x >= 16 && x < 240 && y >= 584 && y < 624; };
    std::size_t other = 0;
    std::size_t chip_fill = 0;
    for (std::uint32_t y = 0; y < shot.height; ++y) {
        for (std::uint32_t x = 0; x < shot.width; ++x) {
            const auto colour = shot.at(x, y);
            const bool clear = colour == gui_support::Rgb{10, 10, 10} && shot.alpha(x, y) == 255;
            if (in_chip_area(x, y)) {
                chip_fill += gui_support::near(colour, {0x22, 0x21, 0x1f}, 1) ? 1 : 0;
            } else {
                other += clear ? 0 : 1;
            }
        }
    }
    EXPECT_EQ(other, 0u) << "nothing but the clear colour #0a0a0a outside the chip";
    EXPECT_GT(chip_fill, 400u) << "the chip's fill #22211f";
}

TEST_F(MoodQuiltWindow, ScreenshotWithTheSettingsTabOpenShowsTheRowsAndTheirState) {
    data::session::UserSession stored;
    stored.sidebar_open = true;
    stored.sidebar_tab = "settings";
    stored.canvas_background = data::board_item::CanvasBackground::Grid;
    ASSERT_TRUE(library->save_user_session(stored));
    const auto read = screenshot(dir / "settings.png");
    ASSERT_TRUE(read) << read.error();
    const auto& shot = *read;

    // Points inside the controls, clear of their texts: the chips of the first row, the rotation drag control,
    // the textbox switch (off) and the auto-scale switch (on); the card's own fill right of a row's title.
    const auto card = shot.at(200, 190);
    const auto none_chip = shot.at(25, 145);
    const auto grid_chip = shot.at(78, 145);
    const auto drag_frame = shot.at(30, 225);
    const auto switch_off = shot.at(25, 305);
    const auto switch_on = shot.at(25, 545);
    EXPECT_FALSE(gui_support::near(grid_chip, none_chip, 1)) << "the chosen background's chip is filled";
    EXPECT_TRUE(gui_support::near(none_chip, card, 1)) << "an unchosen chip shows the card";
    EXPECT_TRUE(gui_support::near(switch_on, grid_chip, 1)) << "a switch that is on looks like a chosen chip";
    EXPECT_TRUE(gui_support::near(switch_off, card, 1));
    EXPECT_FALSE(gui_support::near(drag_frame, card, 1)) << "the drag control has its frame";
    EXPECT_EQ(shot.at(600, 100), (gui_support::Rgb{10, 10, 10})) << "the canvas beside the panel";
}

TEST_F(MoodQuiltWindow, ScreenshotThatCannotBeWrittenEndsWithTheMessageAndStatusOne) {
    support::write_file(dir / "blocker", "a file where a folder should be");
    std::filesystem::create_directory(dir / "taken.png");
    struct Case {
        const char* label;
        std::filesystem::path path;
        std::string error;
    };
    const Case cases[] = {
        {"parent is a file", dir / "blocker" / "shot.png",
         "Error: failed to create " + (dir / "blocker").string() + ": Not a directory\n"},
        {"path is a folder", dir / "taken.png",
         "Error: failed to write screenshot to " + (dir / "taken.png").string() + ": Is a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto finished = run_to_end({MOODQUILT_EXECUTABLE, "--screenshot=" + c.path.string()}, options(), 120s);
        ASSERT_TRUE(finished);
        EXPECT_EQ(finished->exit_status, 1);
        EXPECT_EQ(finished->errors.substr(0, c.error.size()), c.error) << finished->errors;
    }
}

TEST_F(MoodQuiltWindow, RunsUntilSigtermOrSigintThenSavesTheSessionAndExitsZero) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        library.exec("DELETE FROM user_session");
        ChildProcess program({MOODQUILT_EXECUTABLE}, options());
        const auto found = run_to_end({"xdotool", "search", "--sync", "--name", "^MoodQuilt$"}, options(), 60s);
        ASSERT_TRUE(found && found->exit_status == 0) << "no window titled MoodQuilt";
        EXPECT_FALSE(program.wait(1500ms)) << "the window closed by itself";
        program.send_signal(signal);
        const auto finished = program.wait(60s);
        ASSERT_TRUE(finished);
        EXPECT_EQ(finished->exit_status, 0) << finished->errors;
        EXPECT_EQ(library.scalar("SELECT COUNT(*) FROM user_session"), 1);
    }
}

TEST_F(MoodQuiltWindow, SigtermDuringADownloadEndsAtOnceKeepingTheSessionAndNoPendingCopy) {
    // A byte every quarter second keeps the import thread in its download until the 45 s limit on the whole
    // transfer: a program that waited for it would end only then.
    const support::LoopbackHttpServer server(
        {{.path = "/slow.png", .headers = {{"Content-Type", "image/png"}}, .pad_to = 1 << 20, .trickle = true}});
    library.exec("DELETE FROM user_session");
    ChildProcess program({MOODQUILT_EXECUTABLE}, options());
    const auto window = find_window();
    ASSERT_FALSE(window.empty()) << "no window titled MoodQuilt";
    const auto moved = run_to_end({"xdotool", "mousemove", "--window", window, "560", "300"}, options(),
                                  gui_support::kLoadedMachineWait);
    ASSERT_TRUE(moved && moved->exit_status == 0) << "xdotool mousemove failed";
    // A window that has not drawn its first frames yet refuses a drag; a refused drop changes nothing, so try again.
    std::string refusal;
    ASSERT_TRUE(gui_support::eventually([&] {
        const auto drop = run_to_end({XDND_DROP_EXECUTABLE, "--type", "text/uri-list=" + server.url("/slow.png"),
                                      "--type", "text/plain=slow", window, "560", "300"},
                                     options(), gui_support::kLoadedMachineWait);
        refusal = drop ? drop->errors : "xdnd_drop hung";
        return drop && drop->exit_status == 0;
    })) << refusal;
    ASSERT_TRUE(gui_support::eventually([&] { return server.requests_seen() == 1; })) << "the download never began";

    const auto asked = std::chrono::steady_clock::now();
    program.send_signal(SIGTERM);
    const auto finished = program.wait(gui_support::kLoadedMachineWait);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    ASSERT_TRUE(finished) << "the program did not end on SIGTERM";
    EXPECT_EQ(finished->exit_status, 0) << finished->errors;
    std::cout << "exit after SIGTERM with a download in flight: " << took.count() << " ms\n";
    // Far from the download's own end: the margin is for a loaded machine, not a measure.
    EXPECT_LT(took, 30s) << "the program waited for the download";
    EXPECT_EQ(library.scalar("SELECT COUNT(*) FROM user_session"), 1) << "the session was saved first";
    for (const auto& entry : std::filesystem::directory_iterator(library.root() / "originals")) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("incoming-")) << entry.path();
    }
    EXPECT_EQ(library.scalar("SELECT COUNT(*) FROM assets"), 0);
}

}  // namespace
