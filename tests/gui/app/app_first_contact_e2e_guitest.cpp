// What a new user meets first, on the real program under its own X server: a second program on a library that is
// already open touches nothing, a batch of mixed files dropped at one point lands without images piling up, and
// the status line shows why a dropped file did not import.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gui_support/headless.hpp"
#include "gui_support/processes.hpp"
#include "gui_support/program_test.hpp"
#include "gui_support/screenshot_file.hpp"
#include "jobs/import_file.hpp"
#include "residency/residency.hpp"
#include "storage/image_encode.hpp"
#include "support/files.hpp"
#include "support/image_fixtures.hpp"
#include "support/import_job_fixture.hpp"
#include "theme.hpp"
#include "ui_kit.hpp"

namespace {

using namespace std::chrono_literals;
using gui_support::eventually;
using Clock = std::chrono::steady_clock;
using gui_support::ChildProcess;
using gui_support::run_to_end;
namespace fs = std::filesystem;

// The centre of the 960 x 640 window, on the canvas.
constexpr std::uint32_t kDropX = 480;
constexpr std::uint32_t kDropY = 320;
constexpr float kDefaultGap = 24.0f;  // the workspace's default import gap

struct Placement {
    float x = 0, y = 0, width = 0, height = 0;  // world centre and size
};

class FirstContact : public gui_support::ProgramTest {
protected:
    // The live placements of board 1 with their world sizes, read as another program would.
    std::vector<Placement> placements() const {
        static const char* script = R"py(import pathlib, sqlite3, sys
db = pathlib.Path(sys.argv[1]) / "library.db"
c = sqlite3.connect(db.as_uri() + "?mode=ro", uri=True)
for row in c.execute("""SELECT b.x, b.y, a.width * b.scale, a.height * b.scale FROM board_items b
        JOIN assets a ON a.id = b.asset_id WHERE b.archived = 0 AND b.board_id = 1"""):
    print(*row)
)py";
        std::vector<Placement> found;
        const auto done = run_to_end({"/usr/bin/python3", "-c", script, library.root().string()}, options(), 60s);
        if (!done || done->exit_status != 0) return found;
        std::istringstream lines(done->output);
        Placement p;
        while (lines >> p.x >> p.y >> p.width >> p.height) found.push_back(p);
        return found;
    }


    std::string start_window(std::optional<ChildProcess>& program) const {
        program.emplace(std::vector<std::string>{MOODQUILT_EXECUTABLE}, options());
        return find_window();
    }

    // The program ends on SIGTERM through its normal exit path.
    static void expect_clean_exit(ChildProcess& program) {
        program.send_signal(SIGTERM);
        const auto finished = program.wait(60s);
        ASSERT_TRUE(finished) << "the program did not end on SIGTERM";
        EXPECT_EQ(finished->exit_status, 0) << finished->errors;
    }

    void drop(const std::string& window, const std::vector<fs::path>& files) const {
        std::vector<std::string> argv{XDND_DROP_EXECUTABLE, window, std::to_string(kDropX), std::to_string(kDropY)};
        for (const auto& file : files) argv.push_back(file.string());
        const auto moved = run_to_end(
            {"xdotool", "mousemove", "--window", window, std::to_string(kDropX), std::to_string(kDropY)}, options(),
            60s);
        ASSERT_TRUE(moved && moved->exit_status == 0) << "xdotool mousemove failed";
        const auto dropped = run_to_end(argv, options(), 60s);
        ASSERT_TRUE(dropped) << "xdnd_drop hung";
        ASSERT_EQ(dropped->exit_status, 0) << dropped->errors;
    }
};

// The status line's backing, one pixel row inside its bottom padding: the runs of its fill along that row are the
// reopen chip's and then the status line's. Returns the status line's run length, or 0 without one.
std::uint32_t status_line_width(const gui_support::Picture& picture) {
    const gui_support::Rgb fill{0x22, 0x21, 0x1F};
    const std::uint32_t y = picture.height - 16 - 4;
    std::vector<std::uint32_t> runs;
    std::uint32_t run = 0;
    for (std::uint32_t x = 0; x < picture.width; ++x) {
        if (gui_support::near(picture.at(x, y), fill, 2)) {
            ++run;
        } else if (run > 0) {
            runs.push_back(run);
            run = 0;
        }
    }
    if (run > 0) runs.push_back(run);
    return runs.size() >= 2 ? runs[1] : 0;
}

// The width the status line takes for `status` in the theme's fonts: the fitted text and its padding.
float expected_line_width(const std::string& status) {
    gui_support::HeadlessContext imgui(true);
    const std::string shown = ui_kit::fit_one_line(status, 4096, theme::TextStyle::small);
    return ui_kit::text_size(theme::TextStyle::small, shown).x + 16;
}

