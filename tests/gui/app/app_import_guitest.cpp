// The application's import steps frame by frame, with its real import worker and job runner on a real library:
// files dropped and hovered through the window shell's feeder, results joining the canvas, failures on the status
// line, and a board's placements loaded at start-up and raised to their working tier once shown.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "active_board_commands.hpp"
#include "gui_support/app_frames.hpp"
#include "native_drop/native_drop.hpp"
#include "platform/tool_runner.hpp"
#include "storage/image_encode.hpp"
#include "support/files.hpp"
#include "support/image_fixtures.hpp"
#include "support/temp_dir.hpp"
#include "util/format.hpp"
#include "util/result.hpp"

namespace {

using namespace std::chrono_literals;
using gui_support::AppFrames;
using gui_support::frames_until;

// The harness's window is 960 x 640 with the camera at rest: world = screen - (480, 320).
constexpr float kPointerX = 600;
constexpr float kPointerY = 300;
constexpr canvas::geometry::Point kPointerWorld{120, -20};

void write_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height) {
    const std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 200);
    const auto png = storage::image_encode::encode_png(rgba, width, height);
    if (!png) throw std::runtime_error(png.error());
    support::write_file(path, std::string(png->begin(), png->end()));
}

// Frames until the drop of `last` has been queued. Its placeholders are looked at in that very frame: a result
// is only taken at the start of a later one.
bool until_queued(AppFrames& frames, const std::filesystem::path& last) {
    return frames_until(frames, [&] { return frames.status() == "Queued import: " + last.string(); });
}

void expect_near(canvas::geometry::Point actual, canvas::geometry::Point expected) {
    EXPECT_NEAR(actual.x, expected.x, 0.01f);
    EXPECT_NEAR(actual.y, expected.y, 0.01f);
}

class AppImportTest : public ::testing::Test {
protected:
    support::TempDir dir;
    AppFrames frames;

    canvas::CanvasState& canvas() { return frames.app->canvas_state(); }
    const auto& placeholders() { return canvas().interaction.import_placeholders; }

    void drop(const std::filesystem::path& path) { frames.input.drop(SDL_DROPFILE, path.string()); }
};

TEST_F(AppImportTest, DroppedFilesWaitAsPlaceholdersAtThePointerThenJoinTheCanvasAndTheLibrary) {
    const auto first = dir / "first.png";
    const auto second = dir / "second.png";
    write_png(first, 400, 300);
    write_png(second, 200, 200);
    frames.start();
    frames.move_to(kPointerX, kPointerY);

    drop(first);
    drop(second);
    ASSERT_TRUE(until_queued(frames, second)) << frames.status();
    ASSERT_EQ(placeholders().size(), 2u);
    EXPECT_EQ(placeholders()[0].label, "first.png");
    expect_near(placeholders()[0].center, kPointerWorld);
    expect_near(placeholders()[0].size, {346.41f, 259.81f});  // 400 x 300 scaled to the 90000 target area
    EXPECT_EQ(placeholders()[1].label, "second.png");
    EXPECT_NE(placeholders()[1].center, placeholders()[0].center) << "the second is reserved beside the first";
    const auto placeholders_at_drop = placeholders();

    ASSERT_TRUE(frames_until(frames, [&] { return canvas().document.images.size() == 2 && placeholders().empty(); }))
        << frames.status();
    EXPECT_EQ(frames.status(), "Imported image");
    EXPECT_EQ(frames.library.scalar("SELECT COUNT(*) FROM board_items WHERE board_id = 1"), 2);
    // The two imports run side by side, so either may be stored first; each keeps its free reserved spot.
    for (const auto& image : canvas().document.images) {
        const auto& expected = image.record.asset.width == 400 ? placeholders_at_drop[0] : placeholders_at_drop[1];
        SCOPED_TRACE(image.record.asset.width);
        EXPECT_NEAR(image.record.item.x, expected.center.x, 0.5f);
        EXPECT_NEAR(image.record.item.y, expected.center.y, 0.5f);
    }
}

