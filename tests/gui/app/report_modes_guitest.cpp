// The report modes run as a user runs them: the built program with no display, a fresh TMPDIR and its own
// library folder. Fields are read by key, since paths in them may hold spaces.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "gui_support/processes.hpp"
#include "image_formats/image_formats.hpp"
#include "storage/db.hpp"
#include "storage/image_encode.hpp"
#include "support/files.hpp"
#include "support/image_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using gui_support::Finished;
using Fields = std::map<std::string, std::string>;

const std::vector<std::string> kTraceItemKeys{"startup_ms",       "item_id",     "asset_id",     "file",
                                              "source_kind",      "source_mb",   "backfilled_cache",
                                              "source_dims",      "preview_dims", "decode_ms",   "preview_ms",
                                              "worker_ms",        "source"};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Each key's value in "label k1=v1 k2=v2 ...", the keys given in their order: a value runs to the next key.
Fields fields(const std::string& line, const std::vector<std::string>& keys) {
    Fields found;
    std::size_t at = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string marker = " " + keys[i] + "=";
        const std::size_t start = line.find(marker, at);
        if (start == std::string::npos) return found;
        const std::size_t value_start = start + marker.size();
        std::size_t end = line.size();
        if (i + 1 < keys.size()) end = line.find(" " + keys[i + 1] + "=", value_start);
        if (end == std::string::npos) end = line.size();
        found[keys[i]] = line.substr(value_start, end - value_start);
        at = end;
    }
    return found;
}

bool two_decimals(const std::string& value) { return std::regex_match(value, std::regex(R"(-?\d+\.\d\d)")); }

// The first `count` processors this process may run on, as a taskset list; empty when there are fewer.
std::string processor_list(int count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return {};
    std::string list;
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
        if (!CPU_ISSET(cpu, &set)) continue;
        // A false positive of GCC 12's optimiser in the inlined libstdc++ copy: the sizes are exact.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
        list += (taken++ == 0 ? "" : ",") + std::to_string(cpu);
#pragma GCC diagnostic pop
    }
    return taken == count ? list : std::string();
}

class ReportModes : public ::testing::Test {
protected:
    support::TempDir dir;
    const fs::path tmpdir = dir / "tmp";
    const fs::path library_root = dir / "library";
    const fs::path files = dir / "files with spaces";

    void SetUp() override {
        fs::create_directory(tmpdir);
        fs::create_directory(files);
    }

    // Runs the program with `arguments`, no display, the test's TMPDIR and library; `prefix` runs it under
    // another command (taskset); `environment` adds "NAME=value" entries.
    Finished run(const std::vector<std::string>& arguments, std::vector<std::string> prefix = {},
                 const std::vector<std::string>& environment = {}) const {
        std::vector<std::string> argv = std::move(prefix);
        argv.insert(argv.end(), {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "TMPDIR=" + tmpdir.string(),
                                 "MOODQUILT_LIBRARY_ROOT=" + library_root.string()});
        argv.insert(argv.end(), environment.begin(), environment.end());
        argv.push_back(MOODQUILT_EXECUTABLE);
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        auto finished = gui_support::run_to_end(argv, {}, 170s);
        EXPECT_TRUE(finished) << "the program did not end";
        return finished.value_or(Finished{});
    }

    bool tmpdir_empty() const { return fs::is_empty(tmpdir); }

    fs::path write_png(const std::string& name, std::uint32_t width, std::uint32_t height) const {
        const auto png = storage::image_encode::encode_png(fixtures::pattern_rgba(width, height, true), width, height);
        EXPECT_TRUE(png) << png.error();
        const auto path = files / name;
        support::write_file(path, std::string(png->begin(), png->end()));
        return path;
    }
};

