// Drags from other programs over the real window, from the XDND source tool that talks to the window's proxy as
// file managers and browsers do: a file drag shows its hover preview under the pointer until it leaves, and a
// browser's drag of an image link is taken by the window, and the image it names is downloaded and placed.
// Drags whose data cannot be read (an INCR transfer, data that never comes, a value past the size cap) are left
// without harm to the next drag.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui_support/frame_watch.hpp"
#include "gui_support/processes.hpp"
#include "gui_support/program_test.hpp"
#include "gui_support/screenshot_file.hpp"
#include "storage/image_encode.hpp"
#include "support/files.hpp"
#include "support/loopback_http.hpp"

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

    // Waits, frame by frame, until what the window shows satisfies `condition`.
    template <typename Condition>
    static bool until_drawn(gui_support::FrameWatch& frames, Condition condition) {
        for (;;) {
            frames.mark();  // before the check, so that a frame drawn after it is not missed
            if (condition()) return true;
            if (!frames.wait_for_frames(1, kLoadedMachineWait)) return false;
        }
    }

    // Waits until the pointer shows (or does not show) the empty canvas.
    bool pointer_becomes(gui_support::FrameWatch& frames, const std::string& window, bool empty) const {
        return until_drawn(frames, [&] {
            const auto shows_empty = pointer_shows_empty_canvas(window);
            return shows_empty && *shows_empty == empty;
        });
    }

    // Every pixel of a small square around the pointer near `colour`; the canvas draws images from a JPEG tier.
    bool pointer_shows(const std::string& window, const gui_support::Rgb& colour) const {
        const auto picture = capture(window);
        if (!picture || picture->width <= kPointerX + 4 || picture->height <= kPointerY + 4) return false;
        for (int y = kPointerY - 4; y <= kPointerY + 4; ++y) {
            for (int x = kPointerX - 4; x <= kPointerX + 4; ++x) {
                if (!gui_support::near(picture->at(x, y), colour, 24)) return false;
            }
        }
        return true;
    }

    // The XDND source tool's command line: its options, the window and the pointer, then the files it drags.
    static std::vector<std::string> drag_command(const std::vector<std::string>& tool_options,
                                                 const std::string& window,
                                                 const std::vector<std::string>& files = {}) {
        std::vector<std::string> argv{XDND_DROP_EXECUTABLE};
        argv.insert(argv.end(), tool_options.begin(), tool_options.end());
        argv.insert(argv.end(), {window, std::to_string(kPointerX), std::to_string(kPointerY)});
        argv.insert(argv.end(), files.begin(), files.end());
        return argv;
    }

    std::int64_t placements() const { return library.scalar("SELECT COUNT(*) FROM board_items WHERE archived = 0"); }

    // A PNG of one colour, large enough to cover the pointer's square wherever the drop centres it.
    std::filesystem::path write_fixture_png(const std::string& name, std::uint8_t red, std::uint8_t green,
                                            std::uint8_t blue, int width = 400, int height = 300) const {
        const auto path = dir / name;
        std::vector<std::uint8_t> rgba;
        for (int i = 0; i < width * height; ++i) rgba.insert(rgba.end(), {red, green, blue, 255});
        const auto png = storage::image_encode::encode_png(rgba, width, height);
        EXPECT_TRUE(png) << png.error();
        if (png) support::write_file(path, std::string(png->begin(), png->end()));
        return path;
    }
};

