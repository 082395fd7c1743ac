// The frame's hover and drop steps over plain data: sources without repeats, the layout snapshot, the visible
// world rectangle, hover previews and their size cache, and dropped files turned into reservations,
// placeholders and File requests on a real worker.
#include "import_intake/import_intake_drop.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/fake_import_worker.hpp"
#include "support/image_fixtures.hpp"
#include "support/recording_job_runner.hpp"
#include "support/test_library.hpp"

namespace {

using canvas::geometry::CenterSize;
using canvas::geometry::Point;
using canvas::geometry::Rect;
using data::board_item::BoardLayoutItem;
using import_intake::DraggedEntry;
using import_intake::ExternalImportSource;
using jobs::image_formats::ImageDimensions;

// An entry with a path, named after the last part of that path, as for a dragged file.
DraggedEntry file(const std::filesystem::path& path) { return {path, path.filename().string()}; }
// An entry without a path, which carries only its text.
DraggedEntry text(std::string name) { return {std::nullopt, std::move(name)}; }

// Image files with the sizes their headers declare, and one that is no image.
struct DragFiles {
    // Has to stay the first member: members are initialised in declaration order and the paths
    // below write their files into this folder.
    fixtures::TempFolder folder;
    std::filesystem::path wide = folder.write("wide.png", fixtures::png_with_declared_size(600, 300));
    std::filesystem::path small = folder.write("small.png", fixtures::png_with_declared_size(100, 100));
    std::filesystem::path notes = folder.write("notes.txt", fixtures::to_bytes("not an image"));
};

// The real header reader, counting its calls.
struct CountingReader {
    std::map<std::filesystem::path, int> calls;
    import_intake::DimensionReader reader() {
        // The returned function keeps a pointer to this object, so the CountingReader must outlive
        // every use of it.
        return [this](const std::filesystem::path& path) {
            ++calls[path];
            return jobs::image_formats::image_dimensions(path);
        };
    }
};

TEST(ImportIntakeDrop, SourcesAreCollectedOnceEachInFirstSeenOrder) {
    // Three entries lead to the same URL: the one with a path, the padded text, and the upper-case
    // native one below. They match only after trimming and lower-casing the host, and the first to
    // appear fixes the position.
    const std::vector<DraggedEntry> dropped{
        file("/tmp/a.png"),
        file("https://Example.com/x.jpg"),  // a "file" whose path is a URL
        file("/tmp/a.png"),
        text("  https://example.com/x.jpg "),
        text("just some words"),
        text("http://example.com/y.png"),
    };
    // The native list is read after the dropped entries, so z.gif comes last; text that is no URL
    // drops out.
    const std::vector<std::string> native{"HTTPS://EXAMPLE.COM/x.jpg", "https://example.com/z.gif", "not a url"};

    const std::vector<ExternalImportSource> expected{
        ExternalImportSource::path("/tmp/a.png"),
        ExternalImportSource::url("https://example.com/x.jpg"),
        ExternalImportSource::url("http://example.com/y.png"),
        ExternalImportSource::url("https://example.com/z.gif"),
    };
    EXPECT_EQ(import_intake::collect_dropped_sources(dropped, native), expected);

    // Hovering reports no texts: entries without a path are not sources.
    const std::vector<ExternalImportSource> hovered_expected{
        ExternalImportSource::path("/tmp/a.png"),
        ExternalImportSource::url("https://example.com/x.jpg"),
        ExternalImportSource::url("https://example.com/z.gif"),
    };
    // x.jpg is still found, through the entry that has it as a path, but y.png came only as text
    // and is missing.
    EXPECT_EQ(import_intake::collect_hovered_sources(dropped, native), hovered_expected);
}

TEST(ImportIntakeDrop, TheLayoutSnapshotEndsWithThePlaceholdersNumberedFromMinusOne) {
    support::TestLibrary library;
    const auto asset = library.add_asset(400, 300);
    // The scale of 0.5 turns the 400 × 300 asset into the 200 × 150 item expected below.
    const auto item = library.add_item(1, asset, 0, 10.0f, 20.0f, 0.5f);
    canvas::CanvasState canvas;
    canvas.add_import_placeholder(7, "a.png", 500.0f, 0.0f, 30.0f, 40.0f);
    canvas.add_import_placeholder(9, "b.png", 600.0f, 0.0f, 50.0f, 60.0f);

    const auto layout = import_intake::import_layout_snapshot(&library.library(), canvas);
    ASSERT_TRUE(layout) << layout.error();
    // The negative ids follow the order of the placeholders, not their request ids 7 and 9, and
    // cannot meet the id of a stored item.
    const std::vector<BoardLayoutItem> expected{
        {item, 10.0f, 20.0f, 200.0f, 150.0f},
        {-1, 500.0f, 0.0f, 30.0f, 40.0f},
        {-2, 600.0f, 0.0f, 50.0f, 60.0f},
    };
    EXPECT_EQ(*layout, expected);

    // Having no library is not an error: the snapshot then consists of the placeholders alone.
    const auto without_library = import_intake::import_layout_snapshot(nullptr, canvas);
    ASSERT_TRUE(without_library);
    EXPECT_EQ(without_library->size(), 2u);

    // A library that is there but cannot be read must give an error. Returning the placeholders
    // alone would make occupied places look free.
    library.remove_root();
    EXPECT_FALSE(import_intake::import_layout_snapshot(&library.library(), canvas));
}

TEST(ImportIntakeDrop, TheVisibleWorldRectangleLeavesOutTheOpenSidebar) {
    canvas::CanvasState canvas;
    canvas.pan = {40.0f, -20.0f};
    canvas.zoom = 2.0f;
    const Rect window{{0.0f, 0.0f}, {960.0f, 640.0f}};
    // (p − window centre − pan) / zoom for the two corners.
    EXPECT_EQ(import_intake::visible_world_rect(canvas, window, false),
              (Rect{{(0.0f - 480.0f - 40.0f) / 2.0f, (0.0f - 320.0f + 20.0f) / 2.0f},
                    {(960.0f - 480.0f - 40.0f) / 2.0f, (640.0f - 320.0f + 20.0f) / 2.0f}}));
    // The open sidebar moves only the left edge, to 268, which gives (268 - 520) / 2 = -126; the
    // centre stays that of the whole window, 480, as pan is measured from there.
    EXPECT_EQ(import_intake::visible_world_rect(canvas, window, true).min.x, (268.0f - 480.0f - 40.0f) / 2.0f);
}

TEST(ImportIntakeDrop, HoverPreviewsAreSizedPlacedApartAndReadEachFileOnce) {
    DragFiles files;
    CountingReader reader;
    canvas::CanvasState canvas;
    import_intake::HoverDimensions dimensions;
    const data::session::WorkspaceSettings settings;
    const std::vector<ExternalImportSource> sources{
        ExternalImportSource::path(files.wide), ExternalImportSource::path(files.notes),
        ExternalImportSource::url("https://example.com/a.png")};

    // The second pass stands for the next frame with the same files under the pointer; it has to
    // be served from the cache, so the counts below stay at 1.
    for (int frame = 0; frame < 2; ++frame) {
        import_intake::show_hover_previews(canvas, dimensions, sources, nullptr, {0.0f, 0.0f}, settings,
                                           reader.reader());
    }
    EXPECT_EQ(reader.calls[files.wide], 1);
    EXPECT_EQ(reader.calls[files.notes], 1);
    EXPECT_EQ(dimensions.at(files.wide), (ImageDimensions{600, 300}));
    // The failed read is stored as an entry without a size. Were it left out, the file would be
    // opened again on every frame of the hover.
    EXPECT_EQ(dimensions.at(files.notes), std::nullopt);

    const auto& previews = canvas.interaction.hover_preview_placeholders;
    ASSERT_EQ(previews.size(), 3u);
    EXPECT_EQ(previews[0].center, (Point{0.0f, 0.0f}));  // the first lands on the pointer
    // 600 × 300 is 180000, so both sides are scaled by the square root of 90000 / 180000, about
    // 0.7071: 600 becomes 424.26 and 300 becomes 212.13.
    EXPECT_NEAR(previews[0].size.x, 424.26f, 1e-2f);      // 600 × 300 scaled to an area of 90000
    EXPECT_NEAR(previews[0].size.y, 212.13f, 1e-2f);
    // No readable size, and a URL: the nominal 360 × 240, already under the target area.
    EXPECT_EQ(previews[1].size, (Point{360.0f, 240.0f}));
    EXPECT_EQ(previews[2].size, (Point{360.0f, 240.0f}));
    // The three share one pointer position, so the later ones have to be moved off the places
    // already taken.
    EXPECT_NE(previews[1].center, previews[0].center);
    EXPECT_NE(previews[2].center, previews[1].center);

    // A path no longer hovered leaves the cache; nothing hovered clears previews and cache.
    const std::vector<ExternalImportSource> one{ExternalImportSource::path(files.notes)};
    import_intake::show_hover_previews(canvas, dimensions, one, nullptr, {0.0f, 0.0f}, settings, reader.reader());
    EXPECT_FALSE(dimensions.contains(files.wide));
    EXPECT_EQ(canvas.interaction.hover_preview_placeholders.size(), 1u);
    // An empty source list is how the end of a hover arrives, so this call has to clean up and not
    // return early.
    import_intake::show_hover_previews(canvas, dimensions, {}, nullptr, {0.0f, 0.0f}, settings, reader.reader());
    EXPECT_TRUE(dimensions.empty());
    EXPECT_TRUE(canvas.interaction.hover_preview_placeholders.empty());
}

TEST(ImportIntakeDrop, AnUnreadableLayoutLeavesTheHoverPreviewsAsTheyWere) {
    DragFiles files;
    support::TestLibrary library;
    canvas::CanvasState canvas;
    import_intake::HoverDimensions dimensions;
    const std::vector<ExternalImportSource> sources{ExternalImportSource::path(files.small)};
    import_intake::show_hover_previews(canvas, dimensions, sources, &library.library(), {5.0f, 5.0f}, {});
    ASSERT_EQ(canvas.interaction.hover_preview_placeholders.size(), 1u);

    library.remove_root();
    // The pointer has moved to (900, 900), but the layout is read before the previews are
    // replaced, so the failure leaves the old preview at (5, 5).
    import_intake::show_hover_previews(canvas, dimensions, sources, &library.library(), {900.0f, 900.0f}, {});
    ASSERT_EQ(canvas.interaction.hover_preview_placeholders.size(), 1u);
    EXPECT_EQ(canvas.interaction.hover_preview_placeholders[0].center, (Point{5.0f, 5.0f}));
}

// Gives each drop test its own files, library, canvas and intake. The intake keeps the pending
// placeholders of each board, while the canvas holds those of the board on show, so the tests
// compare the two.
class ImportIntakeDropFiles : public ::testing::Test {
protected:
    // The context refers to the library and the worker without owning them, so the worker passed
    // in must outlive it. Settings are part of the context too, and board 1 is the active board
    // unless a test changes it.
    import_intake::DropContext context(jobs::import::ImportRequestSink& worker, bool traced = false) {
        return {.library = &library.library(),
                .worker = worker,
                .active_board_id = 1,
                .settings = settings,
                .max_texture_side = 8192,
                .drop_point = {100.0f, 50.0f},
                .visible_world = {{-480.0f, -320.0f}, {480.0f, 320.0f}},
                .traced = traced};
    }

