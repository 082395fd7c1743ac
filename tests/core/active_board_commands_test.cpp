// The board commands on a real library in a temporary folder: copy, paste (placement, stacking, selection, the
// style checks and partial failures), duplicate, delete from board, and front and back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "active_board_commands.hpp"
#include "canvas/canvas.hpp"
#include "document_persistence.hpp"
#include "import_items/import_items.hpp"
#include "storage/db.hpp"
#include "support/canvas_fixtures.hpp"
#include "support/fake_texture_factory.hpp"
#include "support/result.hpp"
#include "support/test_library.hpp"
#include "util/format.hpp"

namespace {

using active_board_commands::BoardCommandContext;
using active_board_commands::ClipboardAnnotation;
using active_board_commands::ClipboardBoardItem;
using active_board_commands::ClipboardBoardSelection;
using active_board_commands::ClipboardStackEntry;
using data::board_item::CanvasStackItem;
using support::error_of;

// Runs copy, paste, duplicate, delete and stacking commands against a library and a canvas that
// the BoardCommands fixture owns. A test first puts things into both with show_image and
// show_arrow, sets the fixture's fields, and then builds a context() to hand to the command. The
// checks compare the returned message or error with what the canvas holds and what the library has
// stored. Whether a command committed is seen from the session kept by the persistence object.
constexpr std::int64_t kBoard = 1;  // the library's first, active board

// The style texts match what show_arrow's enum values are copied as ("m" for Medium, "default" for
// Default), so a copied annotation can be compared directly with an arrow() of the same ends.
ClipboardAnnotation arrow(float x0, float y0, float x1, float y1) {
    return {"arrow", x0, y0, x1, y1, "", "m", "m", "default", false};
}

// GoogleTest builds a new fixture for each test, so tests do not see each other's rows. The rounds
// of a loop inside one test do share the library and the canvas, which is why several loops reset
// the canvas or count rows before and after.
class BoardCommands : public ::testing::Test {
protected:
    support::TestLibrary lib;
    support::FakeTextureFactory textures;
    canvas::CanvasState canvas;
    document_persistence::DocumentPersistence persistence;
    // An area of 960 by 640 centred on the origin, which is also where most of the tests paste.
    canvas::geometry::Rect placement_area{{-480.0f, -320.0f}, {480.0f, 320.0f}};
    float gap = 24.0f;
    // Decides what happens to a pasted asset that has no image on the canvas: with true the paste
    // is stored and asks for a reload, with false it is refused.
    bool can_reload_items = false;
    bool with_library = true;

    // The library pointer is chosen when this runs, so a test sets with_library, and likewise gap
    // and can_reload_items, before the call and builds a new context after changing them.
    BoardCommandContext context() {
        return {data::session::UserSession{}, canvas,           persistence,     with_library ? &lib.library() : nullptr,
                placement_area,               gap,              can_reload_items};
    }

    // A placement in the library shown on the canvas with a 2 × 2 preview.
    std::int64_t show_image(std::int64_t asset, float x, float y, std::int32_t z_index = 0) {
        // The row comes first because the library hands out the id. The canvas record then carries
        // the same id, which lets a test follow one placement in both.
        const std::int64_t id = lib.add_item(kBoard, asset, z_index, x, y);
        jobs::import::LoadedCanvasItem loaded;
        loaded.record = {{id, asset, x, y, 1.0f, 0.0f, z_index, false}, *lib->load_asset(asset)};
        // Four bytes a pixel, so 2 × 2 × 4 = 16 bytes, in step with the width and height set
        // below.
        loaded.pixels = std::make_shared<const canvas::PixelBytes>(2 * 2 * 4, 200);
        loaded.width = 2;
        loaded.height = 2;
        loaded.board_id = kBoard;
        EXPECT_EQ(error_of(canvas.add_loaded_item(textures, std::move(loaded))), "");
        return id;
    }

    // An annotation in the library and on the canvas.
    std::int64_t show_arrow(float x0, float y0, float x1, float y1) {
        auto created = lib->create_canvas_annotation(
            data::annotation::CanvasAnnotationKind::Arrow, "", data::annotation::CanvasAnnotationTextSize::Medium,
            data::annotation::CanvasAnnotationStrokeWidth::Medium, data::annotation::CanvasAnnotationColor::Default,
            false, x0, y0, x1, y1);
        EXPECT_TRUE(created) << created.error();
        // The canvas gets the record as the library returned it, so the id and the positions agree
        // on both sides.
        canvas.add_annotation(*created);
        return created->id;
    }

    // Becomes true once a session has been saved. No test resets it, so checks for false stand
    // before the first successful commit of a test.
    bool committed() const { return persistence.last_saved_session.has_value(); }