// The raster of an SVG is made on an import thread (by the helper tool, in a child process): the frame that first
// draws the drawing finishes with its raster still on the way, and a later frame takes it in.
TEST_F(AppImportTest, AnSvgOnTheCanvasIsRasterisedWhileFramesGoOn) {
    const platform::tool_runner::ScopedToolFolders tools({MOODQUILT_TOOL_FOLDER});
    const auto file = dir / "square.svg";
    support::write_file(file, R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">)"
                              R"(<rect width="200" height="100" fill="#336699"/></svg>)");
    frames.start();
    frames.move_to(kPointerX, kPointerY);
    drop(file);
    ASSERT_TRUE(frames_until(frames, [&] { return canvas().document.images.size() == 1; })) << frames.status();
    const auto* svg = std::get_if<canvas::CanvasTexture::Svg>(&canvas().document.images[0].texture.value);
    ASSERT_NE(svg, nullptr);
    const std::string uri = svg->uri;
    const auto& rasters = frames.app->svg_rasters();
    // Results are taken only at the start of a frame, so the frame that asked for the raster ends without it.
    EXPECT_TRUE(rasters.pending(uri));
    EXPECT_TRUE(frames_until(frames, [&] { return !rasters.pending(uri); }));
    EXPECT_EQ(rasters.size(), 1u);
}

// A drawing the helper cannot rasterise (here the helper is missing) never reaches the board: the status line
// names the file and the reason, and its placeholder goes.
TEST_F(AppImportTest, AnSvgThatCannotBeRasterisedSaysSoAndLeavesNothingBehind) {
    const support::TempDir no_tools;
    const platform::tool_runner::ScopedToolFolders tools({no_tools.path()});
    const auto file = dir / "circle.svg";
    support::write_file(file, R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">)"
                              R"(<circle cx="50" cy="50" r="40" fill="#2040c0"/></svg>)");
    frames.start();
    frames.move_to(kPointerX, kPointerY);
    drop(file);
    const std::string message =
        file.string() + ": cannot rasterize SVG: failed to run moodquilt-rasterize-svg: No such file or directory";
    ASSERT_TRUE(frames_until(frames, [&] { return frames.status() == message; })) << frames.status();
    EXPECT_TRUE(canvas().document.images.empty());
    EXPECT_TRUE(placeholders().empty());
    EXPECT_EQ(frames.library.scalar("SELECT COUNT(*) FROM assets"), 0);
}

TEST_F(AppImportTest, TheAutoScaleSettingDecidesWhetherADroppedFileKeepsItsNaturalSize) {
    const auto file = dir / "natural.png";
    write_png(file, 400, 300);
    struct Case {
        bool auto_scale;
        float scale;
    };
    for (const auto& c : {Case{true, 346.41f / 400}, Case{false, 1.0f}}) {
        SCOPED_TRACE(c.auto_scale);
        AppFrames run;
        data::session::UserSession stored;
        stored.workspace_settings.auto_image_scaling = c.auto_scale;
        ASSERT_TRUE(run.library->save_user_session(stored));
        run.start();
        run.move_to(kPointerX, kPointerY);
        run.input.drop(SDL_DROPFILE, file.string());
        const auto& images = run.app->canvas_state().document.images;
        ASSERT_TRUE(frames_until(run, [&] { return images.size() == 1; })) << run.status();
        EXPECT_NEAR(images[0].record.item.scale, c.scale, 0.001f);
    }
}

TEST_F(AppImportTest, WithoutAKnownPointerTheDropLandsInTheCentreOfTheVisibleCanvas) {
    struct Case {
        bool sidebar_open;
        canvas::geometry::Point expected;  // world
    };
    // The visible canvas starts 268 points right of the window's edge while the sidebar is open.
    const Case cases[] = {{false, {0, 0}}, {true, {134, 0}}};
    const auto file = dir / "image.png";
    write_png(file, 100, 100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sidebar_open);
        AppFrames run;
        data::session::UserSession session;
        session.sidebar_open = c.sidebar_open;
        ASSERT_TRUE(run.library->save_user_session(session));
        run.start();
        run.input.drop(SDL_DROPFILE, file.string());
        ASSERT_TRUE(until_queued(run, file)) << run.status();
        const auto& pending = run.app->canvas().interaction.import_placeholders;
        ASSERT_EQ(pending.size(), 1u) << run.status();
        expect_near(pending[0].center, c.expected);
    }
}

TEST_F(AppImportTest, AFailedImportTakesItsPlaceholderAwayAndShowsThePathAndTheMessage) {
    struct Case {
        const char* name;
        std::string bytes;
        bool placeholder;  // only a file whose size can be read from its header gets one
    };
    const auto truncated = fixtures::png_with_declared_size(64, 64);
    const Case cases[] = {
        {"truncated.png", std::string(truncated.begin(), truncated.end()), true},
        {"notes.png", "not an image at all", false},
    };
    frames.start();
    frames.move_to(kPointerX, kPointerY);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / c.name;
        support::write_file(path, c.bytes);
        drop(path);
        ASSERT_TRUE(until_queued(frames, path)) << frames.status();
        EXPECT_EQ(placeholders().size(), c.placeholder ? 1u : 0u);
        const std::string prefix = path.string() + ": ";
        ASSERT_TRUE(frames_until(frames, [&] { return frames.status().starts_with(prefix); })) << frames.status();
        EXPECT_TRUE(placeholders().empty());
        EXPECT_EQ(frames.app->shown_status_line(), frames.status()) << "the status line shows the failure";
    }
    EXPECT_TRUE(canvas().document.images.empty());
    EXPECT_EQ(frames.library.scalar("SELECT COUNT(*) FROM assets"), 0);
}