    DragFiles files;
    support::TestLibrary library;
    // The gap and the two size limits, 1500 here and 8192 in the context, all differ, so a value
    // that ends up in the wrong field of a request shows.
    data::session::WorkspaceSettings settings{.import_gap = 10.0f, .canvas_image_max_side = 1500};
    canvas::CanvasState canvas;
    import_intake::ImportIntake intake;
};

TEST_F(ImportIntakeDropFiles, ThreeDroppedFilesGetThreeReservationsPlaceholdersAndRequestsInOrder) {
    support::RecordingJobRunner runner;
    const auto worker = runner.make_worker();
    const std::vector<ExternalImportSource> sources{ExternalImportSource::path(files.wide),
                                                    ExternalImportSource::path(files.notes),
                                                    ExternalImportSource::path(files.small)};

    const auto status = import_intake::import_dropped_sources(intake, canvas, sources, context(*worker, true));
    // Each queued source replaces the status, so a drop without failures ends with the text of its
    // last file.
    EXPECT_EQ(status, "Queued import: " + files.small.string());

    // The file without a readable size is imported without a reserved place.
    const auto& placeholders = canvas.interaction.import_placeholders;
    ASSERT_EQ(placeholders.size(), 2u);
    EXPECT_EQ(placeholders[0].label, "wide.png");
    EXPECT_EQ(placeholders[0].request_id, 1u);
    EXPECT_EQ(placeholders[0].center, (Point{100.0f, 50.0f}));
    EXPECT_EQ(placeholders[1].label, "small.png");
    // Ids are given to every queued source, with or without a placeholder: notes.txt took 2, so
    // small.png has 3.
    EXPECT_EQ(placeholders[1].request_id, 3u);
    EXPECT_NE(placeholders[1].center, placeholders[0].center);
    // The intake's copy must equal the canvas's, since it is what brings the placeholders back
    // after a board switch.
    const auto stored = intake.placeholders_for_board(1);
    EXPECT_EQ(std::vector(stored.begin(), stored.end()), placeholders);

    // The real worker handles requests on its own schedule, so the results have to be awaited
    // before they are inspected.
    const auto requests = runner.wait_for_results(3);
    ASSERT_EQ(requests.size(), 3u);
    const std::vector<std::filesystem::path> paths{files.wide, files.notes, files.small};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto* request = std::get_if<jobs::import::FileImportRequest>(&requests[i]);
        ASSERT_TRUE(request) << i;
        EXPECT_EQ(request->path, paths[i]);
        const auto& placement = request->placement;
        EXPECT_EQ(placement.board_id, 1);
        EXPECT_EQ(placement.request_id, i + 1);
        // The drop point goes with every request, even where an anchor is set; the anchor checked
        // below is the reserved place of that one file.
        EXPECT_EQ(placement.preferred_center, (Point{100.0f, 50.0f}));
        EXPECT_EQ(placement.viewport, (Rect{{-480.0f, -320.0f}, {480.0f, 320.0f}}));
        EXPECT_EQ(placement.max_texture_side, 8192u);
        EXPECT_EQ(placement.canvas_image_max_side, 1500u);
        EXPECT_EQ(placement.gap, 10.0f);
        EXPECT_EQ(placement.target_canvas_area, 90000.0f);
        EXPECT_TRUE(placement.auto_image_scaling);
        EXPECT_TRUE(placement.trace.started_at);
    }
    const auto& first = std::get<jobs::import::FileImportRequest>(requests[0]).placement;
    const auto& second = std::get<jobs::import::FileImportRequest>(requests[1]).placement;
    const auto& third = std::get<jobs::import::FileImportRequest>(requests[2]).placement;
    EXPECT_EQ(first.anchor, placeholders[0].center);
    // Without a size no place could be reserved, so the request has no anchor and is left with the
    // preferred centre alone.
    EXPECT_EQ(second.anchor, std::nullopt);
    EXPECT_EQ(third.anchor, placeholders[1].center);
}