TEST_F(DragLayer, AFileOrLinkDragShowsItsHoverPreviewAtThePointerAndLeavingRemovesIt) {
    const auto fixture = write_fixture_png("grey drag.png", 128, 128, 128);
    struct Case {
        const char* what;
        std::vector<std::string> tool_options;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"a file manager's file drag", {}, {fixture.string()}},
        {"a browser's image link",
         {"--type", "text/uri-list=http://127.0.0.1:9/pic.png", "--type", "text/plain=pic"},
         {}},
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
        auto tool_options = c.tool_options;
        tool_options.insert(tool_options.end(), {"--hover-until", end_hover.string()});
        ChildProcess drag(drag_command(tool_options, window, c.files), options());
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
    const auto drop = run_to_end(drag_command({"--type", "text/x-moz-url=http://127.0.0.1:9/pic.png\\npic", "--type",
                                               "text/html=<img src=\"http://127.0.0.1:9/pic.png?a=1&amp;b=2\">",
                                               "--type", "text/uri-list=http://127.0.0.1:9/pic.png", "--type",
                                               "text/plain=pic"},
                                              window),
                                 options(), kLoadedMachineWait);
    ASSERT_TRUE(drop) << "xdnd_drop hung";
    // The tool fails unless the window answered the drop with an accepting XdndFinished.
    EXPECT_EQ(drop->exit_status, 0) << drop->errors;
}

TEST_F(DragLayer, ABrowserDragOfAServedImageLandsAtTheDropPointInTheLibraryAndAfterARestart) {
    // Red shows nowhere in the interface near the pointer.
    const gui_support::Rgb red{255, 0, 0};
    const auto image = write_fixture_png("red.png", 255, 0, 0, 800, 600);
    const support::LoopbackHttpServer server(
        {{.path = "/red.png", .headers = {{"Content-Type", "image/png"}}, .body_file = image}});
    const auto url = server.url("/red.png");
    {
        ChildProcess program({MOODQUILT_EXECUTABLE}, options());
        const auto window = find_window();
        ASSERT_FALSE(window.empty()) << "no window titled MoodQuilt";
        gui_support::FrameWatch frames(display.name(), window);
        ASSERT_FALSE(pointer_shows(window, red)) << "the colour must not be there before the drop";

        const auto drop = run_to_end(
            drag_command({"--type", "text/x-moz-url=" + url + "\\nred", "--type", "text/uri-list=" + url}, window),
            options(), kLoadedMachineWait);
        ASSERT_TRUE(drop) << "xdnd_drop hung";
        ASSERT_EQ(drop->exit_status, 0) << drop->errors;

        EXPECT_TRUE(until_drawn(frames, [&] { return pointer_shows(window, red); })) << "the image never showed";
        EXPECT_EQ(placements(), 1);

        program.send_signal(SIGTERM);
        const auto finished = program.wait(kLoadedMachineWait);
        ASSERT_TRUE(finished) << "the program did not end on SIGTERM";
        EXPECT_EQ(finished->exit_status, 0) << finished->errors;
    }

    ChildProcess again({MOODQUILT_EXECUTABLE}, options());
    const auto window = find_window();
    ASSERT_FALSE(window.empty()) << "no window after the restart";
    gui_support::FrameWatch frames(display.name(), window);
    EXPECT_TRUE(until_drawn(frames, [&] { return pointer_shows(window, red); })) << "the image did not come back";
    EXPECT_EQ(placements(), 1);
}

TEST_F(DragLayer, ASourceThatIgnoresTheProxyStillDropsAFile) {
    const auto fixture = write_fixture_png("grey drag.png", 128, 128, 128);
    ChildProcess program({MOODQUILT_EXECUTABLE}, options());
    const auto window = find_window();
    ASSERT_FALSE(window.empty()) << "no window titled MoodQuilt";
    gui_support::FrameWatch frames(display.name(), window);

    const auto drop =
        run_to_end(drag_command({"--ignore-proxy"}, window, {fixture.string()}), options(), kLoadedMachineWait);
    ASSERT_TRUE(drop) << "xdnd_drop hung";
    ASSERT_EQ(drop->exit_status, 0) << drop->errors;
    EXPECT_TRUE(until_drawn(frames, [&] { return placements() == 1; })) << "placements: " << placements();
}