    // Deleting a placement from a board sets its archived flag and keeps the row, so counting all
    // rows would also count the deleted ones.
    std::int64_t live_items() const {
        return lib.scalar("SELECT COUNT(*) FROM board_items WHERE archived = 0");
    }
};

// ---- copy ----

TEST_F(BoardCommands, CopyWithNothingSelectedOrAMissingRecordGivesNothing) {
    const auto asset = lib.add_asset(100, 50);
    const auto image = show_image(asset, 0.0f, 0.0f);
    EXPECT_FALSE(active_board_commands::copy_selected_board_payload(canvas));
    // The JSON form answers on two levels: the outer result tells whether writing failed, the
    // inner value whether there was anything to copy. An empty selection is a success with no
    // inner value.
    const auto nothing = active_board_commands::copy_selection_to_json(canvas);
    ASSERT_TRUE(nothing) << nothing.error();
    EXPECT_FALSE(*nothing);

    // No item has the id 999. One missing record is enough to give up the whole copy, although the
    // image beside it exists.
    canvas.document.selected_item_ids = {image, 999};
    EXPECT_FALSE(active_board_commands::copy_selected_board_payload(canvas));
    canvas.document.selected_item_ids = {image};
    canvas.document.selected_annotation_ids = {999};
    EXPECT_FALSE(active_board_commands::copy_selected_board_payload(canvas));
}

TEST_F(BoardCommands, CopyGathersTheSelectionWithStackEntriesInBoardOrder) {
    const auto wide = lib.add_asset(100, 50);
    const auto tall = lib.add_asset(20, 40);
    const auto a = show_image(wide, 0.0f, 0.0f, 2);
    const auto b = show_image(tall, 200.0f, 100.0f, 7);
    const auto line = show_arrow(-50.0f, -50.0f, 10.0f, 10.0f);
    // Back to front: the arrow, then b, then a. The selection lists b before a.
    canvas.document.stack_order = {CanvasStackItem::annotation(line), CanvasStackItem::placement(b),
                                   CanvasStackItem::placement(a)};
    canvas.select_content(std::vector<std::int64_t>{b, a}, std::vector<std::int64_t>{line});

    const auto payload = active_board_commands::copy_selected_board_payload(canvas);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->kind, "moodquilt-board-items");
    EXPECT_EQ(payload->items, (std::vector<ClipboardBoardItem>{{tall, 200.0f, 100.0f, 1.0f, 0.0f, 7, 20, 40},
                                                               {wide, 0.0f, 0.0f, 1.0f, 0.0f, 2, 100, 50}}));
    EXPECT_EQ(payload->annotations, (std::vector<ClipboardAnnotation>{arrow(-50.0f, -50.0f, 10.0f, 10.0f)}));
    // Indexes count within the payload's own lists, which follow the selection: b was selected
    // first and is item 0, a is item 1. The entries follow the board order of arrow, b, a, and so
    // read annotation 0, placement 0, placement 1.
    EXPECT_EQ(payload->stack_order,
              (std::vector<ClipboardStackEntry>{{"annotation", 0}, {"placement", 0}, {"placement", 1}}));
    // Bounds (−50, −50) to (210, 120).
    EXPECT_EQ(payload->source_center_x, 80.0f);
    // Image b is 20 × 40 about (200, 100), so it ends at x = 210 and y = 120. With the arrow
    // starting at −50 on both axes, the centre is (−50 + 210) / 2 = 80 across and (−50 + 120) / 2
    // = 35 down.
    EXPECT_EQ(payload->source_center_y, 35.0f);

    const auto copied = active_board_commands::copy_selection_to_json(canvas);
    ASSERT_TRUE(copied && *copied) << error_of(copied);
    EXPECT_EQ((*copied)->count, 3u);
    // Reading the JSON back must give the same payload as the direct copy, so both ways of copying
    // are held to one result.
    EXPECT_EQ(active_board_commands::read_clipboard_payload((*copied)->json).value(), *payload);
}

TEST_F(BoardCommands, CopyOfTextThatIsNotUtf8ReportsTheWriterFailure) {
    const auto line = show_arrow(0.0f, 0.0f, 10.0f, 10.0f);
    // The byte 0xFF occurs in no valid UTF-8 text. Only the canvas copy is changed, which is
    // enough because copying reads the canvas and is not given the library.
    canvas.find_annotation(line)->text = "\xFF";
    canvas.select_content({}, std::vector<std::int64_t>{line});
    EXPECT_EQ(error_of(active_board_commands::copy_selection_to_json(canvas)),
              "Failed to serialize clipboard payload: string is not valid UTF-8");
}

TEST(ClipboardPayloadBounds, UnitesItemsAndAnnotationsIgnoringNan) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ClipboardBoardSelection payload;
    EXPECT_FALSE(active_board_commands::clipboard_payload_bounds(payload));
    // 100 × 50 at scale 2 about (0, 0): ±100, ±50. A scale below 0.01 counts as 0.01: 0.5 × 0.5 about (300, 0).
    payload.items = {{1, 0.0f, 0.0f, 2.0f, 1.0f, 0, 100, 50}, {2, 300.0f, 0.0f, -4.0f, 0.0f, 0, 50, 50}};
    // The arrow's second end has NaN as its y, which must not spread into the result. Its other y,
    // 90, still counts and lies below both items.
    payload.annotations = {arrow(10.0f, 90.0f, -20.0f, nan)};
    const auto bounds = active_board_commands::clipboard_payload_bounds(payload);
    ASSERT_TRUE(bounds);
    // The right edge is 300 + 0.5 / 2 = 300.25 and the lower edge is the arrow's 90. The first
    // item has a rotation of 1, yet its box stays ±100 by ±50, so rotation plays no part in these
    // bounds.
    EXPECT_EQ(*bounds, (canvas::geometry::Rect{{-100.0f, -50.0f}, {300.25f, 90.0f}}));
}

// ---- paste ----