TEST_F(ImportIntakeDropFiles, UntracedDropsCarryNoStartInstantAndUrlsQueueAtTheNominalSize) {
    support::FakeImportWorker worker;
    const std::vector<ExternalImportSource> sources{ExternalImportSource::path(files.small),
                                                    ExternalImportSource::url("https://example.com/a.png")};
    EXPECT_EQ(import_intake::import_dropped_sources(intake, canvas, sources, context(worker)),
              "Queued URL import: https://example.com/a.png");
    ASSERT_EQ(worker.requests.size(), 2u);
    // The context was made with its default of no tracing, so there is no start instant to measure
    // from.
    EXPECT_FALSE(std::get<jobs::import::FileImportRequest>(worker.requests[0]).placement.trace.started_at);
    const auto& url = std::get<jobs::import::UrlImportRequest>(worker.requests[1]);
    EXPECT_EQ(url.url, "https://example.com/a.png");
    EXPECT_EQ(url.placement.request_id, 2u);
    ASSERT_EQ(canvas.interaction.import_placeholders.size(), 2u);
    // The size of a remote image is not known at this point, so its place is reserved at the
    // nominal 360 × 240.
    EXPECT_EQ(canvas.interaction.import_placeholders[1].size, (Point{360.0f, 240.0f}));
    EXPECT_NE(canvas.interaction.import_placeholders[1].center, canvas.interaction.import_placeholders[0].center)
        << "the URL is reserved beside the file";

    // Text that is no http or https URL is left alone: nothing reserved or queued.
    const std::vector<ExternalImportSource> not_url{ExternalImportSource::url("ftp://example.com/b.png")};
    // No status means that there is nothing to report, which differs from a refusal with a
    // message.
    EXPECT_EQ(import_intake::import_dropped_sources(intake, canvas, not_url, context(worker)), std::nullopt);
    EXPECT_EQ(worker.requests.size(), 2u);
    // Ids 1 and 2 went to the file and the URL; the ignored source must not use one up.
    EXPECT_EQ(intake.next_request_id(), 3u);
}

