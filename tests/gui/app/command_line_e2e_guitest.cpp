// The command line of the real program under its own Xvfb: arguments that must not start a report open the
// window instead, and --perf-log prints its timing lines from a real start-up and a real drop.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "gui_support/processes.hpp"
#include "gui_support/program_test.hpp"
#include "storage/image_encode.hpp"
#include "support/files.hpp"
#include "support/image_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using gui_support::ChildProcess;
using gui_support::kLoadedMachineWait;
using gui_support::run_to_end;

// Launches the built program with command lines that could be mistaken for report modes, and with
// the timing log on, then judges each run by its exit status, its output and the files it leaves.
// The fixture adds two helpers to what it inherits: one makes PNG files in the test's folder, the
// other wraps a launch so that it starts in a chosen folder. Two tests run the program to its end
// and inspect the result; the last keeps it running, waits for lines as they appear, drops a file
// on its window and then stops it.
class CommandLine : public gui_support::ProgramTest {
protected:
    fs::path write_png(const std::string& name, std::uint32_t width, std::uint32_t height) const {
        const auto png = storage::image_encode::encode_png(fixtures::pattern_rgba(width, height, true), width, height);
        EXPECT_TRUE(png) << png.error();
        const auto path = dir / name;
        // The iterator pair copies every byte, including the zero bytes a PNG contains.
        support::write_file(path, std::string(png->begin(), png->end()));
        return path;
    }

    // The program started in `folder`, so that a relative screenshot path lands there.
    std::vector<std::string> in_folder(const fs::path& folder, std::vector<std::string> arguments) const {
        // The shell takes "sh" as $0 and the folder as $1; shift removes the folder, so "$@" is
        // the program and its arguments. They reach it unparsed, spaces included, and exec puts
        // the program in the shell's place.
        std::vector<std::string> argv{"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", folder.string(),
                                      MOODQUILT_EXECUTABLE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }
};

TEST_F(CommandLine, AReportFlagAfterScreenshotIsTheScreenshotPathAndTheWindowRuns) {
    // --screenshot takes the next word as its path even when it looks like a flag. The path is
    // relative, hence the start in the test's folder.
    const auto finished = run_to_end(in_folder(dir.path(), {"--screenshot", "--perf-report"}), options(), 120s);
    ASSERT_TRUE(finished) << "the program did not end";
    EXPECT_EQ(finished->exit_status, 0) << finished->errors;
    EXPECT_EQ(finished->output, "") << "no report ran";
    EXPECT_TRUE(fs::is_regular_file(dir / "--perf-report")) << "the window wrote its picture under that name";
}

TEST_F(CommandLine, UnknownSpellingsAndAClearedDecodePathLeaveTheWindow) {
    const auto png = write_png("decodable.png", 40, 30);
    const auto shot = dir / "shot.png";
    // The first --perf-decode names a decodable file, so a report could run; the last one has no
    // file and clears that path. The spellings between them differ from real flags by case, dash
    // count, a missing ending or an added value.
    const auto finished = run_to_end({MOODQUILT_EXECUTABLE, "--screenshot", shot.string(), "--perf-decode",
                                      png.string(), "--PERF-REPORT", "-perf-report", "--perf-rep",
                                      "--perf-report=yes", "--Startup-Trace", "--perf-log=1", "--perf-decode"},
                                     options(), 120s);
    ASSERT_TRUE(finished) << "the program did not end";
    EXPECT_EQ(finished->exit_status, 0) << finished->errors;
    EXPECT_EQ(finished->output, "") << "no report ran";
    EXPECT_TRUE(fs::is_regular_file(shot)) << "the window ran and wrote its picture";
    EXPECT_EQ(finished->errors.find("[perf]"), std::string::npos) << "--perf-log=1 is not --perf-log";
}

TEST_F(CommandLine, PerfLogPrintsTheFirstImageOnceThenTheDropsImportAndDrainLines) {
    const auto placed = write_png("placed.png", 400, 300);
    // The board gets its image before the launch, so start-up has one to show and time.
    const auto session = library->load_user_session();
    ASSERT_TRUE(session) << session.error();
    const auto stored = library->store_original(placed);
    ASSERT_TRUE(stored) << stored.error();
    // The width and height must match those given to write_png above.
    const auto record = library->persist_imported_image_to_board(session->active_board_id, *stored, "image/png", 400,
                                                                 300, 0.0f, 0.0f, 1.0f, fs::file_size(*stored));
    ASSERT_TRUE(record) << record.error();
    const auto dropped = write_png("dropped.png", 200, 100);

    // Standard error joins standard output, where the test reads lines as they come.
    ChildProcess program({"/bin/sh", "-c", "exec \"$@\" 2>&1", "sh", MOODQUILT_EXECUTABLE, "--perf-log"}, options());
    // Waiting here keeps the drop after the start-up line, so the dropped image cannot be the one
    // that line reports.
    ASSERT_TRUE(program.wait_for_line("[perf] startup_first_image_ms=", kLoadedMachineWait))
        << "no start-up line";
    const auto window = find_window();
    ASSERT_FALSE(window.empty()) << "no window titled MoodQuilt";
    const auto drop = run_to_end({XDND_DROP_EXECUTABLE, window, "600", "300", dropped.string()}, options(), 60s);
    ASSERT_TRUE(drop) << "xdnd_drop hung";
    ASSERT_EQ(drop->exit_status, 0) << drop->errors;
    // The import has to be reported before SIGTERM is sent, or the program could end with it
    // unfinished.
    ASSERT_TRUE(program.wait_for_line("[perf] dropped_file_import total_ms=", kLoadedMachineWait))
        << "no import line";

    // An exit status of 0 requires the program to handle the signal and leave normally; exec in
    // the launch makes it the process that receives it.
    program.send_signal(SIGTERM);
    const auto finished = program.wait(kLoadedMachineWait);
    ASSERT_TRUE(finished) << "the program did not end on SIGTERM";
    EXPECT_EQ(finished->exit_status, 0);
    const std::string& lines = finished->output;
    const auto first = lines.find("[perf] startup_first_image_ms=");
    ASSERT_NE(first, std::string::npos);
    // Starting one past the first match skips that match, and searching the complete output also
    // catches a late repeat.
    EXPECT_EQ(lines.find("[perf] startup_first_image_ms=", first + 1), std::string::npos) << "once per launch";
    // Only the presence of this line is checked, not its place relative to the import line.
    EXPECT_NE(lines.find("[perf] import_result_drain count="), std::string::npos) << lines;
}

}  // namespace