// The seven lines of the report, in order, each with its numbers in their formats; the paint lines follow from
// the fixture: 400 images, the 24 of the grid inside the 960 × 640 view, each its own asset.
void expect_report_lines(const std::string& output) {
    const std::string ms = R"(-?\d+\.\d\d)";
    const std::string ms4 = R"(-?\d+\.\d\d\d\d)";
    const std::vector<std::string> patterns{
        "startup_first_visible_ms legacy=" + ms + " current=" + ms + " delta=" + ms,
        "startup_first_visible_cached_ms cold=" + ms + " warm=" + ms + " delta=" + ms,
        "interactive_import_under_backlog_ms legacy=" + ms + " current=" + ms + " delta=" + ms,
        "worker_interactive_import_under_backlog_ms legacy=" + ms + " current=" + ms + " delta=" + ms +
            R"( interactive_workers=\d+ background_workers=\d+)",
        "paint_visibility_pass_ms proxy legacy=" + ms4 + " current=" + ms4 + " delta=" + ms4,
        "paint_counts legacy_considered=400 legacy_drawn=400 current_considered=400 current_drawn=24",
        "image_pass_groups current_texture_groups=24",
    };
    const auto lines = lines_of(output);
    ASSERT_EQ(lines.size(), patterns.size()) << output;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i]))) << lines[i];
    }
    // Each delta is the later figure minus the earlier, from the unrounded times.
    const auto close = [](const Fields& f, const char* a, const char* b) {
        return std::abs(std::stod(f.at("delta")) - (std::stod(f.at(b)) - std::stod(f.at(a)))) <= 0.011;
    };
    EXPECT_TRUE(close(fields(lines[0], {"legacy", "current", "delta"}), "legacy", "current")) << lines[0];
    EXPECT_TRUE(close(fields(lines[1], {"cold", "warm", "delta"}), "cold", "warm")) << lines[1];
    // The cold start-up figure is printed twice, once in each comparison.
    EXPECT_EQ(fields(lines[0], {"legacy", "current", "delta"})["current"], fields(lines[1], {"cold", "warm"})["cold"]);
}

std::string worker_counts(const std::string& output) {
    for (const auto& line : lines_of(output)) {
        if (line.rfind("worker_interactive_import_under_backlog_ms ", 0) == 0) {
            return line.substr(line.find(" interactive_workers=") + 1);
        }
    }
    return {};
}

// Two processors, which every machine that runs the suite has (CI may have no more): one interactive worker and
// the background one, where a single processor gets one general worker (below).
TEST_F(ReportModes, PerfReportPrintsItsSevenLinesWithWorkersForTwoProcessorsAndCleansUp) {
    const std::string two = processor_list(2);
    ASSERT_FALSE(two.empty()) << "the suite needs two processors";
    const auto finished = run({"--perf-report"}, {"taskset", "-c", two});
    ASSERT_EQ(finished.exit_status, 0) << finished.errors;
    expect_report_lines(finished.output);
    EXPECT_EQ(worker_counts(finished.output), "interactive_workers=1 background_workers=1");
    EXPECT_TRUE(tmpdir_empty());
}

TEST_F(ReportModes, PerfReportOnOneProcessorUsesOneGeneralWorker) {
    const auto finished = run({"--perf-report"}, {"taskset", "-c", processor_list(1)});
    ASSERT_EQ(finished.exit_status, 0) << finished.errors;
    EXPECT_EQ(lines_of(finished.output).size(), 7u) << finished.output;
    EXPECT_EQ(worker_counts(finished.output), "interactive_workers=0 background_workers=0");
    EXPECT_TRUE(tmpdir_empty());
}