TEST_F(ImportIntakeDropFiles, ARefusedRequestTakesBackOnlyItsOwnReservation) {
    support::FakeImportWorker worker;
    const std::vector<ExternalImportSource> first{ExternalImportSource::path(files.wide)};
    ASSERT_TRUE(import_intake::import_dropped_sources(intake, canvas, first, context(worker)));

    // From here on the fake worker refuses what it is given, while the request it accepted earlier
    // stays pending.
    worker.shutting_down = true;
    const std::vector<ExternalImportSource> second{ExternalImportSource::path(files.small)};
    EXPECT_EQ(import_intake::import_dropped_sources(intake, canvas, second, context(worker)),
              "import worker is shutting down");
    // Canvas and intake must both drop the refused file and both keep wide.png; a placeholder left
    // in either would have no import to end it.
    ASSERT_EQ(canvas.interaction.import_placeholders.size(), 1u);
    EXPECT_EQ(canvas.interaction.import_placeholders[0].label, "wide.png");
    ASSERT_EQ(intake.placeholders_for_board(1).size(), 1u);
    EXPECT_EQ(intake.placeholders_for_board(1)[0].label, "wide.png");
}

// Nothing but a regular file is opened on the window thread: opening a FIFO there would freeze the window.
TEST_F(ImportIntakeDropFiles, WhatIsNotARegularFileIsRefusedBeforeItsHeaderIsRead) {
    support::FakeImportWorker worker;
    const auto fifo = files.folder.path() / "pipe.png";
    // A FIFO opened for reading blocks until something opens it for writing, and here nothing
    // does.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto folder = files.folder.path() / "x.png";
    std::filesystem::create_directory(folder);
    const auto dangling = files.folder.path() / "gone.png";
    // The link itself exists but its target does not, so the check has to follow the link to see
    // that there is no file.
    std::filesystem::create_symlink(files.folder.path() / "missing.png", dangling);
    // The list needs a single element type, hence the explicit path around "/dev/zero", a
    // character device that can be read without end.
    for (const std::filesystem::path& path : {fifo, std::filesystem::path("/dev/zero"), folder, dangling}) {
        SCOPED_TRACE(path);
        const std::vector<ExternalImportSource> sources{ExternalImportSource::path(path)};
        // Each of these is dropped alone, so the message stands without a count.
        EXPECT_EQ(import_intake::import_dropped_sources(intake, canvas, sources, context(worker)),
                  path.string() + ": not a regular file");
    }
    EXPECT_TRUE(worker.requests.empty());
    EXPECT_TRUE(canvas.interaction.import_placeholders.empty());

    // The files beside them in one drop still arrive; the refusal stays in view.
    const std::vector<ExternalImportSource> mixed{ExternalImportSource::path(fifo),
                                                  ExternalImportSource::path(files.small)};
    // The refused file comes first and small.png is queued after it, yet the status is not
    // replaced by "Queued import".
    EXPECT_EQ(import_intake::import_dropped_sources(intake, canvas, mixed, context(worker)),
              "1 of 2 files did not import: " + fifo.string() + ": not a regular file");
    EXPECT_EQ(worker.requests.size(), 1u);
}

