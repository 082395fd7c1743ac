// The search on the real program, with the fixture dual encoder beside a copy of the executable: three coloured
// pictures dropped and embedded, Ctrl+F and "red" show the red picture first in the overlay's grid, and the
// second result dragged onto the canvas lands there and in the library, and is still there after a restart.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "gui_support/processes.hpp"
#include "gui_support/program_test.hpp"
#include "gui_support/screenshot_file.hpp"
#include "gui_support/window_input.hpp"
#include "storage/image_encode.hpp"
#include "support/files.hpp"
#include "support/search_library.hpp"

namespace {

using namespace std::chrono_literals;
using gui_support::eventually;
using gui_support::ChildProcess;
using gui_support::run_to_end;

constexpr int kTolerance = 40;
// The panel is 660 wide and centred in the 960-point window; its grid starts 12 points in, below the query row
// (56 from the top, 52 high, a 1-point separator, 12 of margin). Cells are 120.8 × 144, 8 apart.
constexpr int kFirstCellX = 150 + 12 + 60;
constexpr int kSecondCellX = kFirstCellX + 129;
constexpr int kCellY = 56 + 52 + 1 + 12 + 72;
constexpr int kDropX = 480;
constexpr int kDropY = 520;

class SearchWindow : public gui_support::ProgramTest {
protected:
    std::filesystem::path program;

    void SetUp() override {
        const auto model = support::dual_encoder_fixture_folder();
        if (model.empty()) GTEST_SKIP() << "the fixture model generator failed";
        // The program finds packaged model files and the runtime beside its executable.
        const auto folder = dir / "program";
        const auto built = std::filesystem::path(MOODQUILT_EXECUTABLE);
        std::filesystem::create_directories(folder);
        program = folder / "moodquilt";
        std::filesystem::copy_file(built, program);
        std::filesystem::copy_file(built.parent_path() / "libonnxruntime.so.1", folder / "libonnxruntime.so.1");
        // The fixture folder is laid out as packaged files: models/<model id>/…
        std::filesystem::copy(model, folder, std::filesystem::copy_options::recursive);
    }

    std::int64_t query(const std::string& sql) const {
        static const char* script = R"py(import pathlib, sqlite3, sys
db = pathlib.Path(sys.argv[1]) / "library.db"
c = sqlite3.connect(db.as_uri() + "?mode=ro", uri=True)
print(c.execute(sys.argv[2]).fetchone()[0])
)py";
        const auto done =
            run_to_end({"/usr/bin/python3", "-c", script, library.root().string(), sql}, options(), 60s);
        std::int64_t value = -1;
        if (done && done->exit_status == 0) std::istringstream(done->output) >> value;
        return value;
    }

    // The embedding rows as "status error; …", for a failure's message.
    std::string embedding_rows() const {
        static const char* script = R"py(import pathlib, sqlite3, sys
c = sqlite3.connect((pathlib.Path(sys.argv[1]) / "library.db").as_uri() + "?mode=ro", uri=True)
print(c.execute("SELECT group_concat(status || ' ' || coalesce(last_error, ''), '; ') FROM asset_embeddings").fetchone()[0])
)py";
        const auto done = run_to_end({"/usr/bin/python3", "-c", script, library.root().string()}, options(), 60s);
        return done ? done->output + done->errors : "python3 hung";
    }

    std::int64_t placements() const { return query("SELECT COUNT(*) FROM board_items WHERE archived = 0"); }

    bool colour_at(const std::string& window, int x, int y, gui_support::Rgb colour,
                   const std::filesystem::path& keep = {}) const {
        const auto image = capture(window);
        if (!image || image->width <= std::uint32_t(x) || image->height <= std::uint32_t(y)) return false;
        if (!keep.empty()) std::filesystem::copy_file(dir / "capture.png", keep,
                                                      std::filesystem::copy_options::overwrite_existing);
        return gui_support::near(image->at(std::uint32_t(x), std::uint32_t(y)), colour, kTolerance);
    }

    std::filesystem::path picture(const std::string& name, std::array<std::uint8_t, 3> rgb) const {
        std::vector<std::uint8_t> rgba;
        for (int i = 0; i < 200 * 150; ++i) rgba.insert(rgba.end(), {rgb[0], rgb[1], rgb[2], 255});
        const auto png = storage::image_encode::encode_png(rgba, 200, 150);
        if (!png) throw std::runtime_error(png.error());
        const auto path = dir / name;
        support::write_file(path, std::string(png->begin(), png->end()));
        return path;
    }
};

TEST_F(SearchWindow, RedShowsTheRedPictureFirstAndADraggedResultLandsOnTheBoardForGood) {
    const auto red = picture("red.png", {255, 0, 0});
    const auto green = picture("green.png", {0, 200, 0});
    const auto blue = picture("blue.png", {0, 0, 255});
    {
        ChildProcess running({program.string()}, options());
        const auto window = find_window();
        ASSERT_FALSE(window.empty()) << "no window titled MoodQuilt";
        gui_support::WindowInput input(display, window, options());
        ASSERT_TRUE(input.move(300, 300));  // the program draws frames: its drop target is in place
        const auto drop = run_to_end({XDND_DROP_EXECUTABLE, window, "300", "300", red.string(), green.string(),
                                      blue.string()},
                                     options(), 60s);
        ASSERT_TRUE(drop && drop->exit_status == 0) << (drop ? drop->errors : "xdnd_drop hung");
        ASSERT_TRUE(eventually([&] { return placements() == 3; })) << "placements: " << placements();
        ASSERT_TRUE(eventually([&] {
            return query("SELECT COUNT(*) FROM asset_embeddings WHERE status = 'ready'") == 3;
        })) << "the pictures were not embedded: " << embedding_rows();

        ASSERT_TRUE(input.move(480, 20));
        ASSERT_TRUE(input.key("ctrl+f"));
        ASSERT_TRUE(input.key("Tab"));  // the whole library
        ASSERT_TRUE(input.type("red"));
        const auto shot = dir / "search-red.png";
        EXPECT_TRUE(eventually([&] {
            return colour_at(window, kFirstCellX, kCellY, {255, 0, 0}, shot);
        })) << "the red picture is not the first result; see " << shot;
        EXPECT_TRUE(colour_at(window, 480, 60, {0x17, 0x16, 0x15})) << "the panel is not there";

        // The second result, pressed and dragged out of the panel onto the canvas.
        ASSERT_TRUE(input.move(kSecondCellX, kCellY));
        ASSERT_TRUE(input.press());
        for (int y = kCellY + 10; y <= kDropY; y += 40) ASSERT_TRUE(input.move(kDropX, y));
        ASSERT_TRUE(input.move(kDropX, kDropY));
        ASSERT_TRUE(input.release());
        EXPECT_TRUE(eventually([&] { return placements() == 4; })) << "placements: " << placements();

        running.send_signal(SIGTERM);
        const auto finished = running.wait(60s);
        ASSERT_TRUE(finished) << "the program did not end on SIGTERM";
    }
    ChildProcess again({program.string()}, options());
    ASSERT_FALSE(find_window().empty()) << "no window after the restart";
    EXPECT_EQ(placements(), 4);
}

}  // namespace
