// The file import job against a real library: each kind of source, the sizing rule, the branch choice, SVG sizes
// and key, the failures (decode, a drawing that cannot be rasterised, oversize file, refused rows, unwritable cache
// folder) and the exception guard.
#include "jobs/import_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>

#include "image_formats/import_guard.hpp"
#include "platform/svg_raster.hpp"
#include "platform/texture_queue.hpp"
#include "platform/tool_runner.hpp"
#include "support/files.hpp"
#include "support/import_job_fixture.hpp"
#include "support/temp_dir.hpp"
#include "util/format.hpp"

namespace {

namespace fs = std::filesystem;
using jobs::import::ImportedPreviewTexture;
using jobs::import::ImportResult;
using jobs::import::LoadedCanvasItem;
using support::failed_of;
using support::loaded_of;

std::size_t file_count(const fs::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
    return count;
}

// The side 2000 is the fixture's default setting. A test that changes canvas_image_max_side needs
// a different name.
fs::path working_tier(const storage::db::Library& library, std::int64_t asset_id) {
    return library.thumbs_dir / util::format("asset-{}-canvas-v3-downscale-working-2000.jpg", asset_id);
}

// Asset, placement and stacking entry are all there, with the values the result carries.
void expect_persisted(const support::ImportJobFixture& f, const LoadedCanvasItem& item, std::string_view mime) {
    // The checks go through the database and the disk as well as the result, so a result that is
    // right in memory but was not saved still fails. The ids in the queries tie the rows to this
    // very import.
    const auto& lib = f.test_library();
    EXPECT_EQ(item.record.asset.mime_type, mime);
    EXPECT_EQ(item.board_id, f.board_id());
    EXPECT_EQ(item.request_id, std::optional<std::uint64_t>(7));
    EXPECT_EQ(item.tier, 1);
    EXPECT_EQ(item.import_kind, jobs::import::ImportKind::File);
    EXPECT_EQ(lib.scalar(util::format("SELECT count(*) FROM assets WHERE id = {} AND mime_type = '{}'",
                                      item.record.asset.id, mime)),
              1);
    EXPECT_EQ(lib.scalar(util::format("SELECT count(*) FROM board_items WHERE id = {} AND board_id = {}",
                                      item.record.item.id, f.board_id())),
              1);
    // This compares the board's whole stacking list with a single entry at position 0. It
    // therefore holds only for the first placement on an otherwise empty stack.
    EXPECT_EQ(lib.stack_rows(f.board_id()), util::format("placement {}@0", item.record.item.id));
    EXPECT_TRUE(fs::is_regular_file(item.record.asset.original_path));
    // The record must point at the library's own copy and not at the source file, which its owner
    // may move or delete.
    EXPECT_EQ(item.record.asset.original_path.parent_path(), f.library().originals_dir);
}

TEST(FileImport, StillRastersArriveWithPixelsAndAWorkingTier) {
    support::ImportJobFixture f;
    struct Case {
        fs::path path;
        std::string mime;
    };
    const Case cases[] = {{f.write_png("still.png", 60, 40), "image/png"},
                          {f.write_jpeg("photo.jpg", 64, 48), "image/jpeg"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const LoadedCanvasItem item = f.import_file(c.path);
        expect_persisted(f, item, c.mime);
        ASSERT_TRUE(item.pixels);
        // Four bytes per pixel, so the 60 × 40 case gives 9600. Starting with std::size_t makes
        // the whole product that wide.
        EXPECT_EQ(item.pixels->size(), std::size_t{item.width} * item.height * 4);
        EXPECT_EQ(item.width, item.record.asset.width);
        EXPECT_FALSE(item.animation);
        // No queue was passed, so there is nowhere to send a texture and the pixels are handed
        // over as they are.
        EXPECT_TRUE(std::holds_alternative<ImportedPreviewTexture::NoGpuTexture>(item.content.value));
        EXPECT_TRUE(fs::is_regular_file(working_tier(f.library(), item.record.asset.id)));
        // Both cases share one library. Without this the second placement would join the first in
        // the stack, and expect_persisted would find two entries.
        f.test_library().exec("DELETE FROM canvas_stack_items");
    }
}

TEST(FileImport, StillWithARenderStateGetsANativeTexture) {
    support::ImportJobFixture f;
    const auto queue = platform::texture_queue::TextureQueue::create();
    const auto result = jobs::import::import_path(f.library(), f.file_request(f.write_png("a.png", 30, 20)), queue);
    const auto* native = std::get_if<ImportedPreviewTexture::Native>(&loaded_of(result).content.value);
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->handle->width(), 30u);
    // The job puts the upload in the queue and does not carry it out. Nothing in this test works
    // the queue off, so the upload is still waiting.
    EXPECT_EQ(queue->pending_uploads(), 1u);
}

TEST(FileImport, AnimatedGifArrivesAsAnAnimationWithoutTexture) {
    support::ImportJobFixture f;
    // A queue is passed on purpose: the animation must come back without a texture even though one
    // could have been made.
    const auto queue = platform::texture_queue::TextureQueue::create();
    const auto result = jobs::import::import_path(f.library(), f.file_request(f.write_animated_gif("anim.gif")), queue);
    const LoadedCanvasItem& item = loaded_of(result);
    expect_persisted(f, item, "image/gif");
    ASSERT_TRUE(item.animation);
    EXPECT_EQ(item.animation->frames.size(), 2u);
    EXPECT_EQ(item.animation->width, 8u);
    EXPECT_TRUE(std::holds_alternative<ImportedPreviewTexture::NoGpuTexture>(item.content.value));
    EXPECT_EQ(queue->pending_uploads(), 0u);
    ASSERT_TRUE(item.pixels);
    EXPECT_EQ((*item.pixels)[0], 255);  // the first frame is red
    // A still working tier is written for an animation too, although loads of it read the
    // original.
    EXPECT_TRUE(fs::is_regular_file(working_tier(f.library(), item.record.asset.id)));
}

TEST(FileImport, SvgArrivesAsBytesUnderItsStoredKey) {
    support::ImportJobFixture f;
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="80"/>)";
    const LoadedCanvasItem item = f.import_file(f.write_text("drawing.Svg", svg));
    expect_persisted(f, item, "image/svg+xml");
    EXPECT_EQ(item.record.asset.width, 120u);
    // The text is stored as it came, so the file size equals the length of the string.
    EXPECT_EQ(item.record.asset.file_size, svg.size());
    const auto* content = std::get_if<ImportedPreviewTexture::Svg>(&item.content.value);
    ASSERT_NE(content, nullptr);
    // The key comes from the path of the stored copy, not from the file that was imported, so a
    // later load can work it out from the asset's record.
    EXPECT_EQ(content->uri, util::format("bytes://asset-svg-{}.svg",
                                         jobs::import::stable_svg_uri_key(item.record.asset.original_path)));
    ASSERT_TRUE(content->bytes);
    EXPECT_EQ(std::string(content->bytes->begin(), content->bytes->end()), svg);
    EXPECT_EQ(std::make_pair(content->width, content->height), std::make_pair(std::uint64_t{120}, std::uint64_t{80}));
    EXPECT_EQ(std::make_pair(item.width, item.height), std::make_pair(120u, 80u));
    EXPECT_FALSE(item.pixels);
    EXPECT_FALSE(item.animation);
    EXPECT_EQ(file_count(f.library().thumbs_dir), 0u);  // SVGs get no raster tier
}