// The imports of one drop end in any order: until the first failure each shows its own text; from then on every
// failure shows the drop's count with its first failure, and every success leaves that standing. A file dropped
// alone, and a drop whose imports have all ended, report as before.
TEST_F(ImportIntakeDropFiles, TheFailuresOfADropOfSeveralFilesOutlastItsSuccesses) {
    support::FakeImportWorker worker;
    const std::vector<ExternalImportSource> drop{ExternalImportSource::path(files.wide),
                                                 ExternalImportSource::path(files.small),
                                                 ExternalImportSource::path(files.notes),
                                                 ExternalImportSource::path(files.folder.path())};
    const std::string refused = files.folder.path().string() + ": not a regular file";
    // The directory is refused at once, during the drop itself, and already counts as the first of
    // its failures.
    EXPECT_EQ(import_intake::import_dropped_sources(intake, canvas, drop, context(worker)),
              "1 of 4 files did not import: " + refused);
    ASSERT_EQ(worker.requests.size(), 3u);  // request ids 1 to 3

    struct End {
        std::uint64_t request_id;
        bool failed;
        std::string own;
        // What the intake answers when the import ends: a text to show, or nothing, which leaves
        // the present status standing.
        std::optional<std::string> status;
    };
    // One failure is known before any import ends, so the success of 2 is silent. The failure of 3
    // raises the count to 2 of 4 but still quotes the directory, the first failure. The end of 1
    // closes the drop.
    const End ends[] = {
        {2, false, "Imported image", std::nullopt},
        {3, true, "notes.png: bad", "2 of 4 files did not import: " + refused},
        {1, false, "Imported image", std::nullopt},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.request_id);
        EXPECT_EQ(intake.import_ended(end.request_id, end.failed, end.own), end.status);
    }
    // With the drop closed its count is forgotten, so the same id now gets its own text back
    // unchanged.
    EXPECT_EQ(intake.import_ended(3, true, "notes.png: bad"), "notes.png: bad") << "the drop is over";

    const std::vector<ExternalImportSource> two{ExternalImportSource::path(files.wide),
                                                ExternalImportSource::path(files.small)};
    ASSERT_TRUE(import_intake::import_dropped_sources(intake, canvas, two, context(worker)));  // ids 4 and 5
    EXPECT_EQ(intake.import_ended(4, false, "Imported image"), "Imported image");
    // The success of 4 was reported since nothing had failed by then. It still belongs to the
    // drop, so the failure of 5 is counted against 2 files.
    EXPECT_EQ(intake.import_ended(5, true, "small.png: bad"), "1 of 2 files did not import: small.png: bad");

    const std::vector<ExternalImportSource> one{ExternalImportSource::path(files.notes)};
    ASSERT_TRUE(import_intake::import_dropped_sources(intake, canvas, one, context(worker)));  // id 6
    // A single file has no siblings to be counted with, so its failure is shown as it is.
    EXPECT_EQ(intake.import_ended(6, true, "notes.png: bad"), "notes.png: bad");
}

