// The real program pasting from other X clients and serving its own copy to them: a 7 MB PNG and a JPEG-only
// owner through xclip, a board-items payload from another owner, an owner that never answers, owners that list
// atom ids the server never made or a hundred thousand targets, that send format-32 chunks without end or trickle
// past the read's deadline, and clients that ask for our copy and vanish before the answer or forge their
// requests. The window keeps drawing all along; nothing ends the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "active_board_commands.hpp"
#include "gui_support/processes.hpp"
#include "gui_support/program_test.hpp"
#include "gui_support/status_line_probe.hpp"
#include "gui_support/window_input.hpp"
#include "storage/image_encode.hpp"
#include "storage/sqlite.hpp"
#include "support/files.hpp"
#include "support/poll.hpp"

namespace {

using namespace std::chrono_literals;
using gui_support::ChildProcess;
using gui_support::run_to_end;
using Clock = std::chrono::steady_clock;

constexpr int kPointerX = 560;
constexpr int kPointerY = 300;

class ClipboardWindow : public gui_support::ProgramTest {
protected:
    std::optional<ChildProcess> program;
    std::string window;
    std::optional<gui_support::WindowInput> input;

    void start(std::optional<gui_support::ProcessOptions> program_options = std::nullopt) {
        program.emplace(std::vector<std::string>{MOODQUILT_EXECUTABLE}, program_options.value_or(options()));
        window = find_window();
        ASSERT_FALSE(window.empty()) << "no window titled MoodQuilt";
        input.emplace(display, window, options());
        ASSERT_TRUE(input->move(kPointerX, kPointerY));
    }

    // xclip keeps serving in the background until another client takes the clipboard or the display goes.
    ::testing::AssertionResult offer(const std::filesystem::path& file, const std::string& type) const {
        auto clip_options = options();
        clip_options.capture_output = false;
        const auto offered =
            run_to_end({"xclip", "-selection", "clipboard", "-t", type, "-i", file.string()}, clip_options, 60s);
        if (!offered || offered->exit_status != 0) return ::testing::AssertionFailure() << "xclip failed";
        return ::testing::AssertionSuccess();
    }

    std::int64_t count(const char* sql) const {
        try {
            return library.scalar(sql);
        } catch (const std::exception&) {
            return -1;  // the database busy for a moment, or the table not there yet
        }
    }

    // A field of the program's /proc status in KiB ("VmRSS", "VmHWM" for the peak); none once it is gone.
    std::optional<long> memory_kib(const std::string& field) const {
        std::ifstream status("/proc/" + std::to_string(program->pid()) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
        }
        return std::nullopt;
    }

    // Running, not ended and waiting to be reaped.
    bool alive() const {
        std::ifstream stat("/proc/" + std::to_string(program->pid()) + "/stat");
        std::string pid, name, state;
        if (!(stat >> pid >> name >> state)) return false;
        return state != "Z" && state != "X";
    }

    // The X test tool owning the clipboard with `arguments`, once it says so.
    std::unique_ptr<ChildProcess> hostile_owner(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {XDND_DROP_EXECUTABLE, "--own-clipboard"});
        auto owner = std::make_unique<ChildProcess>(std::move(arguments), options());
        EXPECT_TRUE(owner->wait_for_line("owning", 60s)) << "the owner never took the clipboard";
        return owner;
    }

    ::testing::AssertionResult status_shows(const std::string& status) const {
        return gui_support::status_line_shows([&] { return capture(window); }, status);
    }

    bool placements_reach(std::int64_t wanted) const {
        return gui_support::eventually([&] { return count("SELECT COUNT(*) FROM board_items") >= wanted; });
    }

    void paste_twenty_thousand_then(int signal);