TEST(FileImport, TimingsOnlyWhenTheTraceHasAStartInstant) {
    support::ImportJobFixture f;
    const fs::path path = f.write_png("a.png", 64, 64);
    // The fixture's request has no start instant, so the trace keeps its zero durations.
    const LoadedCanvasItem untimed = f.import_file(path);
    EXPECT_EQ(untimed.trace.total, jobs::import::ImportTrace::Clock::duration::zero());
    EXPECT_EQ(untimed.trace.decode, jobs::import::ImportTrace::Clock::duration::zero());

    auto request = f.file_request(path);
    request.placement.trace.queued_at = jobs::import::ImportTrace::Clock::now();
    // Both instants are set from one clock reading, so the time spent waiting in the queue is
    // zero.
    request.placement.trace.started_at = request.placement.trace.queued_at;
    const auto timed = loaded_of(jobs::import::import_path(f.library(), request, nullptr)).trace;
    EXPECT_GT(timed.decode.count(), 0);
    EXPECT_GT(timed.store.count(), 0);
    EXPECT_GT(timed.preview.count(), 0);
    // The total also covers the time between the three phases, so it can exceed their sum but not
    // fall below it.
    EXPECT_GE(timed.total, timed.decode + timed.store + timed.preview);
}

// Values from the sizing rule by hand: scale = min(sqrt(max(area, 1) / (w × h)), 1), placement floored at 0.01.
TEST(FileImport, SizingRule) {
    struct Case {
        std::uint32_t width, height;
        float area;
        bool auto_scaling;
        float scale, placed_width, placed_height;
    };
    // In the 100000 × 100000 case the area is 10,000,000,000, more than 32 bits hold. Wrapped, it
    // would be 1,410,065,408 and give a scale near 0.008. The right value is sqrt(90000 / 1e10) =
    // 0.003. The stored scale stays at that, while the placed size uses 0.01, giving 1000. The
    // zero side needs its own rule because the formula divides by the area.
    const Case cases[] = {
        {600, 150, 90000.0f, true, 1.0f, 600.0f, 150.0f},            // already small: never enlarged
        {3000, 3000, 90000.0f, true, 0.1f, 300.0f, 300.0f},          // sqrt(90000 / 9e6)
        {4000, 3000, 90000.0f, false, 1.0f, 4000.0f, 3000.0f},       // auto scaling off
        {10, 10, 0.5f, true, 0.1f, 1.0f, 1.0f},                      // area below 1 counts as 1
        {100000, 100000, 90000.0f, true, 0.003f, 1000.0f, 1000.0f},  // stored 0.003, room at the 0.01 floor
        {0, 500, 90000.0f, true, 1.0f, 0.0f, 500.0f},                // a zero side is never scaled
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(util::format("{}x{} area {}", c.width, c.height, c.area));
        const auto sizing = jobs::import::import_sizing(c.width, c.height, c.area, c.auto_scaling);
        // The tolerance is relative to the expected scale, so 0.003 is checked as strictly as 1. A
        // fixed tolerance loose enough for the large values could hide an error in the small one.
        EXPECT_NEAR(sizing.scale, c.scale, c.scale * 1e-5f);
        EXPECT_NEAR(sizing.width, c.placed_width, 1e-2f);
        EXPECT_NEAR(sizing.height, c.placed_height, 1e-2f);
    }
}