// A large drop is taken a slice a frame. With no time to spare each frame takes one source, so the placeholders
// appear one a frame, in order, each drop at its own point; a later drop waits behind the earlier one.
TEST_F(ImportIntakeDropFiles, ADropBacklogTakesASliceAFrameInOrderEachDropAtItsOwnPoint) {
    support::FakeImportWorker worker;
    import_intake::DropBacklog backlog;
    backlog.add({ExternalImportSource::path(files.wide), ExternalImportSource::path(files.notes),
                 ExternalImportSource::path(files.small)},
                {100.0f, 50.0f}, {{-480.0f, -320.0f}, {480.0f, 320.0f}}, 1);
    backlog.add({ExternalImportSource::path(files.small)}, {5000.0f, 0.0f}, {{4000.0f, -320.0f}, {6000.0f, 320.0f}}, 1);
    // The context of the frame that takes the slice; the drop point and view are each drop's own.
    auto frame_context = context(worker);
    // A point far from both drops: if the frame's own point were used instead of the stored one,
    // the centres checked below would be wrong.
    frame_context.drop_point = {-9999.0f, -9999.0f};

    // Each row holds the status of one frame and the number of placeholders after it. The fourth
    // source belongs to the second drop and is reached only when the first is used up.
    const std::vector<std::pair<std::string, std::size_t>> frames{
        {"Queued import: " + files.wide.string(), 1},
        {"Queued import: " + files.notes.string(), 1},  // no readable size: no placeholder
        {"Queued import: " + files.small.string(), 2},
        {"Queued import: " + files.small.string(), 3},
    };
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(backlog.empty());
        // A zero time budget still takes one source, so a backlog always moves forward, however
        // slow the frame.
        EXPECT_EQ(backlog.take(intake, canvas, frame_context, std::chrono::steady_clock::duration::zero()),
                  frames[i].first);
        EXPECT_EQ(worker.requests.size(), i + 1);
        EXPECT_EQ(canvas.interaction.import_placeholders.size(), frames[i].second);
    }
    EXPECT_TRUE(backlog.empty());
    // Taking from an empty backlog does nothing and gives no status, so it can be called on every
    // frame.
    EXPECT_EQ(backlog.take(intake, canvas, frame_context, std::chrono::steady_clock::duration::zero()), std::nullopt);
    const auto& placeholders = canvas.interaction.import_placeholders;
    EXPECT_EQ(placeholders[0].center, (Point{100.0f, 50.0f}));
    // The second drop's file lands exactly on its own point, since nothing pending is near (5000,
    // 0).
    EXPECT_EQ(placeholders[2].center, (Point{5000.0f, 0.0f}));
    const auto& last = std::get<jobs::import::FileImportRequest>(worker.requests[3]).placement;
    EXPECT_EQ(last.preferred_center, (Point{5000.0f, 0.0f}));
    EXPECT_EQ(last.viewport, (Rect{{4000.0f, -320.0f}, {6000.0f, 320.0f}}));

    // With time to spare, one frame takes a whole drop, as a single call does.
    backlog.add({ExternalImportSource::path(files.wide), ExternalImportSource::path(files.small)}, {0.0f, 0.0f},
                {{-480.0f, -320.0f}, {480.0f, 320.0f}}, 1);
    // The hour is never used up, so both files go in one call and the status is that of the last.
    EXPECT_EQ(backlog.take(intake, canvas, frame_context, std::chrono::hours(1)),
              "Queued import: " + files.small.string());
    EXPECT_TRUE(backlog.empty());
    // Four requests from the first two drops and two from this one.
    EXPECT_EQ(worker.requests.size(), 6u);

    // A failure in an early slice stays the drop's status through its later slices and its imports' ends.
    backlog.add({ExternalImportSource::path(files.folder.path()), ExternalImportSource::path(files.small)},
                {0.0f, 0.0f}, {{-480.0f, -320.0f}, {480.0f, 320.0f}}, 1);
    const std::string summary = "1 of 2 files did not import: " + files.folder.path().string() + ": not a regular file";
    // The first slice takes the directory and is refused; the second queues small.png, whose
    // "Queued import" text must not replace the summary.
    EXPECT_EQ(backlog.take(intake, canvas, frame_context, std::chrono::steady_clock::duration::zero()), summary);
    EXPECT_EQ(backlog.take(intake, canvas, frame_context, std::chrono::steady_clock::duration::zero()), summary);
    EXPECT_TRUE(backlog.empty());
    // The directory never reached the worker, so the last request is that of small.png.
    const auto& small = std::get<jobs::import::FileImportRequest>(worker.requests.back()).placement;
    // The import succeeds, but its drop has a failure on record, so nothing replaces the summary.
    EXPECT_EQ(intake.import_ended(small.request_id, false, "Imported image"), std::nullopt);
}