// The imports of one drop finish in any order; whichever comes last, the failures stay on the status line with
// their count and the first of them until the user's next action.
TEST_F(AppImportTest, AFailureAmongManyDroppedFilesStaysOnTheStatusLineUntilTheNextAction) {
    const auto truncated = fixtures::png_with_declared_size(64, 64);
    const auto broken = dir / "broken.png";
    const auto notes = dir / "notes.png";
    support::write_file(broken, std::string(truncated.begin(), truncated.end()));
    support::write_file(notes, "not an image at all");
    frames.start();
    frames.move_to(kPointerX, kPointerY);
    for (int i = 0; i < 10; ++i) {
        if (i == 3) {
            drop(broken);
        } else if (i == 7) {
            drop(notes);
        } else {
            const auto good = dir / util::format("good-{}.png", i);
            write_png(good, 60, 40);
            drop(good);
        }
    }
    const std::string summary = "2 of 10 files did not import: ";
    ASSERT_TRUE(frames_until(frames, [&] {
        return frames.status().starts_with(summary) && canvas().document.images.size() == 8 && placeholders().empty();
    })) << frames.status();
    const std::string first = frames.status().substr(summary.size());
    EXPECT_TRUE(first.starts_with(broken.string() + ": ") || first.starts_with(notes.string() + ": ")) << first;
    // The overview tiers of the new images are written after them; nothing of that reaches the status line.
    for (int i = 0; i < 10; ++i) frames.frame();
    EXPECT_EQ(frames.status(), summary + first);
    EXPECT_EQ(frames.library.scalar("SELECT COUNT(*) FROM assets"), 8);

    frames.command_tap(SDLK_a, SDL_SCANCODE_A);
    frames.command_tap(SDLK_h, SDL_SCANCODE_H);
    EXPECT_EQ(frames.status(), "Arranged 8 images in a row");
}

TEST_F(AppImportTest, HoveredFilesShowPreviewsUntilTheDragEndsEvenWithoutStorage) {
    const auto file = dir / "hovered.png";
    write_png(file, 400, 300);
    struct Case {
        const char* label;
        bool storage;
    };
    for (const auto& c : {Case{"library", true}, Case{"no library", false}}) {
        SCOPED_TRACE(c.label);
        AppFrames run;
        if (c.storage) {
            run.start();
        } else {
            run.start(util::fail("no library folder"));
        }
        const std::string status_before = run.status();
        run.move_to(kPointerX, kPointerY);
        run.input.state.on_hovered_file({file, ""});
        // A path that is really a URL is previewed at the nominal 360 x 240.
        run.input.state.on_hovered_file({"https://example.com/a.jpg", ""});
        run.settle();
        const auto& previews = run.app->canvas().interaction.hover_preview_placeholders;
        ASSERT_EQ(previews.size(), 2u);
        expect_near(previews[0].center, kPointerWorld);
        expect_near(previews[0].size, {346.41f, 259.81f});
        expect_near(previews[1].size, {360, 240});

        // The drop: imported with a library; without one nothing happens and the status stays.
        run.input.drop(SDL_DROPFILE, file.string());
        if (c.storage) {
            ASSERT_TRUE(until_queued(run, file)) << run.status();
            EXPECT_EQ(run.app->canvas().interaction.import_placeholders.size(), 1u);
        } else {
            run.settle();
            EXPECT_TRUE(run.app->canvas().interaction.import_placeholders.empty());
            EXPECT_EQ(run.status(), status_before);
        }
        EXPECT_TRUE(previews.empty());
    }
}