TEST(FileImport, PlacementStoresTheScaleOfTheSizingRule) {
    support::ImportJobFixture f;
    auto request = f.file_request(f.write_png("wide.png", 40, 10));
    request.placement.target_canvas_area = 100.0f;  // sqrt(100 / 400) = 0.5
    const auto item = loaded_of(jobs::import::import_path(f.library(), request, nullptr));
    EXPECT_FLOAT_EQ(item.record.item.scale, 0.5f);
    // The comparison is made inside SQL, which yields 1 for true. Equality is fine for this value
    // because 0.5 has an exact binary form.
    EXPECT_EQ(f.test_library().scalar(
                  util::format("SELECT scale = 0.5 FROM board_items WHERE id = {}", item.record.item.id)),
              1);
}

TEST(FileImport, OnlyAThreeLetterSvgExtensionTakesTheSvgBranch) {
    // The choice is made from the name alone, so none of these files has to exist. The path
    // "/tmp/svg" has that word as its file name and no extension, and ".svgz" is a different
    // extension, so neither counts.
    const std::pair<const char*, bool> cases[] = {
        {"/tmp/a.svg", true}, {"/tmp/a.SVG", true},  {"/tmp/a.Svg", true},
        {"/tmp/a.svgz", false}, {"/tmp/svg", false}, {"/tmp/a.png", false},
    };
    for (const auto& [path, svg] : cases) EXPECT_EQ(jobs::import::import_path_is_svg(path), svg) << path;
}

TEST(FileImport, SvgDocumentSizes) {
    struct Case {
        std::string attributes;
        std::uint32_t width, height;
    };
    // The sizes become whole pixels: 10.5 becomes 11 and 3.49 becomes 3. A side of 0.4 would round
    // to 0, which would leave a drawing without area, so it is raised to 1.
    const Case cases[] = {
        {R"(width="0.4" height="0.4")", 1, 1},    // rounds to 0, held at 1
        {R"(width="10.5" height="3.49")", 11, 3},  // halves away from zero
        {R"(viewBox="0 0 40 20")", 40, 20},        // no width and height: the viewBox
        {R"(width="1in" height="0.5in")", 96, 48},  // 96 DPI
        {"", 100, 100},                              // nothing stated
    };
    for (const auto& c : cases) {
        const std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" " + c.attributes + "/>";
        // The parser takes bytes, so the sizes can be checked without writing a file or importing
        // anything.
        const auto document = jobs::import::parse_svg_document(std::vector<std::uint8_t>(text.begin(), text.end()));
        ASSERT_TRUE(document) << c.attributes << ": " << document.error();
        EXPECT_EQ(document->width, c.width) << c.attributes;
        EXPECT_EQ(document->height, c.height) << c.attributes;
    }
}