    std::filesystem::path noise_image(const std::string& name, std::uint32_t width, std::uint32_t height,
                                      bool jpeg) const {
        std::mt19937 random(11);
        std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
        for (auto& byte : rgba) byte = static_cast<std::uint8_t>(random());
        for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
        const auto bytes = jpeg ? storage::image_encode::encode_jpeg_rgba(rgba, width, height, 90)
                                : storage::image_encode::encode_png(rgba, width, height);
        EXPECT_TRUE(bytes);
        const auto path = dir / name;
        support::write_file(path, std::string(bytes->begin(), bytes->end()));
        return path;
    }
};

// Also the measurement of a large paste: from Ctrl+V to the stored placement, and the longest wait for a frame
// after pointer motion meanwhile. Printed, not asserted: a loaded machine only makes them slower.
TEST_F(ClipboardWindow, ALargePngAndAJpegOnlyOwnerArePastedWhileTheWindowKeepsDrawing) {
    const auto png = noise_image("large.png", 1750, 1200, false);
    ASSERT_GT(std::filesystem::file_size(png), 7'000'000u);
    const auto jpeg = noise_image("only.jpg", 320, 240, true);
    ASSERT_NO_FATAL_FAILURE(start());

    ASSERT_TRUE(offer(png, "image/png"));
    const auto pressed = Clock::now();
    ASSERT_TRUE(input->key("ctrl+v"));
    auto longest_gap = Clock::duration::zero();
    const auto deadline = pressed + gui_support::kLoadedMachineWait;
    bool stored = false;
    for (int step = 0; !stored && Clock::now() < deadline; ++step) {
        const auto before = Clock::now();
        ASSERT_TRUE(input->move(kPointerX + (step % 2 == 0 ? 8 : -8), kPointerY)) << "frames stopped mid-paste";
        longest_gap = std::max(longest_gap, Clock::now() - before);
        stored = count("SELECT COUNT(*) FROM board_items") == 1;
    }
    ASSERT_TRUE(stored) << "the pasted PNG was not placed";
    const auto took = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
    std::printf("[measure] clipboard_png_mb=%.2f paste_to_stored_ms=%.0f longest_motion_to_frames_ms=%.0f\n",
                static_cast<double>(std::filesystem::file_size(png)) / 1024 / 1024, took,
                std::chrono::duration<double, std::milli>(longest_gap).count());
    EXPECT_EQ(count("SELECT COUNT(*) FROM assets WHERE width = 1750 AND height = 1200"), 1);

    ASSERT_TRUE(offer(jpeg, "image/jpeg"));
    ASSERT_TRUE(input->move(kPointerX - 200, kPointerY));
    ASSERT_TRUE(input->key("ctrl+v"));
    ASSERT_TRUE(placements_reach(2)) << "the JPEG-only clipboard was not pasted";
    EXPECT_EQ(count("SELECT COUNT(*) FROM assets WHERE width = 320 AND height = 240"), 1);
}