TEST_F(AppImportTest, BrowserDragsArePreviewedAtThePointerAndTheirDropsTakenOnce) {
    frames.start();
    frames.move_to(kPointerX, kPointerY);
    const native_drop::NativeDropPayload drag{{"https://example.com/b.png"}, true};
    native_drop::drag_entered(drag);
    frames.settle();
    const auto& previews = canvas().interaction.hover_preview_placeholders;
    ASSERT_EQ(previews.size(), 1u);
    expect_near(previews[0].center, kPointerWorld);
    expect_near(previews[0].size, {360, 240});

    native_drop::drag_exited();
    frames.settle();
    EXPECT_TRUE(previews.empty());

    native_drop::drag_entered(drag);
    native_drop::drag_performed(drag);
    frames.settle();
    EXPECT_TRUE(previews.empty());
    EXPECT_TRUE(native_drop::take_dropped_url_strings().empty());  // the frame took the drop
}

TEST_F(AppImportTest, StoredPlacementsLoadAtStartAndAskForTheirWorkingTierOnceShown) {
    const auto file = dir / "stored.png";
    write_png(file, 400, 300);
    frames.start();
    frames.move_to(kPointerX, kPointerY);
    drop(file);
    ASSERT_TRUE(frames_until(frames, [&] { return canvas().document.images.size() == 1; })) << frames.status();

    // A new start on the same library: the board's placement comes back from its overview, then the canvas asks
    // for the working tier it is shown at.
    frames.app.reset();
    frames.start();
    EXPECT_TRUE(canvas().document.images.empty());
    ASSERT_TRUE(frames_until(frames, [&] { return canvas().document.images.size() == 1; })) << frames.status();
    ASSERT_TRUE(frames_until(frames, [&] { return canvas().document.images[0].tier == 1; }))
        << "tier " << int(canvas().document.images[0].tier);
}

TEST_F(AppImportTest, SwitchingBackToABoardLoadsItsImagesAgain) {
    const auto file = dir / "board-one.png";
    write_png(file, 300, 200);
    frames.start();
    drop(file);
    ASSERT_TRUE(frames_until(frames, [&] { return canvas().document.images.size() == 1; })) << frames.status();

    frames.command_tap(SDLK_n, SDL_SCANCODE_N);
    ASSERT_EQ(frames.app->active_board_id(), frames.library.scalar("SELECT MAX(id) FROM boards"));
    EXPECT_TRUE(canvas().document.images.empty());
    frames.command_tap(SDLK_1, SDL_SCANCODE_1);
    ASSERT_EQ(frames.app->active_board_id(), 1);
    EXPECT_TRUE(frames_until(frames, [&] { return canvas().document.images.size() == 1; })) << frames.status();
}

TEST_F(AppImportTest, UnderPerfLogADroppedFilePrintsItsImportAndDrainLines) {
    const auto file = dir / "timed.png";
    write_png(file, 100, 100);
    app::AppConfig config;
    config.library_root = frames.library.root();
    config.perf_log = true;
    frames.start(config);
    testing::internal::CaptureStderr();
    drop(file);
    const bool imported = frames_until(frames, [&] { return canvas().document.images.size() == 1; });
    const std::string lines = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(imported) << frames.status();
    EXPECT_NE(lines.find("[perf] dropped_file_import total_ms="), std::string::npos) << lines;
    // The drain that took the result, with the counters of the canvas's previous drawing. The overview backfill of
    // the same image may finish in time to share that drain, so the count is one or more.
    EXPECT_TRUE(std::regex_search(lines, std::regex(R"(\[perf\] import_result_drain count=[1-9][0-9]* drain_ms=)")))
        << lines;
    EXPECT_NE(lines.find(" last_visible=0 last_draw_calls=0 last_groups=0 last_fallback=0\n"), std::string::npos)
        << lines;
}

}  // namespace