TEST_F(ReportModes, PerfDecodeTimesStillAndAnimatedImagesAndFailsCleanlyOnGarbage) {
    const auto big = write_png("big image.png", 4000, 3000);
    const std::vector<std::string> decode_keys{"source", "format", "source_mb", "dims", "megapixels", "rgba_mb",
                                               "decode_ms", "ms_per_mp", "animated_frames"};
    {
        const auto finished = run({"--perf-decode", big.string()});
        ASSERT_EQ(finished.exit_status, 0) << finished.errors;
        const auto lines = lines_of(finished.output);
        ASSERT_EQ(lines.size(), 1u) << finished.output;
        ASSERT_EQ(lines[0].rfind("decode source=", 0), 0u) << lines[0];
        auto f = fields(lines[0], decode_keys);
        EXPECT_EQ(f["source"], big.string());
        EXPECT_EQ(f["format"], "PNG");
        EXPECT_EQ(f["dims"], "4000x3000");
        EXPECT_EQ(f["megapixels"], "12.00");
        EXPECT_EQ(f["rgba_mb"], "45.78");  // 4000 × 3000 × 4 bytes
        EXPECT_TRUE(two_decimals(f["source_mb"]) && two_decimals(f["decode_ms"]) && two_decimals(f["ms_per_mp"]))
            << lines[0];
        EXPECT_NEAR(std::stod(f["ms_per_mp"]), std::stod(f["decode_ms"]) / 12.0, 0.011);
        EXPECT_EQ(lines[0].find("animated_frames"), std::string::npos) << "a still image has no frame count";
    }
    {
        std::vector<fixtures::GifFrame> frames;
        for (int i = 0; i < 10; ++i) {
            fixtures::GifFrame frame;
            frame.width = 8;
            frame.height = 6;
            frame.indices.assign(48, static_cast<std::uint8_t>(i % 2));
            frame.delay_hundredths = 5;
            frames.push_back(std::move(frame));
        }
        const auto gif = fixtures::gif_file(8, 6, {0, 0, 0, 255, 255, 255}, frames);
        const auto path = files / "ten frames.gif";
        support::write_file(path, std::string(gif.begin(), gif.end()));
        const auto finished = run({"--perf-decode=" + path.string()});
        ASSERT_EQ(finished.exit_status, 0) << finished.errors;
        auto f = fields(lines_of(finished.output).at(0), decode_keys);
        EXPECT_EQ(f["dims"], "8x6");
        EXPECT_EQ(f["animated_frames"], "10") << finished.output;
    }
    {
        const auto garbage = files / "garbage.png";
        support::write_file(garbage, "this is not an image at all");
        const auto expected = jobs::image_formats::decode_image_file(garbage);
        ASSERT_FALSE(expected);
        const auto finished = run({"--perf-decode", garbage.string()});
        EXPECT_EQ(finished.exit_status, 1);
        EXPECT_EQ(finished.output, "");
        EXPECT_EQ(finished.errors.rfind("Error: ", 0), 0u) << finished.errors;
        EXPECT_NE(finished.errors.find(expected.error()), std::string::npos) << finished.errors;
    }
    EXPECT_TRUE(tmpdir_empty());
}

TEST_F(ReportModes, PerfImportTimesOneImportAndLeavesNoLibraryBehind) {
    const auto png = write_png("photo one.png", 640, 480);
    const auto finished = run({"--perf-import", png.string()});
    ASSERT_EQ(finished.exit_status, 0) << finished.errors;
    const auto lines = lines_of(finished.output);
    ASSERT_EQ(lines.size(), 1u) << finished.output;
    ASSERT_EQ(lines[0].rfind("file_import source=", 0), 0u) << lines[0];
    auto f = fields(lines[0], {"source", "source_mb", "source_dims", "preview_dims", "cache", "total_ms", "decode_ms",
                               "store_ms", "preview_ms", "worker_ms"});
    EXPECT_EQ(f["source"], png.string());
    EXPECT_EQ(f["source_dims"], "640x480");
    EXPECT_EQ(f["preview_dims"], "640x480");
    // The "working" tier in the throw-away library, with its size.
    const std::regex cache_pattern(
        R"(.*/moodquilt-file-import-perf-\d+/thumbs/asset-1-canvas-v3-downscale-working-2000\.jpg \(\d+\.\d\d MB\))");
    EXPECT_TRUE(std::regex_match(f["cache"], cache_pattern)) << f["cache"];
    for (const char* key : {"source_mb", "total_ms", "decode_ms", "store_ms", "preview_ms", "worker_ms"}) {
        EXPECT_TRUE(two_decimals(f[key])) << key << "=" << f[key];
    }
    EXPECT_TRUE(tmpdir_empty());

    const auto failing = run({"--perf-import", (files / "missing.png").string()});
    EXPECT_EQ(failing.exit_status, 1);
    EXPECT_EQ(failing.output, "");
    EXPECT_EQ(failing.errors.rfind("Error: ", 0), 0u) << failing.errors;
    EXPECT_TRUE(tmpdir_empty());
}

TEST_F(ReportModes, StartupTraceOfANewLibraryIsTheHeaderAlone) {
    const auto finished = run({"--startup-trace"});
    ASSERT_EQ(finished.exit_status, 0) << finished.errors;
    EXPECT_EQ(finished.output, "startup_trace items=0 max_side=2000 tier=overview\n");
}