// 200 items: the sanitizer build stores a pasted placement in tens of milliseconds, so thousands would outlast
// the wait; the reader's own tests move values of any size in chunks.
TEST_F(ClipboardWindow, ABoardPayloadFromAnotherOwnerPastesItsItems) {
    const auto png = noise_image("small.png", 40, 30, false);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(offer(png, "image/png"));
    ASSERT_TRUE(input->key("ctrl+v"));
    ASSERT_TRUE(placements_reach(1));
    const auto asset = count("SELECT asset_id FROM board_items");

    active_board_commands::ClipboardBoardSelection payload;
    payload.kind = std::string(active_board_commands::kBoardPayloadKind);
    for (int i = 0; i < 200; ++i) {
        payload.items.push_back({.asset_id = asset, .x = static_cast<float>(i % 200) * 45.5f,
                                 .y = static_cast<float>(i / 200) * 35.25f, .scale = 1.0f, .rotation = 0.0f,
                                 .z_index = i, .width = 40, .height = 30});
        payload.stack_order.push_back({"placement", static_cast<std::uint64_t>(i)});
    }
    const auto json = active_board_commands::write_clipboard_payload(payload);
    ASSERT_TRUE(json) << json.error();
    ASSERT_GT(json->size(), 20'000u);
    support::write_file(dir / "items.json", *json);
    ASSERT_TRUE(offer(dir / "items.json", "UTF8_STRING"));
    ASSERT_TRUE(input->key("ctrl+v"));
    EXPECT_TRUE(placements_reach(201)) << "placements: " << count("SELECT COUNT(*) FROM board_items");
}

// Whether another program holds the library's write lock now: a BEGIN IMMEDIATE of our own, without waiting.
bool write_lock_held(const std::filesystem::path& db_path) {
    auto connection = storage::sqlite::Connection::open(db_path, SQLITE_OPEN_READWRITE);
    if (!connection) return false;
    if (!connection->exec("BEGIN IMMEDIATE")) return true;
    (void)connection->exec("ROLLBACK");
    return false;
}

// A board payload of 20,000 copies of a pasted image on the clipboard, Ctrl+V, and `signal` once the program is
// seen writing: the paste is in the library whole or not at all, and SIGTERM ends the program in an orderly way.
// The time from the signal to the end is printed, not asserted.
void ClipboardWindow::paste_twenty_thousand_then(int signal) {
    constexpr int kItems = 20'000;
    const auto png = noise_image("tile.png", 40, 30, false);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(offer(png, "image/png"));
    ASSERT_TRUE(input->key("ctrl+v"));
    ASSERT_TRUE(placements_reach(1));

    active_board_commands::ClipboardBoardSelection payload;
    payload.kind = std::string(active_board_commands::kBoardPayloadKind);
    for (int i = 0; i < kItems; ++i) {
        payload.items.push_back({.asset_id = count("SELECT asset_id FROM board_items"),
                                 .x = static_cast<float>(i % 200) * 45.0f, .y = static_cast<float>(i / 200) * 35.0f,
                                 .scale = 1.0f, .rotation = 0.0f, .z_index = 0, .width = 40, .height = 30});
    }
    const auto json = active_board_commands::write_clipboard_payload(payload);
    ASSERT_TRUE(json) << json.error();
    support::write_file(dir / "items.json", *json);
    ASSERT_TRUE(offer(dir / "items.json", "UTF8_STRING"));

    // The key alone, without waiting for frames: the frame that stores the paste is the one to interrupt.
    const auto pressed = run_to_end({"xdotool", "key", "ctrl+v"}, options(), 60s);
    ASSERT_TRUE(pressed && pressed->exit_status == 0);
    const auto db_path = library->db_path;
    bool seen_writing = false;
    ASSERT_TRUE(support::eventually(
        [&] { return (seen_writing = write_lock_held(db_path)) || count("SELECT COUNT(*) FROM board_items") > 1; },
        1ms));
    const auto signalled = Clock::now();
    program->send_signal(signal);
    const auto finished = program->wait(60s);
    ASSERT_TRUE(finished);
    if (signal == SIGTERM) {
        EXPECT_EQ(finished->exit_status, 0) << finished->errors;
    }
    const auto exit_ms = std::chrono::duration<double, std::milli>(Clock::now() - signalled).count();

    const auto stored = count("SELECT COUNT(*) FROM board_items");
    std::printf("[measure] paste_items=%d signal=%d seen_writing=%d signal_to_exit_ms=%.0f placements=%lld\n", kItems,
                signal, seen_writing ? 1 : 0, exit_ms, static_cast<long long>(stored));
    EXPECT_TRUE(stored == 1 || stored == kItems + 1) << stored << " placements stored";
    EXPECT_EQ(count("SELECT COUNT(*) FROM canvas_stack_items WHERE item_kind = 'placement'"), stored);
}

TEST_F(ClipboardWindow, AKillDuringALargePasteLeavesItStoredWholeOrNotAtAll) {
    paste_twenty_thousand_then(SIGKILL);
}

TEST_F(ClipboardWindow, SigtermDuringALargePasteEndsTheProgramWithThePasteWholeOrNotAtAll) {
    paste_twenty_thousand_then(SIGTERM);
}

TEST_F(ClipboardWindow, AnOwnerThatNeverAnswersLeavesTheWindowDrawingAndTheNextPasteWorks) {
    const auto png = noise_image("small.png", 40, 30, false);
    ASSERT_NO_FATAL_FAILURE(start());
    auto owner_options = options();
    ChildProcess owner({XDND_DROP_EXECUTABLE, "--own-clipboard", "--delay-after-drop", "never", "--type",
                        "UTF8_STRING=never sent"},
                       owner_options);
    ASSERT_TRUE(owner.wait_for_line("owning", 60s));
    ASSERT_TRUE(input->key("ctrl+v"));
    // The read waits on the owner for its 10 s; every pointer motion meanwhile is drawn.
    for (int step = 0; step < 20; ++step) {
        ASSERT_TRUE(input->move(kPointerX + (step % 2 == 0 ? 8 : -8), kPointerY)) << "no frame during the read";
    }
    // A press while the read waits joins it; once the limit ends it, a new owner's image pastes. A press can land
    // while the previous paste is still being stored, so more than one copy of the image may arrive.
    ASSERT_TRUE(offer(png, "image/png"));
    EXPECT_TRUE(gui_support::eventually([&] {
        (void)input->key("ctrl+v");
        return count("SELECT COUNT(*) FROM board_items") >= 1;
    })) << "the stalled read never ended";
    EXPECT_GE(count("SELECT COUNT(*) FROM assets WHERE width = 40 AND height = 30"), 1) << "not the new owner's image";
}

// Also the measurement of a long target list: from Ctrl+V to the stored placement with 100,000 targets listed.
TEST_F(ClipboardWindow, AnOwnerListingUnknownOrManyTargetsStillPastes) {
    const auto png = noise_image("small.png", 40, 30, false);
    ASSERT_NO_FATAL_FAILURE(start());
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"an atom id the server never made", {"--bad-atom"}},
        {"100,000 targets", {"--extra-targets", "100000"}},
    };
    std::int64_t placed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto arguments = c.arguments;
        arguments.insert(arguments.end(), {"--type-file", "image/png=" + png.string()});
        const auto owner = hostile_owner(arguments);
        const auto pressed = Clock::now();
        ASSERT_TRUE(input->key("ctrl+v"));
        ASSERT_TRUE(placements_reach(++placed)) << "the image was not pasted";
        std::printf("[measure] clipboard_targets=\"%s\" paste_to_stored_ms=%.0f\n", c.label,
                    std::chrono::duration<double, std::milli>(Clock::now() - pressed).count());
        EXPECT_TRUE(alive());
    }
}