namespace {

TEST_F(AppImportTest, EachPasteTakesItsOwnBranch) {
    const auto line = frames.library->create_canvas_annotation(
        data::annotation::CanvasAnnotationKind::Line, "", data::annotation::CanvasAnnotationTextSize::Medium,
        data::annotation::CanvasAnnotationStrokeWidth::Medium, data::annotation::CanvasAnnotationColor::Default, false,
        -40, -10, 40, 10);
    ASSERT_TRUE(line) << line.error();
    frames.start();
    frames.move_to(kPointerX, kPointerY);
    canvas().document.selected_annotation_ids = {line->id};
    frames.command_tap(SDLK_c, SDL_SCANCODE_C);
    ASSERT_TRUE(frames.clipboard().text);
    const std::string payload = *frames.clipboard().text;
    // Port 9 on loopback refuses the connection: the URL's import fails without leaving the machine.
    const std::string refused_url = "http://127.0.0.1:9/x.png";
    const portlatch::RgbaImage image{30, 20, std::vector<std::uint8_t>(30 * 20 * 4, 180)};

    struct Case {
        const char* name;
        std::optional<std::string> text;
        std::optional<portlatch::RgbaImage> image;
        std::string status;  // the start of the status once the paste's work has ended
    };
    const Case cases[] = {
        {"board payload", payload, image, "Pasted 1 item"},
        {"nothing", "just words", std::nullopt, "Clipboard does not contain an image: no image"},
        {"URL", " " + refused_url + " ", image, refused_url + ": failed to download image: "},
        {"image", std::nullopt, image, "Imported image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frames.clipboard().text = c.text;
        frames.clipboard().image = c.image;
        frames.command_tap(SDLK_v, SDL_SCANCODE_V);
        // Whatever was queued has ended (joined or failed, its placeholder gone) before the next case.
        EXPECT_TRUE(frames_until(frames, [&] { return frames.status().starts_with(c.status) && placeholders().empty(); }))
            << frames.status();
    }
    EXPECT_EQ(canvas().document.annotations.size(), 2u);
    ASSERT_EQ(canvas().document.images.size(), 1u) << "the clipboard image joined the canvas";
    EXPECT_EQ(canvas().document.images[0].record.asset.mime_type, "image/png");
    EXPECT_EQ(frames.library.scalar("SELECT COUNT(*) FROM assets"), 1);
}

// A board payload of twenty thousand copies of a shown image, pasted with Ctrl+V: the frame that takes the paste
// stores it whole and returns, and the frames after it go on with every copy on the canvas. The paste frame's
// time is printed, not asserted: a loaded machine only makes it slower.
TEST_F(AppImportTest, APasteOfTwentyThousandItemsLandsInOneFrameAndTheFramesGoOn) {
    constexpr int kItems = 20'000;
    const auto file = dir / "tile.png";
    write_png(file, 40, 30);
    frames.start();
    frames.move_to(kPointerX, kPointerY);
    drop(file);
    ASSERT_TRUE(frames_until(frames, [&] { return canvas().document.images.size() == 1; })) << frames.status();

    active_board_commands::ClipboardBoardSelection payload;
    payload.kind = std::string(active_board_commands::kBoardPayloadKind);
    for (int i = 0; i < kItems; ++i) {
        payload.items.push_back({.asset_id = canvas().document.images[0].asset_id(),
                                 .x = static_cast<float>(i % 200) * 45.0f, .y = static_cast<float>(i / 200) * 35.0f,
                                 .scale = 1.0f, .rotation = 0.0f, .z_index = 0, .width = 40, .height = 30});
    }
    const auto json = active_board_commands::write_clipboard_payload(payload);
    ASSERT_TRUE(json) << json.error();
    frames.clipboard().text = *json;

    frames.input.key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
    frames.input.tap(SDLK_v, SDL_SCANCODE_V, KMOD_LCTRL);
    frames.input.key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, false, KMOD_NONE);
    auto longest = std::chrono::steady_clock::duration::zero();
    for (int frame = 0; frame < 8; ++frame) {
        const auto started = std::chrono::steady_clock::now();
        frames.frame();
        longest = std::max(longest, std::chrono::steady_clock::now() - started);
    }
    EXPECT_EQ(frames.status(), "Pasted 20000 items");
    EXPECT_EQ(canvas().document.images.size(), static_cast<std::size_t>(kItems + 1));
    EXPECT_EQ(frames.library.scalar("SELECT COUNT(*) FROM board_items WHERE archived = 0"), kItems + 1);
    std::printf("[measure] paste_items=%d longest_frame_ms=%.0f\n", kItems,
                std::chrono::duration<double, std::milli>(longest).count());
}

TEST_F(AppImportTest, AFailedUrlImportShowsTheUrlAndTheDownloadMessage) {
    frames.start();
    frames.clipboard().text = "http://127.0.0.1:9/x.png";
    frames.command_tap(SDLK_v, SDL_SCANCODE_V);
    EXPECT_TRUE(frames_until(frames, [&] {
        return frames.status().starts_with("http://127.0.0.1:9/x.png: failed to download image: ") &&
               placeholders().empty();
    })) << frames.status();
    EXPECT_EQ(frames.library.scalar("SELECT COUNT(*) FROM assets"), 0);
}

}  // namespace
