// Drags from other programs over the real window, from the XDND source tool that talks to the window's proxy as
// file managers and browsers do: a file drag shows its hover preview under the pointer until it leaves, and a
// browser's drag of an image link is taken by the window.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gui_support/frame_watch.hpp"
#include "gui_support/processes.hpp"
#include "gui_support/program_test.hpp"
#include "gui_support/screenshot_file.hpp"
#include "storage/image_encode.hpp"
#include "support/files.hpp"

namespace {

using gui_support::ChildProcess;
using gui_support::kLoadedMachineWait;
using gui_support::run_to_end;

// On the canvas, right of the window's centre, away from the board chip at the bottom left.
constexpr int kPointerX = 560;
constexpr int kPointerY = 300;
constexpr int kEmptyX = 100;
constexpr int kEmptyY = 100;

class DragLayer : public gui_support::ProgramTest {
protected:
    // Whether the pixel under the pointer matches the empty canvas at the top left, which no preview covers;
    // none when the capture failed.
    std::optional<bool> pointer_shows_empty_canvas(const std::string& window) const {
        const auto path = dir / "capture.png";
        const auto done = run_to_end({"import", "-window", window, "png:" + path.string()}, options(), kLoadedMachineWait);
        if (!done || done->exit_status != 0) return std::nullopt;
        const auto picture = gui_support::read_picture(path);
        if (!picture || picture->width <= kPointerX || picture->height <= kPointerY) return std::nullopt;
        return static_cast<bool>(gui_support::near(picture->at(kPointerX, kPointerY), picture->at(kEmptyX, kEmptyY)));
    }

    // Waits, frame by frame, until the pointer shows (or does not show) the empty canvas.
    bool pointer_becomes(gui_support::FrameWatch& frames, const std::string& window, bool empty) const {
        for (;;) {
            frames.mark();  // before the capture, so that a frame drawn after it is not missed
            const auto shows_empty = pointer_shows_empty_canvas(window);
            if (shows_empty && *shows_empty == empty) return true;
            if (!frames.wait_for_frames(1, kLoadedMachineWait)) return false;
        }
    }

    std::filesystem::path write_fixture_png() const {
        const auto path = dir / "grey drag.png";
        std::vector<std::uint8_t> rgba;
        for (int i = 0; i < 400 * 300; ++i) rgba.insert(rgba.end(), {128, 128, 128, 255});
        const auto png = storage::image_encode::encode_png(rgba, 400, 300);
        EXPECT_TRUE(png) << png.error();
        if (png) support::write_file(path, std::string(png->begin(), png->end()));
        return path;
    }
};

TEST_F(DragLayer, AFileOrLinkDragShowsItsHoverPreviewAtThePointerAndLeavingRemovesIt) {
    const auto fixture = write_fixture_png();
    struct Case {
        const char* what;
        std::vector<std::string> offered;  // the tool's options, or the file it drags
    };
    const Case cases[] = {
        {"a file manager's file drag", {fixture.string()}},
        {"a browser's image link", {"--type", "text/uri-list=http://127.0.0.1:9/pic.png", "--type", "text/plain=pic"}},
    };
    ChildProcess program({MOODQUILT_EXECUTABLE}, options());
    const auto window = find_window();
    ASSERT_FALSE(window.empty()) << "no window titled MoodQuilt";
    gui_support::FrameWatch frames(display.name(), window);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(pointer_becomes(frames, window, true)) << "the canvas is not empty under the pointer";
        const auto end_hover = dir / "end hover";
        std::filesystem::remove(end_hover);
        std::vector<std::string> argv{XDND_DROP_EXECUTABLE, "--hover-until", end_hover.string()};
        const bool file = c.offered.size() == 1;
        if (!file) argv.insert(argv.end(), c.offered.begin(), c.offered.end());
        argv.insert(argv.end(), {window, std::to_string(kPointerX), std::to_string(kPointerY)});
        if (file) argv.push_back(c.offered.front());
        ChildProcess drag(argv, options());
        EXPECT_TRUE(pointer_becomes(frames, window, false)) << "no hover preview at the pointer";

        support::write_file(end_hover, "");
        const auto left = drag.wait(kLoadedMachineWait);
        ASSERT_TRUE(left) << "xdnd_drop hung";
        EXPECT_EQ(left->exit_status, 0) << left->errors;
        EXPECT_TRUE(pointer_becomes(frames, window, true)) << "the hover preview stayed";
    }
}

TEST_F(DragLayer, ABrowserDragOfAnImageLinkIsTakenThroughTheProxy) {
    ChildProcess program({MOODQUILT_EXECUTABLE}, options());
    const auto window = find_window();
    ASSERT_FALSE(window.empty()) << "no window titled MoodQuilt";
    // As Firefox offers an image: more than three types, so they travel in XdndTypeList.
    const auto drop = run_to_end({XDND_DROP_EXECUTABLE, "--type", "text/x-moz-url=http://127.0.0.1:9/pic.png\\npic",
                                  "--type", "text/html=<img src=\"http://127.0.0.1:9/pic.png?a=1&amp;b=2\">", "--type",
                                  "text/uri-list=http://127.0.0.1:9/pic.png", "--type", "text/plain=pic", window,
                                  std::to_string(kPointerX), std::to_string(kPointerY)},
                                 options(), kLoadedMachineWait);
    ASSERT_TRUE(drop) << "xdnd_drop hung";
    // The tool fails unless the window answered the drop with an accepting XdndFinished.
    EXPECT_EQ(drop->exit_status, 0) << drop->errors;
}

}  // namespace