TEST(FileImport, SvgReadAndParseFailuresSayWhich) {
    support::ImportJobFixture f;
    const auto broken = jobs::import::read_svg_document(f.write_text("broken.svg", "<svg><g></svg"));
    ASSERT_FALSE(broken);
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    // The rest of the message is the parser's own wording and is left open.
    EXPECT_EQ(broken.error().rfind("failed to parse SVG: ", 0), 0u) << broken.error();
    const auto missing = jobs::import::read_svg_document(f.sources() / "missing.svg");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "failed to open SVG: No such file or directory");
}

TEST(FileImport, AnSvgThatExpandsPastTheBoundIsRefused) {
    support::ImportJobFixture f;
    // Six levels of ten `use` references: over a million elements from under 2 KB.
    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect id="l0" width="1"/>)";
    // Each level refers ten times to the one below, so level n stands for 10^n rectangles. Level 5
    // already reaches 100,000 and level 6 a million. The bound must therefore count expanded
    // elements, since the text itself has few.
    for (int level = 1; level <= 6; ++level) {
        svg += "<g id=\"l" + std::to_string(level) + "\">";
        for (int i = 0; i < 10; ++i) svg += "<use href=\"#l" + std::to_string(level - 1) + "\"/>";
        svg += "</g>";
    }
    svg += "</svg>";
    const auto refused = jobs::import::read_svg_document(f.write_text("bomb.svg", svg));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "failed to parse SVG: SVG is too complex: more than 100000 elements once its references are expanded");
}

TEST(FileImport, SvgKeyIsStablePerStoredPath) {
    // The key depends on the path's text, so the file need not exist. The second path differs in a
    // single digit, the kind of difference two stored copies of the same name could have.
    const auto key = jobs::import::stable_svg_uri_key("/lib/originals/1-0-a.svg");
    EXPECT_EQ(jobs::import::stable_svg_uri_key("/lib/originals/1-0-a.svg"), key);
    EXPECT_NE(jobs::import::stable_svg_uri_key("/lib/originals/1-1-a.svg"), key);
    EXPECT_EQ(jobs::import::svg_uri("/lib/originals/1-0-a.svg"), util::format("bytes://asset-svg-{}.svg", key));
}

TEST(FileImport, DecodeFailureIsLabelledWithThePathAndStoresNothing) {
    support::ImportJobFixture f;
    // The extension says PNG but the bytes do not, so the failure comes from decoding and not from
    // the choice of branch.
    const fs::path path = f.write_text("x.png", "not an image at all");
    const auto result = jobs::import::import_path(f.library(), f.file_request(path), nullptr);
    const auto& failed = failed_of(result);
    EXPECT_EQ(failed.label, path.string());
    EXPECT_EQ(failed.message.rfind(path.string() + ": ", 0), 0u) << failed.message;
    EXPECT_EQ(failed.board_id, f.board_id());
    EXPECT_EQ(failed.request_id, std::optional<std::uint64_t>(7));
    // The job failed before a placement was made, so there is no item id to report.
    EXPECT_FALSE(failed.item_id);
    EXPECT_EQ(f.test_library().scalar("SELECT count(*) FROM assets"), 0);
    EXPECT_EQ(file_count(f.library().originals_dir), 0u);
}