TEST_F(BoardCommands, PasteSelectsStacksAndCommitsTheNewThings) {
    const auto asset = lib.add_asset(100, 100);
    // The image and the arrow already there sit far from the paste point. They are also the two
    // entries expected at the bottom of the stack below.
    const auto existing = show_image(asset, -1000.0f, -1000.0f);
    const auto note = show_arrow(-900.0f, -900.0f, -800.0f, -800.0f);
    ClipboardBoardSelection payload;
    payload.kind = "moodquilt-board-items";
    payload.items = {{asset, 0.0f, 0.0f, 1.0f, 0.0f, 0, 100, 100},
                     {asset, 150.0f, 0.0f, 0.5f, 0.25f, 3, 100, 100},
                     {asset, 300.0f, 0.0f, 1.0f, 0.0f, 1, 100, 100}};
    payload.annotations = {arrow(0.0f, 100.0f, 50.0f, 150.0f), arrow(100.0f, 100.0f, 200.0f, 150.0f)};
    // Deliberately differs from the order of both lists, so that the stacking can only come from
    // these entries: annotation 1 at the back, then placements 2 and 0, annotation 0, and
    // placement 1 in front.
    payload.stack_order = {{"annotation", 1}, {"placement", 2}, {"placement", 0}, {"annotation", 0}, {"placement", 1}};
    payload.source_center_x = 150.0f;
    payload.source_center_y = 75.0f;

    auto ctx = context();
    const auto pasted = active_board_commands::paste_board_payload_at(ctx, payload, 0.0f, 0.0f);
    ASSERT_TRUE(pasted) << pasted.error();
    EXPECT_EQ(pasted->message, "Pasted 5 items");
    // The image shown above uses the same asset, so the canvas already has its picture and the
    // copies need no loading.
    EXPECT_FALSE(pasted->needs_reload);

    const auto& items = canvas.document.selected_item_ids;
    const auto& notes = canvas.document.selected_annotation_ids;
    ASSERT_EQ(items.size(), 3u);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(canvas.document.images.size(), 4u);
    // The new ids are selected in payload order, so items[1] is the second copied item, the one
    // with scale 0.5 and z_index 3.
    EXPECT_EQ(canvas.record_for_item_id(items[1])->item.scale, 0.5f);
    EXPECT_EQ(canvas.record_for_item_id(items[1])->item.z_index, 3);
    // On top, in the copied relative order.
    const std::vector<CanvasStackItem> expected = {
        CanvasStackItem::placement(existing), CanvasStackItem::annotation(note),  CanvasStackItem::annotation(notes[1]),
        CanvasStackItem::placement(items[2]), CanvasStackItem::placement(items[0]), CanvasStackItem::annotation(notes[0]),
        CanvasStackItem::placement(items[1])};
    EXPECT_EQ(canvas.document.stack_order, expected);
    // Committed: nothing left pending, the stored order is the canvas's and the session was saved.
    EXPECT_FALSE(canvas.document.stack_order_dirty);
    // Reads the order back from the library, since a matching canvas alone would not show that the
    // commit stored it.
    EXPECT_EQ(lib->load_canvas_stack_order().value(), expected);
    EXPECT_TRUE(committed());
    // The group keeps its shape: the pasted items are 150 apart as copied.
    EXPECT_EQ(canvas.record_for_item_id(items[1])->item.x - canvas.record_for_item_id(items[0])->item.x, 150.0f);
}

TEST_F(BoardCommands, PasteOnABoardWithoutPlacementsPutsTheSourceCentreOnThePastePoint) {
    ClipboardBoardSelection payload;
    payload.kind = "moodquilt-board-items";
    payload.annotations = {arrow(10.0f, 20.0f, 30.0f, 60.0f)};
    payload.source_center_x = 20.0f;
    payload.source_center_y = 40.0f;
    auto ctx = context();
    const auto pasted = active_board_commands::paste_board_payload_at(ctx, payload, 500.0f, -300.0f);
    ASSERT_TRUE(pasted) << pasted.error();
    EXPECT_EQ(pasted->message, "Pasted 1 item");
    const auto& added = canvas.document.annotations.back();
    // The offset is the paste point minus the source centre: 500 − 20 = 480 across and −300 − 40 =
    // −340 down. The arrow's start (10, 20) moves to (490, −320) and its end (30, 60) to (510,
    // −280).
    EXPECT_EQ((std::vector<float>{added.start_x, added.start_y, added.end_x, added.end_y}),
              (std::vector<float>{490.0f, -320.0f, 510.0f, -280.0f}));
}

TEST_F(BoardCommands, PasteOfAnAssetTheCanvasDoesNotShowNeedsAReload) {
    // The asset is only put into the library. No image on the canvas shows it, so there is no
    // texture that a pasted copy could share.
    const auto asset = lib.add_asset(100, 100);
    ClipboardBoardSelection payload;
    payload.kind = "moodquilt-board-items";
    payload.items = {{asset, 10.0f, 20.0f, 1.0f, 0.0f, 0, 100, 100}};
    payload.annotations = {arrow(0.0f, 0.0f, 20.0f, 40.0f)};

    can_reload_items = true;
    auto reloading = context();
    const auto pasted = active_board_commands::paste_board_payload_at(reloading, payload, 0.0f, 0.0f);
    ASSERT_TRUE(pasted) << pasted.error();
    EXPECT_TRUE(pasted->needs_reload);
    EXPECT_EQ(pasted->message, "Pasted 2 items");
    // The placement is stored although the canvas cannot show it yet, and needs_reload tells the
    // caller that loading is still to come.
    EXPECT_EQ(live_items(), 1);
    EXPECT_TRUE(committed());

    can_reload_items = false;
    auto stuck = context();
    EXPECT_EQ(error_of(active_board_commands::paste_board_payload_at(stuck, payload, 0.0f, 0.0f)),
              util::format("missing source texture for asset {}", asset));
    EXPECT_EQ(live_items(), 1);  // refused before any row was stored
}