// The user drops three files on board 1 and switches to board 2 before the second slice: the rest of the drop
// still goes to board 1, placed against board 1's pending imports (kept by the intake, off the canvas that now
// shows board 2). Once board 1 is deleted, what is left of the drop is refused and counted as failed.
TEST_F(ImportIntakeDropFiles, ADropStaysOnItsBoardAcrossASwitchUntilThatBoardIsDeleted) {
    support::FakeImportWorker worker;
    const std::int64_t other = library.add_board("Two");
    import_intake::DropBacklog backlog;
    backlog.add({ExternalImportSource::path(files.wide), ExternalImportSource::path(files.small),
                 ExternalImportSource::path(files.notes)},
                {100.0f, 50.0f}, {{-480.0f, -320.0f}, {480.0f, 320.0f}}, 1);
    auto frame_context = context(worker);
    // A zero budget takes one source a call, which lets the switch and the deletion fall between
    // the slices of a single drop.
    const auto one_slice = std::chrono::steady_clock::duration::zero();
    ASSERT_TRUE(backlog.take(intake, canvas, frame_context, one_slice));
    ASSERT_EQ(canvas.interaction.import_placeholders.size(), 1u);

    canvas.clear_for_board_switch();
    // Only the frame's active board changes; the backlog keeps the board that the drop was made
    // on.
    frame_context.active_board_id = other;
    EXPECT_EQ(backlog.take(intake, canvas, frame_context, one_slice), "Queued import: " + files.small.string());
    ASSERT_EQ(worker.requests.size(), 2u);
    const auto& second = std::get<jobs::import::FileImportRequest>(worker.requests[1]).placement;
    EXPECT_EQ(second.board_id, 1);
    ASSERT_TRUE(second.anchor);
    // The first file sits on the drop point. Its placeholder is no longer on the canvas, so the
    // intake's list is what keeps the second file from being placed on top of it.
    EXPECT_NE(*second.anchor, (Point{100.0f, 50.0f})) << "placed beside the first file's placeholder";
    EXPECT_EQ(intake.placeholders_for_board(1).size(), 2u);
    EXPECT_TRUE(intake.placeholders_for_board(other).empty());
    EXPECT_TRUE(canvas.interaction.import_placeholders.empty()) << "board 2 is shown";

    // notes.txt is still waiting in the backlog at this moment.
    ASSERT_TRUE(library->delete_board(1));
    // The two files already queued do not count as failures, but the total is still the whole
    // drop: 1 of 3.
    EXPECT_EQ(backlog.take(intake, canvas, frame_context, one_slice),
              "1 of 3 files did not import: " + files.notes.string() + ": cannot import to missing or archived board 1");
    EXPECT_TRUE(backlog.empty());
    // The board is checked before the worker is asked, so no third request appears.
    EXPECT_EQ(worker.requests.size(), 2u);
}