TEST_F(ReportModes, StartupTraceLoadsVisibleItemsFirstBackfillingTiersThenReadsThemBack) {
    std::vector<std::int64_t> item_ids;
    {
        auto library = storage::db::Library::initialize(library_root);
        ASSERT_TRUE(library) << library.error();
        const auto session = library->load_user_session();
        ASSERT_TRUE(session) << session.error();
        // Created far first, so the start-up order differs from the order of creation.
        const std::pair<float, float> centres[] = {{6000.0f, 0.0f}, {0.0f, 0.0f}, {1500.0f, 0.0f}};
        int n = 0;
        for (const auto& [x, y] : centres) {
            const auto source = write_png("placed " + std::to_string(n++) + ".png", 400, 300);
            const auto stored = library->store_original(source);
            ASSERT_TRUE(stored) << stored.error();
            const auto record = library->persist_imported_image_to_board(
                session->active_board_id, *stored, "image/png", 400, 300, x, y, 1.0f, fs::file_size(*stored));
            ASSERT_TRUE(record) << record.error();
            item_ids.push_back(record->item.id);
        }
    }
    const std::vector<std::string> start_up_order{std::to_string(item_ids[1]), std::to_string(item_ids[2]),
                                                  std::to_string(item_ids[0])};
    // The first run decodes each original and writes its overview tier (reported as that tier, backfilled); the
    // second reads the tiers the first one wrote.
    std::vector<std::string> first_sources;
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first run" : "second run");
        const auto finished = run({"--startup-trace"});
        ASSERT_EQ(finished.exit_status, 0) << finished.errors;
        const auto lines = lines_of(finished.output);
        ASSERT_EQ(lines.size(), 4u) << finished.output;
        EXPECT_EQ(lines[0], "startup_trace items=3 max_side=2000 tier=overview");
        for (std::size_t i = 0; i < 3; ++i) {
            auto f = fields(lines[i + 1], kTraceItemKeys);
            EXPECT_EQ(lines[i + 1].rfind("startup_item startup_ms=", 0), 0u) << lines[i + 1];
            EXPECT_EQ(f["item_id"], start_up_order[i]);
            EXPECT_EQ(f["source_kind"], "Cache");
            EXPECT_EQ(f["backfilled_cache"], first ? "true" : "false");
            EXPECT_EQ(f["preview_dims"], "256x192");  // the overview tier's side
            EXPECT_TRUE(two_decimals(f["startup_ms"]) && two_decimals(f["worker_ms"])) << lines[i + 1];
            EXPECT_TRUE(fs::is_regular_file(f["source"])) << f["source"];
            if (first) {
                first_sources.push_back(f["source"]);
            } else if (i < first_sources.size()) {
                EXPECT_EQ(f["source"], first_sources[i]);
            }
        }
    }
}