// A drawing the helper cannot rasterise is refused with the rasteriser's message before anything is stored: here
// the helper is missing, not executable, crashes, or floods its error stream with a message of its own form.
TEST(FileImport, AnSvgThatCannotBeRasterisedIsRefusedBeforeAnythingIsStored) {
    support::ImportJobFixture f;
    const auto svg = f.write_text("drawing.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="12" height="8"/>)");
    const std::string missing = "failed to run moodquilt-rasterize-svg: No such file or directory";
    struct Case {
        const char* what;
        // An empty optional means that no helper file is written at all, which differs from a file
        // that is there but cannot be run.
        std::optional<std::string> helper;
        bool executable;
        std::string reason;
    };
    // A helper without the execute bit is reported as if it were absent. The shell script that
    // kills itself ends by signal 11, SIGSEGV on Linux. The flooding one starts its output with
    // the prefix of a real message and then writes 3,000,000 bytes, so its text is dropped and the
    // exit status is reported.
    const Case cases[] = {
        {"missing", std::nullopt, true, missing},
        {"not executable", "#!/bin/sh\nexit 0\n", false, missing},
        {"crashing", "#!/bin/sh\nkill -SEGV $$\n", true, "moodquilt-rasterize-svg ended by signal 11"},
        {"flooding", "#!/bin/sh\nprintf 'cannot rasterize SVG: ' >&2\nhead -c 3000000 /dev/zero | tr '\\0' x >&2\nexit 1\n",
         true, "moodquilt-rasterize-svg ended with status 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets an empty folder of its own, so a helper from the previous case cannot be
        // found. Locals are destroyed in reverse order, so the folder override below ends before
        // the directory goes.
        const support::TempDir tools;
        if (c.helper) support::write_file(tools / platform::svg_raster::kRasterTool, *c.helper, c.executable);
        const platform::tool_runner::ScopedToolFolders folders({tools.path()});
        const auto result = jobs::import::import_path(f.library(), f.file_request(svg), nullptr);
        const auto& failed = failed_of(result);
        EXPECT_EQ(failed.label, svg.string());
        EXPECT_EQ(failed.message, "cannot rasterize SVG: " + c.reason);
    }
    EXPECT_EQ(f.test_library().scalar("SELECT count(*) FROM assets"), 0);
    EXPECT_EQ(file_count(f.library().originals_dir), 0u);
}

// The copy is made before the rows that name it: when the database refuses them, the copy goes too, whichever
// branch made it, and the message names the stored file.
TEST(FileImport, ARefusedPlacementRowTakesTheStoredCopyAwayInEitherBranch) {
    support::ImportJobFixture f;
    // The failure is placed at the insert into board_items, by which time the file has already
    // been copied. That is the point at which a forgotten clean-up would leave an orphan.
    f.test_library().inject_failure("injected_failure", "BEFORE INSERT ON board_items");
    const fs::path sources[] = {
        f.write_png("photo.png", 40, 30),
        f.write_text("drawing.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="12" height="8"/>)"),
    };
    for (const fs::path& path : sources) {
        SCOPED_TRACE(path);
        const auto result = jobs::import::import_path(f.library(), f.file_request(path), nullptr);
        const auto& failed = failed_of(result);
        // The label is the path the user chose, while the message below names the stored copy.
        EXPECT_EQ(failed.label, path.string());
        // The stored file's name is generated, so only its folder is compared. The slash makes
        // sure that a name inside the folder follows.
        const std::string prefix = f.library().originals_dir.string() + "/";
        EXPECT_EQ(failed.message.rfind(prefix, 0), 0u) << failed.message;
        EXPECT_TRUE(failed.message.ends_with(": failed to insert board item: injected")) << failed.message;
        EXPECT_EQ(file_count(f.library().originals_dir), 0u);
    }
    // The refusal hit the placement row, yet no asset row remains either: the two are kept or
    // dropped together.
    EXPECT_EQ(f.test_library().scalar("SELECT count(*) FROM assets"), 0);
}

// A file above the decode limit is refused from its size alone; sparse files make that cheap to show.
TEST(FileImport, OversizeFileFailsBeforeAnythingIsReadOrStored) {
    support::ImportJobFixture f;
    for (const char* name : {"huge.png", "huge.svg"}) {
        const fs::path path = f.sources() / name;
        { std::ofstream(path, std::ios::binary).put('x'); }
        // This is 512 MiB plus one byte, the smallest size over the limit. Growing the file this
        // way normally allocates no disk space for the added part.
        fs::resize_file(path, 536870913);
        const auto result = jobs::import::import_path(f.library(), f.file_request(path), nullptr);
        EXPECT_EQ(failed_of(result).message,
                  path.string() + ": image file is too large (536870913 bytes > 536870912 byte limit)");
        // The file is removed before the next round, so the two sources do not exist side by side.
        fs::remove(path);
    }
    EXPECT_EQ(f.test_library().scalar("SELECT count(*) FROM assets"), 0);
    EXPECT_EQ(file_count(f.library().originals_dir), 0u);
}

TEST(FileImport, UnwritableCacheFolderStillImports) {
    support::ImportJobFixture f;
    // The tests run as root, for whom permission bits stop nothing: /proc can be listed (the import clears stale
    // tiers of the new asset id first) but nobody can create a file in it.
    storage::db::Library library = f.library();
    // Only this local copy of the library is redirected. The fixture keeps its real folder, which
    // the last check finds empty.
    library.thumbs_dir = "/proc";
    const auto result = jobs::import::import_path(library, f.file_request(f.write_png("a.png", 20, 20)), nullptr);
    // The pixels come from the decode and not from the tier file, so a tier that cannot be written
    // costs a later load some time but does not fail the import.
    EXPECT_TRUE(loaded_of(result).pixels);
    EXPECT_EQ(f.test_library().scalar("SELECT count(*) FROM board_items"), 1);
    EXPECT_EQ(file_count(f.library().thumbs_dir), 0u);
}

TEST(FileImport, ADeletedThumbsFolderDoesNotStopImports) {
    support::ImportJobFixture f;
    fs::remove_all(f.library().thumbs_dir);
    // The first import meets the missing folder and must bring it back. The second shows that
    // imports then go on as usual.
    for (const char* name : {"first.png", "second.png"}) {
        SCOPED_TRACE(name);
        const LoadedCanvasItem item = f.import_file(f.write_png(name, 20, 20));
        EXPECT_TRUE(fs::is_regular_file(working_tier(f.library(), item.record.asset.id))) << "the folder comes back";
    }
}

// Paths from outside that are not regular files are refused before they are opened: a FIFO would block the job
// (and the program's exit, which joins it) until a writer came, and /dev/zero would be read until memory ran out.
TEST(FileImport, WhatIsNotARegularFileIsRefusedUnopened) {
    support::ImportJobFixture f;
    const fs::path fifo = f.sources() / "pipe.png";
    // Without the FIFO the first case would be testing a missing file, so the test stops here if
    // it cannot be made.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = f.sources() / "x.png";
    fs::create_directory(folder);
    const fs::path dangling = f.sources() / "gone.png";
    // The link's target is not created, so following the link finds nothing. This counts as not
    // being a regular file and does not get an error about opening.
    fs::create_symlink(f.sources() / "missing.png", dangling);
    const fs::path device_link = f.sources() / "zero.png";
    // The link has an ordinary image name, so the check has to look at what the link leads to. The
    // link itself and its extension give no hint of a device.
    fs::create_symlink("/dev/zero", device_link);
    // The elements of a braced list must agree in type for the loop to deduce it, hence the
    // explicit fs::path around the device's name.
    for (const fs::path& path : {fifo, fs::path("/dev/zero"), device_link, folder, dangling}) {
        SCOPED_TRACE(path);
        const auto result = jobs::import::import_path(f.library(), f.file_request(path), nullptr);
        EXPECT_EQ(failed_of(result).message, path.string() + ": not a regular file");
    }
    EXPECT_EQ(f.test_library().scalar("SELECT count(*) FROM assets"), 0);
    EXPECT_EQ(file_count(f.library().originals_dir), 0u);
}

TEST(FileImport, MissingBoardFailsWithThePlacementMessage) {
    support::ImportJobFixture f;
    auto request = f.file_request(f.write_png("a.png", 20, 20));
    request.placement.board_id = 999;
    const auto result = jobs::import::import_path(f.library(), request, nullptr);
    // The image itself is fine, so the message is about the board and does not start with the
    // file's path as decoding errors do.
    EXPECT_EQ(failed_of(result).message, "cannot load missing or archived board 999");
}

TEST(ImportGuard, ExceptionsBecomeMessages) {
    struct Case {
        // Lambdas without captures convert to plain function pointers, which lets the table hold a
        // different throwing body in each row.
        void (*body)();
        std::string message;
    };
    // An int is not derived from std::exception and has no text to offer, so it gets a fixed
    // message. Running out of memory has a fixed message too, in place of the library's what()
    // text.
    const Case cases[] = {
        {[] { throw std::bad_alloc(); }, "out of memory"},
        {[] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
        {[] { throw 42; }, "unknown error"},
    };
    for (const auto& c : cases) {
        // The body and the failure handler both yield a std::string, so either can supply the
        // result. The word "returned" would appear if a case failed to throw.
        const auto message = jobs::import::guard_job(
            [&]() -> std::string {
                c.body();
                return "returned";
            },
            [](std::string text) { return text; });
        EXPECT_EQ(message, c.message);
    }
    // Without an exception the body's value passes through and the handler's 2 is not used. It
    // also shows that the guard works for results other than strings.
    EXPECT_EQ(jobs::import::guard_job([] { return 1; }, [](const std::string&) { return 2; }), 1);
}

}  // namespace