TEST_F(BoardCommands, PasteNamesTheStackByTheEntriesOnlyWhenTheyCountRight) {
    struct Case {
        const char* what;
        std::vector<ClipboardStackEntry> entries;
        std::vector<int> order;  // pasted things back to front: 0, 1 placements; 2 the annotation
    };
    // Entries that name no pasted thing are dropped first, and the rest are used only if there are
    // as many as pasted things. In the fourth case five entries shrink to three, which matches two
    // items and one annotation. In the second case only two remain for three things, so the order
    // falls back to items, then annotations.
    const Case cases[] = {
        {"every thing named", {{"annotation", 0}, {"placement", 1}, {"placement", 0}}, {2, 1, 0}},
        {"one missing: items first, then annotations", {{"annotation", 0}, {"placement", 1}}, {0, 1, 2}},
        {"an index twice, count still right", {{"placement", 1}, {"annotation", 0}, {"placement", 1}}, {1, 2, 1}},
        {"unknown kind and index out of range skipped",
         {{"image", 0}, {"placement", 1}, {"placement", 2}, {"annotation", 0}, {"placement", 0}},
         {1, 2, 0}},
        {"no entries", {}, {0, 1, 2}},
    };
    const auto asset = lib.add_asset(10, 10);
    for (const Case& c : cases) {
        canvas::CanvasState fresh;
        // Drops the images, the selection and the stack order of the case before. The library
        // keeps its rows.
        canvas = std::move(fresh);
        // Gives the new canvas a texture of the asset. Without it the paste would be refused,
        // because can_reload_items is false here.
        show_image(asset, -3000.0f, 0.0f);
        ClipboardBoardSelection payload;
        payload.kind = "moodquilt-board-items";
        payload.items = {{asset, 0.0f, 0.0f, 1.0f, 0.0f, 0, 10, 10}, {asset, 20.0f, 0.0f, 1.0f, 0.0f, 0, 10, 10}};
        payload.annotations = {arrow(0.0f, 20.0f, 10.0f, 30.0f)};
        payload.stack_order = c.entries;
        auto ctx = context();
        ASSERT_TRUE(active_board_commands::paste_board_payload_at(ctx, payload, 0.0f, 0.0f)) << c.what;

        const auto& items = canvas.document.selected_item_ids;
        // Maps the numbers in a case's order to the ids this paste received: 0 and 1 are the
        // placements, 2 is the annotation.
        const CanvasStackItem things[] = {CanvasStackItem::placement(items[0]), CanvasStackItem::placement(items[1]),
                                          CanvasStackItem::annotation(canvas.document.selected_annotation_ids[0])};
        std::vector<CanvasStackItem> expected;
        for (int i : c.order) expected.push_back(things[i]);
        const auto& order = canvas.document.stack_order;
        // Guards the subtraction below, which would step before the beginning of a shorter list.
        ASSERT_GE(order.size(), expected.size()) << c.what;
        // Only the end of the order is compared, because the image shown before the paste lies
        // underneath the pasted things.
        EXPECT_EQ(std::vector<CanvasStackItem>(order.end() - static_cast<std::ptrdiff_t>(expected.size()), order.end()),
                  expected)
            << c.what;
    }
}

TEST_F(BoardCommands, PasteWithAnUnknownStyleTextStoresNothing) {
    struct Case {
        ClipboardAnnotation bad;
        std::string error;
    };
    // The ends of these annotations are ordinary, so only the four style texts can cause a
    // refusal.
    auto styled = [](std::string kind, std::string size, std::string stroke, std::string color) {
        return ClipboardAnnotation{kind, 0.0f, 0.0f, 5.0f, 5.0f, "", size, stroke, color, false};
    };
    // Each row corrects one more text than the row above, which shows the order of the checks:
    // kind, text size, stroke width, colour. Matching is exact and separate for each field: "XL"
    // is no size though "xl" is, and "xl" is no stroke width.
    const Case cases[] = {
        // Every text but the kind is wrong too: the kind is checked first.
        {styled("Line", "XL", "xl", "red"), "unknown copied annotation kind: Line"},
        {styled("line", "XL", "xl", "red"), "unknown copied text size: XL"},
        {styled("textbox", "xl", "xl", "red"), "unknown copied stroke width: xl"},
        {styled("arrow", "s", "l", "red"), "unknown copied annotation color: red"},
    };
    const auto asset = lib.add_asset(10, 10);
    show_image(asset, -3000.0f, 0.0f);
    for (const Case& c : cases) {
        // Counted again for each case, because the rows of the image shown above stay in the
        // library throughout the loop.
        const auto items_before = live_items();
        const auto notes_before = lib.scalar("SELECT COUNT(*) FROM canvas_annotations");
        const auto canvas_notes_before = canvas.document.annotations.size();
        ClipboardBoardSelection payload;
        payload.kind = "moodquilt-board-items";
        payload.items = {{asset, 0.0f, 0.0f, 1.0f, 0.0f, 0, 10, 10}};
        // The bad annotation stands after an item and a good arrow, and before another one. A
        // paste that stored things as it went would leave those earlier rows behind.
        payload.annotations = {arrow(0.0f, 0.0f, 10.0f, 10.0f), c.bad, arrow(0.0f, 0.0f, 1.0f, 1.0f)};
        auto ctx = context();
        EXPECT_EQ(error_of(active_board_commands::paste_board_payload_at(ctx, payload, 0.0f, 0.0f)), c.error);
        // Nothing of the paste stays, in the library or on the canvas; no commit.
        EXPECT_EQ(live_items(), items_before) << c.error;
        EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM canvas_annotations"), notes_before) << c.error;
        EXPECT_EQ(canvas.document.annotations.size(), canvas_notes_before) << c.error;
        EXPECT_TRUE(canvas.document.selected_item_ids.empty()) << c.error;
        EXPECT_TRUE(canvas.document.selected_annotation_ids.empty()) << c.error;
        EXPECT_FALSE(committed()) << c.error;
    }
}

TEST_F(BoardCommands, PasteFailuresOfTheLibraryEndThePasteWithTheirText) {
    ClipboardBoardSelection payload;
    payload.kind = "moodquilt-board-items";
    payload.items = {{lib.add_asset(10, 10), 0.0f, 0.0f, 1.0f, 0.0f, 0, 10, 10}};

    with_library = false;
    auto without = context();
    EXPECT_EQ(error_of(active_board_commands::paste_board_payload_at(without, payload, 0.0f, 0.0f)),
              "Storage unavailable");

    with_library = true;
    payload.items[0].asset_id = 404;  // an asset the library does not hold
    auto unknown = context();
    // Only the fact of a failure is checked, since the test does not fix the wording for an
    // unknown asset.
    EXPECT_NE(error_of(active_board_commands::paste_board_payload_at(unknown, payload, 0.0f, 0.0f)), "");
    EXPECT_EQ(live_items(), 0);
    EXPECT_FALSE(committed());
}