TEST_F(ImportIntakeDropFiles, AnUnreadableLayoutReportsItsErrorAndImportsNothing) {
    support::FakeImportWorker worker;
    library.remove_root();
    const std::vector<ExternalImportSource> sources{ExternalImportSource::path(files.small)};
    const auto status = import_intake::import_dropped_sources(intake, canvas, sources, context(worker));
    ASSERT_TRUE(status);
    // The text comes from the failed library read, so only its presence is checked.
    EXPECT_FALSE(status->empty());
    EXPECT_TRUE(worker.requests.empty());
    EXPECT_TRUE(canvas.interaction.import_placeholders.empty());
    // The counter reads 0 until the first id is given out, so this shows that no id was spent.
    EXPECT_EQ(intake.next_request_id(), 0u);
}

TEST_F(ImportIntakeDropFiles, PlaceholdersOfAnotherBoardStayOffTheCanvasUntilRestored) {
    support::FakeImportWorker worker;
    const std::vector<ExternalImportSource> sources{ExternalImportSource::path(files.wide),
                                                    ExternalImportSource::path(files.small)};
    ASSERT_TRUE(import_intake::import_dropped_sources(intake, canvas, sources, context(worker)));

    // The user switched to board 2: the canvas is cleared, and the end of request 1 touches only the intake.
    canvas.clear_for_board_switch();
    canvas.interaction.import_placeholders.clear();
    // Stands for an import of board 2, the board now on show; it must survive the removal of a
    // request that belongs to board 1.
    canvas.add_import_placeholder(77, "other board", 0.0f, 0.0f, 10.0f, 10.0f);
    // The arguments are the active board 2, then the board of the import, 1, and its request id,
    // 1. As the boards differ, the canvas is left alone.
    import_intake::remove_pending_import(intake, canvas, 2, 1, 1);
    EXPECT_EQ(intake.placeholders_for_board(1).size(), 1u);
    EXPECT_EQ(canvas.interaction.import_placeholders.size(), 1u);

    // Back on board 1, its remaining placeholder returns.
    canvas.interaction.import_placeholders.clear();
    // Request 1 ended while board 1 was hidden, so only small.png comes back; restoring from an
    // older copy of the canvas would bring wide.png back as well.
    import_intake::restore_import_placeholders(intake, canvas, 1);
    ASSERT_EQ(canvas.interaction.import_placeholders.size(), 1u);
    EXPECT_EQ(canvas.interaction.import_placeholders[0], intake.placeholders_for_board(1)[0]);
    EXPECT_EQ(canvas.interaction.import_placeholders[0].label, "small.png");

    // On the active board both go.
    import_intake::remove_pending_import(intake, canvas, 1, 1, 2);
    EXPECT_TRUE(intake.placeholders_for_board(1).empty());
    EXPECT_TRUE(canvas.interaction.import_placeholders.empty());
}

}  // namespace