// An SVG drawing has no cache tier: its line names the original it was read from and its own size, and a board
// that holds one is traced like any other.
TEST_F(ReportModes, StartupTraceGivesAnSvgOnTheBoardItsLineFromTheOriginal) {
    std::int64_t svg_item = 0;
    fs::path svg_original;
    {
        auto library = storage::db::Library::initialize(library_root);
        ASSERT_TRUE(library) << library.error();
        const auto session = library->load_user_session();
        ASSERT_TRUE(session) << session.error();
        const auto svg = files / "drawing.svg";
        support::write_file(svg, R"(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="80">)"
                                 R"(<rect width="120" height="80" fill="#336699"/></svg>)");
        const auto png = write_png("beside.png", 400, 300);
        const std::tuple<fs::path, const char*, std::uint32_t, std::uint32_t, float> placed[] = {
            {svg, "image/svg+xml", 120, 80, 0.0f},
            {png, "image/png", 400, 300, 2000.0f},  // far from the view: loaded second
        };
        for (const auto& [source, mime, width, height, x] : placed) {
            const auto stored = library->store_original(source);
            ASSERT_TRUE(stored) << stored.error();
            const auto record = library->persist_imported_image_to_board(session->active_board_id, *stored, mime,
                                                                         width, height, x, 0.0f, 1.0f,
                                                                         fs::file_size(*stored));
            ASSERT_TRUE(record) << record.error();
            if (source == svg) {
                svg_item = record->item.id;
                svg_original = record->asset.original_path;
            }
        }
    }
    const auto finished = run({"--startup-trace"});
    ASSERT_EQ(finished.exit_status, 0) << finished.errors;
    const auto lines = lines_of(finished.output);
    ASSERT_EQ(lines.size(), 3u) << finished.output;
    EXPECT_EQ(lines[0], "startup_trace items=2 max_side=2000 tier=overview");
    auto f = fields(lines[1], kTraceItemKeys);  // the drawing is nearer the view
    EXPECT_EQ(f["item_id"], std::to_string(svg_item));
    EXPECT_EQ(f["source_kind"], "Original");
    EXPECT_EQ(f["backfilled_cache"], "false");
    EXPECT_EQ(f["source_dims"], "120x80");
    EXPECT_EQ(f["preview_dims"], "120x80");
    EXPECT_EQ(f["source"], svg_original.string());
    EXPECT_EQ(fields(lines[2], kTraceItemKeys)["source_kind"], "Cache");
}

TEST_F(ReportModes, OnlyTheModeOfHighestPrecedenceRuns) {
    const auto png = write_png("both.png", 40, 30);
    const auto decode_over_import = run({"--perf-import", png.string(), "--perf-decode", png.string()});
    ASSERT_EQ(decode_over_import.exit_status, 0) << decode_over_import.errors;
    const auto lines = lines_of(decode_over_import.output);
    ASSERT_EQ(lines.size(), 1u) << decode_over_import.output;
    EXPECT_EQ(lines[0].rfind("decode source=", 0), 0u) << lines[0];

    const auto trace_over_report = run({"--perf-report", "--startup-trace"});
    ASSERT_EQ(trace_over_report.exit_status, 0) << trace_over_report.errors;
    EXPECT_EQ(trace_over_report.output, "startup_trace items=0 max_side=2000 tier=overview\n");
    EXPECT_TRUE(tmpdir_empty());
}

// An X display number with no server: neither its socket nor its lock file exists.
std::string unused_x_display() {
    for (int number = 271; number < 1000; ++number) {
        const std::string n = std::to_string(number);
        if (!fs::exists("/tmp/.X11-unix/X" + n) && !fs::exists("/tmp/.X" + n + "-lock")) return ":" + n;
    }
    return {};
}

// Without a display the window cannot open: one line on standard error says what is missing and how to run the
// program without a screen, and the process ends with status 1 instead of running on unseen. A report option
// left without its FILE falls through to the window, and so to the same end. The wait is only a deadline.
TEST_F(ReportModes, WithoutADisplayTheWindowSaysWhatIsMissingAndEnds) {
    const std::string unused = unused_x_display();
    ASSERT_FALSE(unused.empty());
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        std::string error_start;
    } cases[] = {
        {{}, {}, "Error: no display: neither DISPLAY nor WAYLAND_DISPLAY is set. "},
        {{"--perf-import"}, {}, "Error: no display: neither DISPLAY nor WAYLAND_DISPLAY is set. "},
        {{"--screenshot", (files / "shot.png").string()}, {"DISPLAY=" + unused},
         "Error: cannot open the X display \"" + unused + "\" that DISPLAY names. "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error_start);
        const auto finished = run(c.arguments, {}, c.environment);
        EXPECT_EQ(finished.exit_status, 1) << finished.errors;
        EXPECT_TRUE(finished.errors.starts_with(c.error_start)) << finished.errors;
        EXPECT_NE(finished.errors.find("xvfb-run -a moodquilt"), std::string::npos) << finished.errors;
        EXPECT_EQ(std::count(finished.errors.begin(), finished.errors.end(), '\n'), 1) << finished.errors;
        EXPECT_EQ(finished.output, "");
    }
    EXPECT_FALSE(fs::exists(files / "shot.png"));
    EXPECT_FALSE(fs::exists(library_root)) << "no library was opened";
}

// A Wayland display that is named but does not answer leaves SDL its screenless fallback, which the window
// refuses instead of running on it.
TEST_F(ReportModes, AWaylandDisplayThatDoesNotAnswerEndsTheWindowToo) {
    const auto finished = run({}, {}, {"WAYLAND_DISPLAY=" + (dir / "no-compositor").string()});
    EXPECT_EQ(finished.exit_status, 1) << finished.errors;
    EXPECT_NE(finished.errors.find("Error: failed to open a window: no display"), std::string::npos) << finished.errors;
}

}  // namespace