TEST_F(BoardCommands, PasteLandsWholeOrNotAtAll) {
    const auto asset = lib.add_asset(10, 10);
    show_image(asset, -3000.0f, 0.0f);
    // Just below the largest float, about 3.4028e38. A single such value is still finite, but
    // adding two of them gives infinity.
    constexpr float kHuge = 3.4e38f;
    struct Case {
        const char* what;
        std::vector<ClipboardBoardItem> items;
        std::vector<ClipboardAnnotation> annotations;
        std::string error;
    };
    const Case cases[] = {
        {"an unknown asset after a good one",
         {{asset, 0.0f, 0.0f, 1.0f, 0.0f, 0, 10, 10}, {404, 20.0f, 0.0f, 1.0f, 0.0f, 0, 10, 10}},
         {arrow(0.0f, 0.0f, 5.0f, 5.0f)},
         ""},
        // The copied centre is far to the left, so the paste offset pushes the far item past the float range.
        {"a centre moved past the float range",
         {{asset, -kHuge, 0.0f, 1.0f, 0.0f, 0, 10, 10}, {asset, kHuge, 0.0f, 1.0f, 0.0f, 0, 10, 10}},
         {},
         "cannot paste: a position or size is not a finite number"},
        {"an arrow end moved past the float range",
         {{asset, 0.0f, 0.0f, 1.0f, 0.0f, 0, 10, 10}},
         {arrow(-kHuge, 0.0f, kHuge, 0.0f)},
         "cannot paste: a position or size is not a finite number"},
    };
    for (const Case& c : cases) {
        const auto items_before = live_items();
        const auto notes_before = lib.scalar("SELECT COUNT(*) FROM canvas_annotations");
        ClipboardBoardSelection payload;
        payload.kind = "moodquilt-board-items";
        payload.items = c.items;
        payload.annotations = c.annotations;
        // With the paste point at 0 the offset is about +3.4e38. A thing copied at x = 0 stays
        // finite after the move, while one copied at 3.4e38 does not.
        payload.source_center_x = -kHuge;
        auto ctx = context();
        const std::string error = error_of(active_board_commands::paste_board_payload_at(ctx, payload, 0.0f, 0.0f));
        // An empty expected text stands for any failure at all, not for success.
        if (c.error.empty()) {
            EXPECT_NE(error, "") << c.what;
        } else {
            EXPECT_EQ(error, c.error) << c.what;
        }
        EXPECT_EQ(live_items(), items_before) << c.what;
        EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM canvas_annotations"), notes_before) << c.what;
        EXPECT_FALSE(committed()) << c.what;
    }
}

// Twenty thousand copies of one image, as a board payload of 2 MB holds them: stored in one transaction, so a
// refusal of the very last row leaves no row and no image behind; without it all of them land, selected.
TEST_F(BoardCommands, APasteOfTwentyThousandItemsLandsWholeOrNotAtAll) {
    constexpr int kItems = 20'000;
    const auto asset = lib.add_asset(40, 30);
    // Also gives the image a stored stack entry, so the library's stack order is not empty when
    // the paste begins.
    lib.add_stack_entry(kBoard, "placement", show_image(asset, -5000.0f, -5000.0f), 0);
    ClipboardBoardSelection payload;
    payload.kind = "moodquilt-board-items";
    for (int i = 0; i < kItems; ++i) {
        // Lays the items out in 200 columns and 100 rows. Steps of 45 and 35 leave 5 between
        // neighbours of 40 × 30, so item 201 lies at (45, 35). The index doubles as the z_index,
        // which lets the trigger below pick out one row.
        payload.items.push_back({asset, static_cast<float>(i % 200) * 45.0f, static_cast<float>(i / 200) * 35.0f, 1.0f,
                                 0.0f, i, 40, 30});
        payload.stack_order.push_back({"placement", static_cast<std::uint64_t>(i)});
    }

    // Fires for z_index 19999 only, the last item, when the others have already been inserted. In
    // SQLite, RAISE(ABORT) takes back just the failing statement, so the earlier rows vanish only
    // if the paste rolls back its whole transaction.
    lib.exec(util::format("CREATE TRIGGER refuse_last BEFORE INSERT ON board_items WHEN NEW.z_index = {} "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                          kItems - 1));
    // Taken after the trigger is created, so that the only thing between the two snapshots is the
    // refused paste.
    const auto before = lib.snapshot();
    auto refused = context();
    EXPECT_EQ(error_of(active_board_commands::paste_board_payload_at(refused, payload, 0.0f, 0.0f)),
              "failed to create pasted board item: refused");
    EXPECT_EQ(lib.snapshot(), before);
    // Only the image shown at the start is left, so the canvas was not filled ahead of the stored
    // rows.
    EXPECT_EQ(canvas.document.images.size(), 1u);
    EXPECT_FALSE(committed());

    // The same payload is pasted again with the trigger gone, which shows that the trigger alone
    // caused the refusal.
    lib.exec("DROP TRIGGER refuse_last");
    auto ctx = context();
    const auto pasted = active_board_commands::paste_board_payload_at(ctx, payload, 0.0f, 0.0f);
    ASSERT_TRUE(pasted) << pasted.error();
    EXPECT_EQ(pasted->message, "Pasted 20000 items");
    EXPECT_EQ(live_items(), kItems + 1);
    EXPECT_EQ(canvas.document.images.size(), static_cast<std::size_t>(kItems + 1));
    EXPECT_EQ(canvas.document.selected_item_ids.size(), static_cast<std::size_t>(kItems));
    // The canvas and the library must agree on all 20,001 entries, the older image included.
    EXPECT_EQ(lib->load_canvas_stack_order().value(), canvas.document.stack_order);
}