// A source may list any atom id among its types. One the server never made is skipped, whether it rides in the
// XdndEnter message or in XdndTypeList, while the drag hovers and when it drops.
TEST_F(DragLayer, ATypeTheServerNeverMadeIsSkippedAndTheDropIsTaken) {
    const auto fixture = write_fixture_png("grey drag.png", 128, 128, 128);
    ChildProcess program({MOODQUILT_EXECUTABLE}, options());
    const auto window = find_window();
    ASSERT_FALSE(window.empty()) << "no window titled MoodQuilt";
    gui_support::FrameWatch frames(display.name(), window);
    struct Case {
        const char* where;
        std::vector<std::string> tool_options;
    };
    const Case cases[] = {
        {"in the message", {"--bad-atom"}},
        {"in XdndTypeList", {"--bad-atom", "--type", "text/plain=grey", "--type", "text/html=<b>grey</b>"}},
    };
    std::int64_t dropped = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const auto drop = run_to_end(drag_command(c.tool_options, window, {fixture.string()}), options(),
                                     kLoadedMachineWait);
        ASSERT_TRUE(drop) << "xdnd_drop hung";
        EXPECT_EQ(drop->exit_status, 0) << drop->errors;
        ++dropped;
        EXPECT_TRUE(until_drawn(frames, [&] { return placements() == dropped; })) << "placements: " << placements();
    }
}

// What the window reads of one selection value; a larger value is not read at all.
constexpr std::size_t kValueCapBytes = 1 << 20;

// A text/uri-list naming `file`, padded with a comment line to exactly `size` bytes.
std::string uri_list_of_size(const std::filesystem::path& file, std::size_t size) {
    const std::string entry = "file://" + file.string() + "\r\n";
    const std::string frame = "# \r\n";
    return entry + "# " + std::string(size - entry.size() - frame.size(), 'x') + "\r\n";
}

TEST_F(DragLayer, DragsWhoseDataCannotBeReadAreLeftAndTheNextDragIsTaken) {
    const auto red = write_fixture_png("red.png", 255, 0, 0);
    const auto grey = write_fixture_png("grey.png", 128, 128, 128);
    const auto over_cap = dir / "over cap.txt";
    const auto at_cap = dir / "at cap.txt";
    support::write_file(over_cap, uri_list_of_size(red, kValueCapBytes + 1));
    support::write_file(at_cap, uri_list_of_size(grey, kValueCapBytes));

    ChildProcess program({MOODQUILT_EXECUTABLE}, options());
    const auto window = find_window();
    ASSERT_FALSE(window.empty()) << "no window titled MoodQuilt";
    gui_support::FrameWatch frames(display.name(), window);

    struct Case {
        const char* what;
        std::vector<std::string> tool_options;
        std::vector<std::string> files;
        std::optional<std::string_view> answer;  // the window's last word, as the tool prints it
    };
    const Case cases[] = {
        {"an INCR transfer", {"--incr"}, {red.string()}, "XdndStatus accept=0"},
        {"data that never comes after the drop", {"--delay-after-drop", "never"}, {red.string()},
         "XdndFinished accept=0"},
        // Claimed as any non-file drag is, and then empty: the answer says nothing about the value.
        {"a value one byte past the cap", {"--type-file", "text/uri-list=" + over_cap.string()}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto drag = run_to_end(drag_command(c.tool_options, window, c.files), options(), kLoadedMachineWait);
        ASSERT_TRUE(drag) << "xdnd_drop hung";
        if (c.answer) {
            EXPECT_NE(drag->output.find(*c.answer), std::string::npos) << drag->output << drag->errors;
        }
    }

    // A value of exactly the cap is read: the file it names, and only it, is placed.
    const auto drop = run_to_end(drag_command({"--type-file", "text/uri-list=" + at_cap.string()}, window), options(),
                                 kLoadedMachineWait);
    ASSERT_TRUE(drop) << "xdnd_drop hung";
    EXPECT_EQ(drop->exit_status, 0) << drop->errors;
    EXPECT_TRUE(until_drawn(frames, [&] { return pointer_shows(window, {128, 128, 128}); })) << "grey never showed";
    EXPECT_EQ(placements(), 1);
}

}  // namespace
