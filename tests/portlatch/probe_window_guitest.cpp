// The window shell's input path for real: xdotool drives the probe program in its own Xvfb, and the probe's
// lines tell what reached FrameInput and the ImGui button.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "gui_support/processes.hpp"
#include "storage/image_encode.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using gui_support::ChildProcess;
using gui_support::run_to_end;
constexpr auto kWait = gui_support::kLoadedMachineWait;

// Starts a display, then the probe on it, finds the probe's window and gives it the pointer and
// the focus before a test body runs. The tests send input with outside programs and read the
// probe's output lines, first waiting for an expected one and then listening for extra ones. The
// order of the members matters: options needs the display's environment and probe needs options,
// and destruction in reverse ends the probe before its display.
class ProbeWindow : public ::testing::Test {
protected:
    gui_support::VirtualDisplay display;
    support::TempDir dir;
    gui_support::ProcessOptions options{.environment = gui_support::window_environment(display)};
    ChildProcess probe{{PORTLATCH_PROBE_EXECUTABLE}, options};
    std::string window;
    std::string button_x;
    std::string button_y;

    void SetUp() override {
        const auto ready = probe.wait_for_line("ready ", kWait);
        ASSERT_TRUE(ready) << "the probe did not draw its first frame";
        // Skips the six characters of "ready ", leaving for example "250 200". The numbers stay
        // strings because they go straight into argument lists.
        std::istringstream(ready->substr(6)) >> button_x >> button_y;
        const auto found = run_to_end({"xdotool", "search", "--sync", "--name", "^portlatch probe$"}, options, kWait);
        ASSERT_TRUE(found && found->exit_status == 0);
        // The search prints one window id per line; the first is used.
        window = found->output.substr(0, found->output.find('\n'));
        // No window manager gives focus: put the pointer inside and focus the window before typing.
        xdotool({"mousemove", "--window", window, button_x, button_y});
        xdotool({"windowfocus", "--sync", window});
    }

    // A failed assertion leaves just this helper, so the calling code runs on with the test marked
    // as failed.
    void xdotool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xdotool");
        const auto done = run_to_end(arguments, options, kWait);
        ASSERT_TRUE(done && done->exit_status == 0) << (done ? done->errors : "xdotool hung");
    }

    // Lines that arrive within a short quiet period, after the one awaited.
    std::vector<std::string> lines_for(std::chrono::milliseconds period) {
        // The period starts again after each line, so the total wait can be longer than one
        // period.
        std::vector<std::string> lines;
        while (auto line = probe.read_line(period)) lines.push_back(*line);
        return lines;
    }
};

int count(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const auto& line : lines) n += line.rfind(prefix, 0) == 0;
    return n;
}

TEST_F(ProbeWindow, OneXdotoolClickIsExactlyOneClick) {
    xdotool({"click", "1"});
    ASSERT_TRUE(probe.wait_for_line("button-clicked", kWait)) << "the ImGui button saw no click";
    const auto later = lines_for(1500ms);
    EXPECT_EQ(count(later, "button-clicked"), 0);
    // The probe prints "click" before "button-clicked" in a frame, so the line is normally among
    // those passed over while waiting. Counting both lists finds it on either side, and a second
    // click too.
    EXPECT_EQ(count(probe.skipped, "click 0 double=0") + count(later, "click 0 double=0"), 1);
}

TEST_F(ProbeWindow, CtrlNReachesTheApplicationAsNWithCtrl) {
    xdotool({"key", "ctrl+n"});
    const auto line = probe.wait_for_line("key 17 down", kWait);  // Key::N is SDL_SCANCODE_N
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("ctrl=1"), std::string::npos) << *line;
}

TEST_F(ProbeWindow, CtrlVWithAnImageOnlyClipboardGivesOnePasteWithEmptyText) {
    // Sixteen RGBA pixels, 64 bytes, each byte 200.
    auto png = storage::image_encode::encode_png(std::vector<std::uint8_t>(4 * 4 * 4, 200), 4, 4);
    ASSERT_TRUE(png);
    const auto file = dir / "clip.png";
    support::write_file(file, std::string(png->begin(), png->end()));
    // xclip keeps serving the selection from a background child: its output goes to the null device.
    auto put = options;
    put.capture_output = false;
    const auto offered =
        run_to_end({"xclip", "-selection", "clipboard", "-t", "image/png", "-i", file.string()}, put, kWait);
    ASSERT_TRUE(offered && offered->exit_status == 0);

    xdotool({"key", "ctrl+v"});
    const auto paste = probe.wait_for_line("paste ", kWait);
    ASSERT_TRUE(paste);
    EXPECT_EQ(*paste, "paste 0 ");
    // Listens on after the first paste, since a second one could arrive later.
    const auto later = lines_for(1000ms);
    EXPECT_EQ(count(later, "paste "), 0);
    EXPECT_EQ(count(probe.skipped, "key 25 down") + count(later, "key 25 down"), 0) << "V gives no key event";
}

TEST_F(ProbeWindow, AnXdndDropOfTwoFilesArrivesAsTwoDroppedFilesInOrder) {
    // Names that only survive the URI list when percent-encoded and decoded again.
    const auto first = dir / "two words #1.png";
    // The bytes c3 a9 are "é" in UTF-8. In a URI a bare "#" would start a fragment and a bare "%"
    // an escape.
    const auto second = dir / "caf\xc3\xa9 100%.png";
    support::write_file(first, "first");
    support::write_file(second, "second");
    const auto drop = run_to_end({XDND_DROP_EXECUTABLE, window, button_x, button_y, first.string(), second.string()},
                                 options, kWait);
    ASSERT_TRUE(drop) << "xdnd_drop hung";
    ASSERT_EQ(drop->exit_status, 0) << drop->errors;

    // Waits for the prefix shared by files and text, so a file that arrived as text fails the
    // comparison instead of being passed over.
    const auto one = probe.wait_for_line("dropped-", kWait);
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, "dropped-file " + first.string());
    const auto two = probe.wait_for_line("dropped-", kWait);
    ASSERT_TRUE(two);
    EXPECT_EQ(*two, "dropped-file " + second.string());
    EXPECT_EQ(count(lines_for(1000ms), "dropped-"), 0);
}

}  // namespace