TEST_F(BoardCommands, PasteRefusesValuesNoOneCouldSeeOrReachNamingTheField) {
    // An empty board that may reload: each payload lands with its source centre on the paste point (0, 0), so a
    // centre's pasted position is its copied one minus the source centre.
    can_reload_items = true;
    const auto asset = lib.add_asset(10, 10);
    // Only the position and the scale vary, the values this test is about. The remaining fields
    // stay ordinary.
    const auto item = [&](float x, float y, float scale) { return ClipboardBoardItem{asset, x, y, scale, 0.0f, 0, 10, 10}; };
    struct Case {
        const char* what;
        float source_center_x;
        std::vector<ClipboardBoardItem> items;
        std::vector<ClipboardAnnotation> annotations;
        std::string error;  // empty: pasted
    };
    // The limits themselves are allowed: ±10,000,000 for positions, 0.0001 and 10,000 for scale.
    // Positions are judged after the move. In the third case the source centre of −9,000,000
    // shifts everything by +9,000,000, so item 1 lands at 9,000,000 and passes, while item 2 goes
    // from 2,000,000 to 11,000,000 and is refused. Messages number items and annotations from 1.
    const Case cases[] = {
        {"the far corners of the range", 0.0f, {item(1.0e7f, -1.0e7f, 1.0e-4f), item(-1.0e7f, 1.0e7f, 1.0e4f)}, {}, ""},
        {"x of a float's range (a trial's payload)", 0.0f, {item(0.0f, 0.0f, 1.0f), item(3.4e38f, 0.0f, 1.0f)}, {},
         "cannot paste: `x` of item 2 is out of range: 3.4e+38 (expected -10000000 to 10000000)"},
        {"past the limit only after placement", -9.0e6f, {item(0.0f, 0.0f, 1.0f), item(2.0e6f, 0.0f, 1.0f)}, {},
         "cannot paste: `x` of item 2 is out of range: 1.1e+07 (expected -10000000 to 10000000)"},
        {"y one step past the limit", 0.0f, {item(0.0f, -1.0000001e7f, 1.0f)}, {},
         "cannot paste: `y` of item 1 is out of range: -10000001 (expected -10000000 to 10000000)"},
        {"the smallest subnormal scale", 0.0f, {item(0.0f, 0.0f, 1.4e-45f)}, {},
         "cannot paste: `scale` of item 1 is out of range: 1e-45 (expected 0.0001 to 10000)"},
        {"a negative scale after a good item", 0.0f, {item(0.0f, 0.0f, 1.0f), item(50.0f, 0.0f, -5.0f)}, {},
         "cannot paste: `scale` of item 2 is out of range: -5 (expected 0.0001 to 10000)"},
        {"a scale beyond the largest", 0.0f, {item(0.0f, 0.0f, 2.0e4f)}, {},
         "cannot paste: `scale` of item 1 is out of range: 20000 (expected 0.0001 to 10000)"},
        {"an arrow end beyond the limit", 0.0f, {item(0.0f, 0.0f, 1.0f)},
         {arrow(0.0f, 0.0f, 5.0f, 5.0f), arrow(0.0f, 0.0f, 10.0f, 2.0e7f)},
         "cannot paste: `end_y` of annotation 2 is out of range: 2e+07 (expected -10000000 to 10000000)"},
    };
    for (const Case& c : cases) {
        // An empty board again, so that nothing pasted before moves this payload aside.
        lib.exec("UPDATE board_items SET archived = 1");
        // Zero in each round, since the update above has just archived whatever an earlier case
        // stored.
        const auto items_before = live_items();
        const auto notes_before = lib.scalar("SELECT COUNT(*) FROM canvas_annotations");
        ClipboardBoardSelection payload;
        payload.kind = "moodquilt-board-items";
        payload.source_center_x = c.source_center_x;
        payload.items = c.items;
        payload.annotations = c.annotations;
        auto ctx = context();
        const auto pasted = active_board_commands::paste_board_payload_at(ctx, payload, 0.0f, 0.0f);
        if (c.error.empty()) {
            EXPECT_TRUE(pasted) << c.what << ": " << error_of(pasted);
            // The accepted case does store rows, so it must skip the checks below that nothing was
            // added.
            continue;
        }
        EXPECT_EQ(error_of(pasted), c.error) << c.what;
        // Refused whole: nothing stored, nothing committed.
        EXPECT_EQ(live_items(), items_before) << c.what;
        EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM canvas_annotations"), notes_before) << c.what;
    }
}

TEST_F(BoardCommands, PlacementsStoredAtInfinityByAnOlderLibraryDoNotStopLaterPastes) {
    const auto asset = lib.add_asset(10, 10);
    show_image(asset, 0.0f, 0.0f);
    // This placement exists only in the library and not on the canvas. Infinity taken into the
    // search for a free spot would make the pasted position infinite or NaN as well.
    lib.add_item(kBoard, asset, 0, std::numeric_limits<float>::infinity(), 0.0f);
    // The second round also has the first round's placement on the board, so it covers a paste
    // that follows another one.
    for (int paste = 0; paste < 2; ++paste) {
        ClipboardBoardSelection payload;
        payload.kind = "moodquilt-board-items";
        payload.items = {{asset, 0.0f, 0.0f, 1.0f, 0.0f, 0, 10, 10}};
        auto ctx = context();
        ASSERT_TRUE(active_board_commands::paste_board_payload_at(ctx, payload, 0.0f, 0.0f)) << paste;
        const auto added = canvas.record_for_item_id(canvas.document.selected_item_ids.at(0));
        ASSERT_TRUE(added);
        EXPECT_TRUE(std::isfinite(added->item.x) && std::isfinite(added->item.y)) << paste;
        // Being finite is not enough. The new item must also land near the paste point at the
        // origin, not at some far but finite position.
        EXPECT_LT(std::abs(added->item.x) + std::abs(added->item.y), 1000.0f) << paste;
    }
}