TEST_F(FirstContact, ASecondProgramOnAnOpenLibraryTouchesNothing) {
    std::optional<ChildProcess> first;
    const auto window = start_window(first);
    ASSERT_FALSE(window.empty()) << "no window titled MoodQuilt";
    const auto placements_before = placements().size();

    // The second program runs to its end: it shows its window, saves a screenshot and closes. Its status line
    // says why it has no library.
    const auto shot = dir / "second.png";
    const auto second =
        run_to_end({MOODQUILT_EXECUTABLE, "--screenshot", shot.string()}, options(), gui_support::kLoadedMachineWait);
    ASSERT_TRUE(second) << "the second program did not end";
    EXPECT_EQ(second->exit_status, 0) << second->errors;
    const auto picture = gui_support::read_picture(shot);
    ASSERT_TRUE(picture) << picture.error();
    const float expected =
        expected_line_width("Storage unavailable: the library is open in another MoodQuilt window");
    EXPECT_NEAR(static_cast<float>(status_line_width(*picture)), expected, 3.0f);
    EXPECT_EQ(placements().size(), placements_before);

    expect_clean_exit(*first);
}

TEST_F(FirstContact, TenMixedFilesDroppedAtOnePointLandClearOfEachOtherAndInView) {
    support::ImportJobFixture files;
    std::vector<fs::path> dropped;
    for (int i = 0; i < 2; ++i) {
        const auto n = std::to_string(i);
        dropped.push_back(files.write_png("still-" + n + ".png", 300 + 40 * i, 200));
        dropped.push_back(files.write_jpeg("photo-" + n + ".jpg", 240, 320 - 60 * i));
        dropped.push_back(files.write_animated_gif("anim-" + n + ".gif"));
        dropped.push_back(files.write_text(
            "drawing-" + n + ".svg",
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(180 + 50 * i) +
                "\" height=\"120\"><rect width=\"100%\" height=\"100%\" fill=\"#3070c0\"/></svg>"));
        const auto rgba = fixtures::pattern_rgba(160, 90 + 30 * i);
        const auto webp = storage::image_encode::encode_webp_lossless(rgba, 160, 90 + 30 * i);
        ASSERT_TRUE(webp) << webp.error();
        dropped.push_back(files.sources() / ("lossless-" + n + ".webp"));
        support::write_file(dropped.back(), std::string(webp->begin(), webp->end()));
    }

    std::optional<ChildProcess> program;
    const auto window = start_window(program);
    ASSERT_FALSE(window.empty()) << "no window titled MoodQuilt";
    const auto picture = capture(window);
    ASSERT_TRUE(picture);
    drop(window, dropped);

    // The default camera: the window's centre is the world's origin at zoom 1.
    const float half_width = static_cast<float>(picture->width) / 2;
    const float half_height = static_cast<float>(picture->height) / 2;
    std::vector<Placement> landed;
    std::string fault;
    const bool settled = eventually([&] {
        landed = placements();
        if (landed.size() != dropped.size()) {
            fault = std::to_string(landed.size()) + " placements";
            return false;
        }
        for (std::size_t i = 0; i < landed.size(); ++i) {
            const auto& a = landed[i];
            if (std::fabs(a.x) >= half_width + a.width / 2 || std::fabs(a.y) >= half_height + a.height / 2) {
                fault = "placement " + std::to_string(i) + " is out of view";
                return false;
            }
            for (std::size_t j = i + 1; j < landed.size(); ++j) {
                const auto& b = landed[j];
                // Clear by the gap on one axis at least; 0.01 for the float text the script prints.
                const bool clear_x = std::fabs(a.x - b.x) + 0.01f >= (a.width + b.width) / 2 + kDefaultGap;
                const bool clear_y = std::fabs(a.y - b.y) + 0.01f >= (a.height + b.height) / 2 + kDefaultGap;
                if (!clear_x && !clear_y) {
                    fault = "placements " + std::to_string(i) + " and " + std::to_string(j) + " touch";
                    return false;
                }
            }
        }
        return true;
    });
    EXPECT_TRUE(settled) << fault;

    expect_clean_exit(*program);
}

TEST_F(FirstContact, TheStatusLineShowsWhyADroppedFileDidNotImport) {
    support::ImportJobFixture files;
    const auto not_an_image = files.write_text("notes.png", "these are notes, not a picture");
    // What the program will say, from the same job run here, and the width its line takes in the theme's fonts.
    const auto failed = jobs::import::import_path(files.library(), files.file_request(not_an_image), nullptr);
    const auto& failure = support::failed_of(failed);
    const std::string expected = residency::failure_status(failure.label, failure.message);
    const float expected_width = expected_line_width(expected);

    std::optional<ChildProcess> program;
    const auto window = start_window(program);
    ASSERT_FALSE(window.empty()) << "no window titled MoodQuilt";
    drop(window, {not_an_image});
    std::uint32_t width = 0;
    EXPECT_TRUE(eventually([&] {
        const auto picture = capture(window);
        width = picture ? status_line_width(*picture) : 0;
        return std::fabs(static_cast<float>(width) - expected_width) <= 3.0f;
    })) << "the status line is " << width << " wide; \"" << expected << "\" takes " << expected_width;

    expect_clean_exit(*program);
}

}  // namespace