// The cap counts what the value takes in memory: a format-32 item is stored as a long, twice its wire size. The
// program's peak is printed as well as bounded. AddressSanitizer keeps freed blocks in a quarantine of 256 MB,
// which would count Xlib's freed chunk buffers as held; it is made small, so the peak is the program's own.
TEST_F(ClipboardWindow, EndlessFormat32ChunksEndAtTheCapAndTheNextPasteWorks) {
    const auto png = noise_image("small.png", 40, 30, false);
    auto program_options = options();
    for (auto& entry : program_options.environment) {
        if (entry.starts_with("ASAN_OPTIONS=")) entry += ":quarantine_size_mb=16";
    }
    ASSERT_NO_FATAL_FAILURE(start(program_options));
    const auto before = memory_kib("VmRSS");
    ASSERT_TRUE(before);
    {
        const auto owner = hostile_owner({"--incr", "--format", "32", "--chunk-bytes", "4194304", "--endless",
                                          "--type", "image/png=endless"});
        const auto pressed = Clock::now();
        ASSERT_TRUE(input->key("ctrl+v"));
        EXPECT_TRUE(status_shows("Clipboard unavailable: the clipboard image is larger than 512 MB"));
        const auto peak = memory_kib("VmHWM");
        ASSERT_TRUE(peak) << "the program is gone";
        std::printf("[measure] endless_format32 rss_before_mb=%.0f peak_rss_mb=%.0f until_message_ms=%.0f\n",
                    static_cast<double>(*before) / 1024, static_cast<double>(*peak) / 1024,
                    std::chrono::duration<double, std::milli>(Clock::now() - pressed).count());
        constexpr long kCapKib = 512 * 1024;
        constexpr long kMarginKib = 300 * 1000 * 1000 / 1024;
        EXPECT_LT(*peak - *before, kCapKib + kMarginKib) << "the read held more than the cap and its margin";
        EXPECT_TRUE(alive());
    }
    ASSERT_TRUE(offer(png, "image/png"));
    ASSERT_TRUE(input->key("ctrl+v"));
    EXPECT_TRUE(placements_reach(1)) << "the next paste did not work";
}