TEST_F(BoardCommands, PasteGapIsRaisedToZeroSoTheGroupNeverOverlaps) {
    const auto asset = lib.add_asset(100, 100);
    show_image(asset, 0.0f, 0.0f);
    // A negative gap would let the pasted group overlap the image, and NaN makes comparisons
    // false. Both must act as a gap of 0.
    const float gaps[] = {-60.0f, std::numeric_limits<float>::quiet_NaN()};
    for (const float g : gaps) {
        ClipboardBoardSelection payload;
        payload.kind = "moodquilt-board-items";
        payload.annotations = {arrow(-50.0f, -50.0f, 50.0f, 50.0f)};
        gap = g;
        auto ctx = context();
        ASSERT_TRUE(active_board_commands::paste_board_payload_at(ctx, payload, 0.0f, 0.0f));
        // With gap 0 the spot right of the image, touching it, wins: centre (100, 0).
        const auto& added = canvas.document.annotations.back();
        // The image covers −50 to 50 and the arrow's box is 100 wide. Moving its centre from 0 to
        // 100 puts the start at −50 + 100 = 50, exactly on the image's right edge. The second
        // round gets the same spot although the first round's arrow already lies there.
        EXPECT_EQ(added.start_x, 50.0f) << g;
        EXPECT_EQ(added.start_y, -50.0f) << g;
    }
}

TEST_F(BoardCommands, PasteJsonTellsPayloadsFromOtherText) {
    auto ctx = context();
    EXPECT_FALSE(active_board_commands::paste_json_at(ctx, "https://example.com/cat.png", 0.0f, 0.0f));
    // This text is a valid document of the right kind, but with neither items nor annotations
    // there is nothing to paste. It gets the same empty answer as ordinary text, not an error.
    EXPECT_FALSE(active_board_commands::paste_json_at(
        ctx, R"({"kind":"moodquilt-board-items","source_center_x":0,"source_center_y":0,"items":[],"annotations":[]})",
        0.0f, 0.0f));
    const auto pasted = active_board_commands::paste_json_at(
        ctx,
        R"({"kind":"moodquilt-board-items","source_center_x":0,"source_center_y":0,"items":[],"annotations":[)"
        R"({"kind":"line","start_x":0,"start_y":0,"end_x":4,"end_y":4,"text":"","text_size":"m",)"
        R"("stroke_width":"s","color":"mint","background_enabled":false}]})",
        7.0f, 7.0f);
    // The outer value tells whether the text was a payload, the inner one whether the paste
    // worked. The message looks at the outer one first, because there is no error to read when it
    // is empty.
    ASSERT_TRUE(pasted && *pasted) << (pasted ? pasted->error() : "not a payload");
    EXPECT_EQ((*pasted)->message, "Pasted 1 item");
    EXPECT_EQ(canvas.document.annotations.back().color, data::annotation::CanvasAnnotationColor::Mint);
}

// ---- duplicate ----

TEST_F(BoardCommands, DuplicateShiftsByTheGapButAtLeastTwelve) {
    const struct {
        float gap;
        float shift;
    } cases[] = {{40.0f, 40.0f}, {0.0f, 12.0f}, {-5.0f, 12.0f}, {std::numeric_limits<float>::quiet_NaN(), 12.0f}};
    // The shift is the gap when that is larger than 12, and 12 otherwise. A gap of 40 gives 40,
    // while 0, −5 and NaN all give 12.
    for (const auto& c : cases) {
        canvas::CanvasState fresh;
        // A new canvas for each round leaves the original and its copy as the only annotations,
        // whatever the round before pasted.
        canvas = std::move(fresh);
        const auto note = show_arrow(0.0f, 0.0f, 100.0f, 50.0f);
        canvas.select_content({}, std::vector<std::int64_t>{note});
        gap = c.gap;
        auto ctx = context();
        const auto duplicated = active_board_commands::duplicate_selection(ctx);
        ASSERT_TRUE(duplicated && *duplicated) << c.gap;
        EXPECT_EQ((*duplicated)->message, "Duplicated 1 item");
        const auto& copy = canvas.document.annotations.back();
        EXPECT_NE(copy.id, note);
        // The original starts at (0, 0), so the start of the copy is the shift itself.
        EXPECT_EQ(copy.start_x, c.shift) << c.gap;
        EXPECT_EQ(copy.start_y, c.shift) << c.gap;
        // The selection passes to the copy, so a following command acts on the copy and no longer
        // on the original.
        EXPECT_EQ(canvas.document.selected_annotation_ids, std::vector<std::int64_t>{copy.id});
    }

    canvas.clear_selection();
    auto ctx = context();
    // With nothing selected the outer value is empty, which is a different answer from a duplicate
    // that failed.
    EXPECT_FALSE(active_board_commands::duplicate_selection(ctx));
}

TEST_F(BoardCommands, DuplicateErrorsPassThrough) {
    const auto note = show_arrow(0.0f, 0.0f, 100.0f, 50.0f);
    canvas.select_content({}, std::vector<std::int64_t>{note});
    with_library = false;
    auto ctx = context();
    const auto duplicated = active_board_commands::duplicate_selection(ctx);
    // There was something to duplicate, so the outer value is present and the failure sits inside
    // it.
    ASSERT_TRUE(duplicated);
    EXPECT_EQ(error_of(*duplicated), "Storage unavailable");
}

// ---- delete from board ----

