// An image pasted from the X clipboard into the real program, then cropped with C and a drag and the crop undone
// with Ctrl+Z: what shows in the window, what the library holds, and what is left after a restart.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui_support/processes.hpp"
#include "gui_support/program_test.hpp"
#include "gui_support/screenshot_file.hpp"
#include "gui_support/window_input.hpp"
#include "storage/image_encode.hpp"
#include "support/files.hpp"

namespace {

using namespace std::chrono_literals;
using gui_support::ChildProcess;
using gui_support::run_to_end;

const gui_support::Rgb kMagenta{255, 0, 255};
// Slack for the screenshot comparison, so the pixel need not equal the colour exactly.
constexpr int kTolerance = 24;
// On the canvas, right of the window's centre; the pasted image (200 × 150, unscaled) lands centred here.
constexpr int kPointerX = 560;
constexpr int kPointerY = 300;

// Two kinds of evidence meet here: pixels captured from the window, and the library's rows and
// files on disk. The program works on its own time, so most checks go through eventually().
class PasteAndCrop : public gui_support::ProgramTest {
protected:
    // Empty until the window is found, since it is built from that window's id. It stays bound to
    // the first run's window, so input for the restarted program would need another emplace.
    std::optional<gui_support::WindowInput> input;

    bool magenta_at_pointer(const std::string& window) const {
        const auto image = capture(window);
        // A missing capture or one too small counts as "not yet", which lets the caller poll. The
        // size test also keeps the read below inside the image: it must be wider than 564 and
        // higher than 304.
        if (!image || image->width <= kPointerX + 4 || image->height <= kPointerY + 4) return false;
        return gui_support::near(image->at(kPointerX, kPointerY), kMagenta, kTolerance);
    }

    // Turns a polled condition into an assertion result. A condition that throws on every try ends
    // as a plain "waited for" failure, without the exception's text.
    template <typename Condition>
    ::testing::AssertionResult eventually(Condition condition, const std::string& what) const {
        const bool held = gui_support::eventually([&] {
            try {
                return static_cast<bool>(condition());
            } catch (const std::exception&) {
                return false;  // a row not written yet, or the database busy for a moment: ask again
            }
        });
        if (held) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "waited for " << what;
    }

    // In no particular order. directory_iterator throws if the folder does not exist: eventually()
    // takes that as false, a direct call lets it end the test.
    std::vector<std::filesystem::path> originals() const {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(library.root() / "originals")) {
            files.push_back(entry.path());
        }
        return files;
    }

    bool crop_file_present() const {
        for (const auto& file : originals()) {
            if (file.filename().string().ends_with("-crop.png")) return true;
        }
        return false;
    }
};

TEST_F(PasteAndCrop, APastedClipboardImageShowsIsStoredCropsAndUndoes) {
    const auto fixture = dir / "magenta.png";
    std::vector<std::uint8_t> rgba;
    // 30,000 opaque pixels of four bytes each, in the order red, green, blue, alpha.
    for (int i = 0; i < 200 * 150; ++i) rgba.insert(rgba.end(), {255, 0, 255, 255});
    const auto png = storage::image_encode::encode_png(rgba, 200, 150);
    ASSERT_TRUE(png) << png.error();
    support::write_file(fixture, std::string(png->begin(), png->end()));

    {
        ChildProcess program({MOODQUILT_EXECUTABLE}, options());
        const auto window = find_window();
        ASSERT_FALSE(window.empty()) << "no window titled MoodQuilt";
        input.emplace(display, window, options());
        // xclip stays in the background serving the selection until the display goes.
        auto clip_options = options();
        // The xclip left in the background would hold a captured output pipe open, and reading it
        // to its end could then outlast the time limit.
        clip_options.capture_output = false;
        const auto offered = run_to_end(
            {"xclip", "-selection", "clipboard", "-t", "image/png", "-i", fixture.string()}, clip_options, 60s);
        ASSERT_TRUE(offered && offered->exit_status == 0) << "xclip failed";

        ASSERT_TRUE(input->move(kPointerX, kPointerY));
        ASSERT_TRUE(input->key("ctrl+v"));
        ASSERT_TRUE(eventually([&] { return library.scalar("SELECT COUNT(*) FROM board_items") == 1; },
                               "the pasted placement"));
        EXPECT_EQ(library.scalar("SELECT COUNT(*) FROM assets WHERE mime_type = 'image/png'"), 1);
        EXPECT_TRUE(eventually([&] { return magenta_at_pointer(window); }, "the pasted image in the window"));
        // The crop shows as this id changing and the undo as it coming back. With a single
        // placement the query needs no WHERE.
        const auto first_asset = library.scalar("SELECT asset_id FROM board_items");

        // Hold C and drag a marquee inside the image.
        const std::function<::testing::AssertionResult()> crop_steps[] = {
            [&] { return input->move(kPointerX - 40, kPointerY - 30); },
            [&] { return input->key_down("c"); },
            [&] { return input->press(); },
            [&] { return input->move(kPointerX, kPointerY); },
            [&] { return input->move(kPointerX + 40, kPointerY + 30); },
            [&] { return input->release(); },
            [&] { return input->key_up("c"); },
        };
        // In order, stopping at the first failure: C goes down before the button and up after it.
        // The marquee runs from (520, 270) to (600, 330), inside the image's 460–660 by 225–375.
        for (const auto& step : crop_steps) ASSERT_TRUE(step());
        ASSERT_TRUE(eventually([&] { return library.scalar("SELECT asset_id FROM board_items") != first_asset; },
                               "the placement relinked to the cropped asset"));
        EXPECT_TRUE(crop_file_present()) << "a cropped PNG named after the original";

        ASSERT_TRUE(input->key("ctrl+z"));
        EXPECT_TRUE(eventually([&] { return library.scalar("SELECT asset_id FROM board_items") == first_asset; },
                               "the first asset back on the placement"));
        // Polled apart from the row, as the file may go later than the relink.
        EXPECT_TRUE(eventually([&] { return !crop_file_present(); }, "the cropped file removed"));

        program.send_signal(SIGTERM);
        // The first run must be over before the next starts, or find_window() could pick up the
        // old window.
        const auto finished = program.wait(60s);
        ASSERT_TRUE(finished) << "the program did not end on SIGTERM";
    }

    ChildProcess again({MOODQUILT_EXECUTABLE}, options());
    const auto window = find_window();
    ASSERT_FALSE(window.empty()) << "no window after the restart";
    // Nothing is pasted in this run, so the magenta has to come from what the first one stored.
    EXPECT_TRUE(eventually([&] { return magenta_at_pointer(window); }, "the image after the restart"));
}

}  // namespace