// One read ends 30 s after it began, however steadily its owner trickles. The second press, made while the first
// read ran, reads again once it ended; a press during that read is taken once the trickling owner is gone.
TEST_F(ClipboardWindow, ATrickleEndsAtTheDeadlineAndAPressMeanwhileIsNotLost) {
    const auto png = noise_image("small.png", 40, 30, false);
    ASSERT_NO_FATAL_FAILURE(start());
    auto owner = hostile_owner({"--incr", "--chunk-bytes", "1024", "--chunk-delay", "2000", "--endless", "--type",
                                "image/png=trickle"});
    ASSERT_TRUE(input->key("ctrl+v"));
    ASSERT_TRUE(input->key("ctrl+v"));
    EXPECT_TRUE(status_shows("Clipboard unavailable: the clipboard read took longer than 30 s"));
    EXPECT_TRUE(alive());
    EXPECT_EQ(count("SELECT COUNT(*) FROM board_items"), 0);

    // The trickling owner quits once xclip takes the clipboard; the queued read then waits out the stall limit.
    ASSERT_TRUE(offer(png, "image/png"));
    ASSERT_TRUE(input->key("ctrl+v"));
    EXPECT_TRUE(placements_reach(1)) << "the press during the second read was lost";
    EXPECT_EQ(count("SELECT COUNT(*) FROM assets WHERE width = 40 AND height = 30"), 1);
    EXPECT_TRUE(alive());
}

TEST_F(ClipboardWindow, ClientsThatAskForOurCopyAndVanishOrForgeRequestsLeaveTheProgramRunning) {
    const auto png = noise_image("small.png", 40, 30, false);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(offer(png, "image/png"));
    ASSERT_TRUE(input->key("ctrl+v"));
    ASSERT_TRUE(placements_reach(1));
    ASSERT_TRUE(input->key("ctrl+a"));
    ASSERT_TRUE(input->key("ctrl+c"));

    const auto asked = run_to_end({XDND_DROP_EXECUTABLE, "--vanishing-requests", "20"}, options(), 60s);
    ASSERT_TRUE(asked && asked->exit_status == 0);
    EXPECT_NE(asked->output.find("requested 20"), std::string::npos);
    const auto forged = run_to_end({XDND_DROP_EXECUTABLE, "--forged-requests"}, options(), 60s);
    ASSERT_TRUE(forged && forged->exit_status == 0) << (forged ? forged->errors : "the tool hung");
    EXPECT_NE(forged->output.find("forged 5"), std::string::npos);
    // Still drawing, and our copy still served.
    ASSERT_TRUE(input->move(kPointerX + 20, kPointerY + 20));
    const auto read = run_to_end({"xclip", "-selection", "clipboard", "-o"}, options(), 60s);
    ASSERT_TRUE(read && read->exit_status == 0);
    EXPECT_NE(read->output.find(active_board_commands::kBoardPayloadKind), std::string::npos);

    program->send_signal(SIGTERM);
    const auto finished = program->wait(60s);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->exit_status, 0) << finished->errors;
}

}  // namespace