TEST_F(BoardCommands, DeleteRemovesAnnotationRowsAndArchivesPlacements) {
    const auto asset = lib.add_asset(10, 10);
    const auto image = show_image(asset, 0.0f, 0.0f);
    const auto kept = show_image(asset, 50.0f, 0.0f);
    const auto a = show_arrow(0.0f, 0.0f, 1.0f, 1.0f);
    const auto b = show_arrow(0.0f, 0.0f, 2.0f, 2.0f);
    canvas.select_content(std::vector<std::int64_t>{image}, std::vector<std::int64_t>{a, b});

    auto ctx = context();
    const auto deleted = active_board_commands::delete_selected_from_board(ctx);
    ASSERT_TRUE(deleted && *deleted) << error_of(deleted);
    // With images and annotations deleted together the message counts the images only. The two
    // arrows are gone as well but are not mentioned.
    EXPECT_EQ(**deleted, "Deleted 1 image from board");
    // The two kinds end differently in the library: annotation rows are removed, while a placement
    // keeps its row and is marked as archived.
    EXPECT_EQ(lib.scalar(util::format("SELECT COUNT(*) FROM canvas_annotations WHERE id IN ({}, {})", a, b)), 0);
    EXPECT_EQ(lib.scalar(util::format("SELECT archived FROM board_items WHERE id = {}", image)), 1);
    EXPECT_EQ(lib.scalar(util::format("SELECT archived FROM board_items WHERE id = {}", kept)), 0);
    EXPECT_TRUE(committed());

    // A selection of annotations alone makes the message count those instead.
    const auto c = show_arrow(0.0f, 0.0f, 3.0f, 3.0f);
    canvas.select_content({}, std::vector<std::int64_t>{c});
    auto again = context();
    EXPECT_EQ(active_board_commands::delete_selected_from_board(again).value(), "Deleted 1 annotation");
}

TEST_F(BoardCommands, DeleteWithNothingSelectedDoesNothing) {
    show_arrow(0.0f, 0.0f, 1.0f, 1.0f);
    auto ctx = context();
    const auto deleted = active_board_commands::delete_selected_from_board(ctx);
    // Having nothing to delete is a success with no message, so a caller has to look at both
    // levels.
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_FALSE(*deleted);
    EXPECT_FALSE(committed());
}

TEST_F(BoardCommands, DeleteFailuresStopBeforeTheCommit) {
    const auto asset = lib.add_asset(10, 10);
    const auto image = show_image(asset, 0.0f, 0.0f);
    const auto note = show_arrow(0.0f, 0.0f, 1.0f, 1.0f);
    canvas.select_content(std::vector<std::int64_t>{image}, std::vector<std::int64_t>{note});

    // The annotation rows cannot go: the annotation leaves the canvas, the image stays untouched.
    lib.inject_failure("no_delete", "BEFORE DELETE ON canvas_annotations");
    auto ctx = context();
    EXPECT_NE(error_of(active_board_commands::delete_selected_from_board(ctx)).find("injected"), std::string::npos);
    // The row survives although the annotation has left the canvas, so after this failure the two
    // no longer agree.
    EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM canvas_annotations"), 1);
    EXPECT_EQ(canvas.find_annotation(note), nullptr);
    EXPECT_NE(canvas.find_image(image), nullptr);
    // The image is still selected, because the command stopped at the annotations, which it
    // handles first. The second attempt below relies on this.
    EXPECT_EQ(canvas.document.selected_item_ids, std::vector<std::int64_t>{image});
    EXPECT_FALSE(committed());

    // The placements cannot be archived: the image leaves the canvas but stays live in the library.
    lib.inject_failure("no_archive", "BEFORE UPDATE ON board_items");
    // Only the image is still selected, so this run has no annotation row to delete. The first
    // injected failure stays in place but is not reached, and the new one is.
    auto archive = context();
    EXPECT_NE(error_of(active_board_commands::delete_selected_from_board(archive)).find("injected"),
              std::string::npos);
    EXPECT_EQ(canvas.find_image(image), nullptr);
    EXPECT_EQ(live_items(), 1);
    EXPECT_FALSE(committed());
}

TEST_F(BoardCommands, DeleteWithoutALibraryWorksOnTheCanvas) {
    const auto note = show_arrow(0.0f, 0.0f, 1.0f, 1.0f);
    canvas.select_content({}, std::vector<std::int64_t>{note});
    with_library = false;
    auto ctx = context();
    // A missing library is no error here, unlike for paste and duplicate: the canvas part is
    // carried out and reported as usual.
    EXPECT_EQ(active_board_commands::delete_selected_from_board(ctx).value(), "Deleted 1 annotation");
    EXPECT_EQ(canvas.find_annotation(note), nullptr);
    // The row is still stored, since the command had no library to delete it from.
    EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM canvas_annotations"), 1);
}

// ---- front and back ----

TEST_F(BoardCommands, FrontAndBackCommitOnlyWhenTheOrderChanges) {
    const auto asset = lib.add_asset(10, 10);
    const auto back = show_image(asset, 0.0f, 0.0f);
    const auto front = show_image(asset, 5.0f, 0.0f);
    canvas.set_single_selection(front);

    auto ctx = context();
    // The image shown last is already in front, so the order stays as it was. The command answers
    // false and saves nothing.
    EXPECT_EQ(active_board_commands::move_selected_to_front(ctx).value(), false);
    EXPECT_FALSE(committed());

    EXPECT_EQ(active_board_commands::move_selected_to_back(ctx).value(), true);
    EXPECT_TRUE(committed());
    // The selected image has gone from the front to the bottom, and the library holds the new
    // order, not just the canvas.
    EXPECT_EQ(lib->load_canvas_stack_order().value(),
              (std::vector<CanvasStackItem>{CanvasStackItem::placement(front), CanvasStackItem::placement(back)}));

    lib.inject_failure("no_stack", "BEFORE INSERT ON canvas_stack_items");
    // The image is at the back now, so moving it to the front does change the order. The commit
    // that follows has to write stack rows and meets the injected failure, which the command
    // passes on.
    EXPECT_NE(error_of(active_board_commands::move_selected_to_front(ctx)).find("injected"), std::string::npos);
}

}  // namespace
