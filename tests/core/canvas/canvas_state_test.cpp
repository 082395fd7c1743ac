// The canvas state itself: defaults, camera mapping, the complete stacking order, the hand-over of changes
// and the selection operations.
#include "canvas/canvas.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "canvas/interaction.hpp"
#include "support/canvas_fixtures.hpp"

namespace {

using canvas::CanvasState;
using canvas::geometry::Point;
using canvas::geometry::Rect;
using data::board_item::CanvasStackItem;
using support::make_line;
using support::make_textbox;
using support::push_image;

// Short names for the two functions that make stack entries: P for an image's placement, A for an
// annotation. The same number in P and A means two different things.
constexpr auto P = CanvasStackItem::placement;
constexpr auto A = CanvasStackItem::annotation;

TEST(CanvasState, FreshStateDefaults) {
    const CanvasState state;
    EXPECT_EQ(state.zoom, 1.0f);
    // The extra parentheses are needed because the preprocessor would split the braces at the
    // comma into two macro arguments.
    EXPECT_EQ(state.pan, (Point{0.0f, 0.0f}));
    EXPECT_EQ(state.layout_gap, 24.0f);
    EXPECT_EQ(state.rotation_snap_degrees, 15.0f);
    EXPECT_EQ(state.background, data::board_item::CanvasBackground::None);
    EXPECT_EQ(state.render.grid_level, 0);
    EXPECT_TRUE(state.document.images.empty());
    EXPECT_FALSE(state.document.stack_order_dirty);
    EXPECT_FALSE(state.interaction.editing_textbox_id);
    EXPECT_FALSE(state.interaction.focus_textbox_editor);
    // An optional converts to false when it is empty, so these checks mean that no edit and no
    // draft is under way.
    EXPECT_FALSE(state.interaction.draft_kind);
}

TEST(CanvasState, ScreenToWorldAndBack) {
    CanvasState state;
    const Rect viewport{{100.0f, 50.0f}, {500.0f, 350.0f}};  // centre (300, 200)
    // Without a pan, the centre of the viewport is the world origin at any zoom.
    for (float zoom : {0.01f, 1.0f, 7.5f}) {
        state.zoom = zoom;
        EXPECT_EQ(state.screen_to_world(viewport, {300.0f, 200.0f}), (Point{0.0f, 0.0f}));
    }
    // The pan counts in screen units: (330 - 300 - 10) / 2 = 10 in the world, and back 300 + 10 +
    // 10 x 2 = 330. A pan in world units would give 5 for the first.
    state.zoom = 2.0f;
    state.pan = {10.0f, 0.0f};
    EXPECT_EQ(state.screen_to_world(viewport, {330.0f, 200.0f}), (Point{10.0f, 0.0f}));
    EXPECT_EQ(state.world_to_screen(viewport, {10.0f, 0.0f}), (Point{330.0f, 200.0f}));
    // The world point in between is (-93.5, -77.5). Both numbers are exact in binary, so the round
    // trip can be compared without a tolerance.
    EXPECT_EQ(state.world_to_screen(viewport, state.screen_to_world(viewport, {123.0f, 45.0f})),
              (Point{123.0f, 45.0f}));
}

TEST(CanvasState, AnnotationScreenRectAppliesMinimumSizeAndLinePadding) {
    CanvasState state;
    state.zoom = 2.0f;
    state.pan = {5.0f, 0.0f};
    const Rect viewport{{0.0f, 0.0f}, {200.0f, 100.0f}};  // centre (100, 50)
    // A text box stored as a single point spans 240 × 56 world units to the right and downward.
    const auto box = canvas::interaction::annotation_screen_rect(viewport, state, make_textbox(1, 10, 10, 10, 10));
    // The upper left corner is 100 + 5 + 10 x 2 = 125 and 50 + 10 x 2 = 70. The minimum size
    // scales with the zoom: 240 x 2 = 480 and 56 x 2 = 112 lead to 605 and 182.
    EXPECT_EQ(box, (Rect{{125.0f, 70.0f}, {605.0f, 182.0f}}));
    // A line drawn right to left is padded by 10 points around both screen end points.
    const auto line = canvas::interaction::annotation_screen_rect(viewport, state, make_line(2, 20, 5, 0, 0));
    // The end points lie at (145, 60) and (105, 50) on the screen. The padding of 10 is added
    // after the zoom, so it is not doubled.
    EXPECT_EQ(line, (Rect{{95.0f, 40.0f}, {155.0f, 70.0f}}));
}

TEST(CanvasState, TakeDocumentChangesDrainsEverythingOnce) {
    CanvasState state;
    push_image(state, {.id = 3});
    push_image(state, {.id = 5});
    state.document.annotations = {make_line(7, 0, 0, 1, 1)};
    state.document.stack_order = {P(5), A(7)};
    // The dirty ids are in another order than the images, and the changes come out in the order of
    // the dirty list: 5, then 3. Ids without an image are skipped.
    state.document.dirty_item_ids = {5, 42, 3};  // 42 names no image
    state.document.dirty_annotation_ids = {99, 7};
    state.document.removed_annotation_ids = {11};

    // Taking the changes also empties the lists, so whoever calls this has to keep the result: a
    // second call does not give it again.
    auto changes = state.take_document_changes();
    ASSERT_EQ(changes.dirty_items.size(), 2u);
    EXPECT_EQ(changes.dirty_items[0].id, 5);
    EXPECT_EQ(changes.dirty_items[1].id, 3);
    ASSERT_EQ(changes.dirty_annotations.size(), 1u);
    EXPECT_EQ(changes.dirty_annotations[0].id, 7);
    EXPECT_EQ(changes.removed_annotation_ids, std::vector<std::int64_t>{11});
    EXPECT_FALSE(changes.stack_order) << "order not marked";

    // Missing ids are dropped for good: an image 42 arriving later does not bring its id back.
    push_image(state, {.id = 42});
    // Nothing has been marked since the first call. Image 42 exists by now, so it would turn up
    // here if its id had been kept.
    auto again = state.take_document_changes();
    EXPECT_TRUE(again.dirty_items.empty());
    EXPECT_TRUE(again.dirty_annotations.empty());
    EXPECT_TRUE(again.removed_annotation_ids.empty());
    EXPECT_FALSE(again.stack_order);

    // A marked order comes back complete, and the stored one is left as it was.
    state.document.stack_order_dirty = true;
    auto ordered = state.take_document_changes();
    ASSERT_TRUE(ordered.stack_order);
    // The stored order comes first, then the images it does not mention, in the order of the image
    // list.
    EXPECT_EQ(*ordered.stack_order, (std::vector<CanvasStackItem>{P(5), A(7), P(3), P(42)}));
    EXPECT_EQ(state.document.stack_order, (std::vector<CanvasStackItem>{P(5), A(7)}));
    EXPECT_FALSE(state.document.stack_order_dirty);
}

// An order that is present but empty differs from no order at all: the first says that the board
// has nothing left to stack, the second that the order was not marked. Testing only for emptiness
// would mix the two.
TEST(CanvasState, MarkedOrderOfAnEmptyBoardIsPresentAndEmpty) {
    CanvasState state;
    state.document.stack_order = {P(1), A(2)};  // both gone
    state.document.stack_order_dirty = true;
    const auto changes = state.take_document_changes();
    ASSERT_TRUE(changes.stack_order);
    EXPECT_TRUE(changes.stack_order->empty());
}

// The stored order may be out of date. Entries whose image or annotation is gone and repeats are
// dropped, then missing images and after them missing annotations are appended, each in the order
// of its own list.
TEST(CanvasState, OrderedItemsBackToFront) {
    struct Case {
        const char* what;
        std::vector<CanvasStackItem> stored;
        std::vector<std::int64_t> images;
        std::vector<std::int64_t> annotations;
        std::vector<CanvasStackItem> expected;
    };
    // In the third case P(7) finds no image 7 and A(3) no annotation 3, so both are dropped
    // although the numbers exist on the other side. The two items are then appended as if nothing
    // had been stored.
    const Case cases[] = {
        {"repeat and deleted entry dropped, missing image appended",
         {A(7), P(3), P(3), P(9)}, {3, 5}, {7}, {A(7), P(3), P(5)}},
        {"empty stored order: images, then annotations", {}, {2, 1}, {8, 6}, {P(2), P(1), A(8), A(6)}},
        {"a placement id never matches an annotation", {P(7), A(3)}, {3}, {7}, {P(3), A(7)}},
        {"complete stored order kept as it is", {A(6), P(1), A(8), P(2)}, {2, 1}, {8, 6}, {A(6), P(1), A(8), P(2)}},
    };
    for (const auto& c : cases) {
        CanvasState state;
        for (auto id : c.images) push_image(state, {.id = id});
        for (auto id : c.annotations) state.document.annotations.push_back(make_line(id, 0, 0, 1, 1));
        state.document.stack_order = c.stored;
        EXPECT_EQ(state.ordered_canvas_items_back_to_front(), c.expected) << c.what;
    }
}

TEST(CanvasState, MergeIdsKeepsFirstListAndDropsLaterRepeats) {
    // The second list adds only ids that are not there yet: 2 is known, the first 3 is new, the
    // second 3 is not. Repeats within the first list stay, as the next check shows.
    EXPECT_EQ(canvas::merge_ids(std::vector<std::int64_t>{1, 2}, std::vector<std::int64_t>{2, 3, 3}),
              (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(canvas::merge_ids(std::vector<std::int64_t>{4, 4}, std::vector<std::int64_t>{}),
              (std::vector<std::int64_t>{4, 4}));
}

// The selection operations: what each leaves in both selection lists, starting from images 1 to 3 and
// annotations 10 and 11 with image 1 and annotation 10 selected.
TEST(CanvasState, SelectionOperations) {
    using Ids = std::vector<std::int64_t>;
    // Each operation is a lambda without captures, which is why a plain function pointer can hold
    // it.
    struct Case {
        const char* what;
        void (*apply)(CanvasState&);
        Ids items;
        Ids annotations;
    };
    // Only some operations check that an id exists: select_items and select_content drop unknown
    // ids, while set_single_selection and add_to_selection take 55 and 56 although there are no
    // such images. The additive marquee merges {1} with {1, 2, 2} to {1, 2}, but the replacing one
    // keeps its repeats.
    const Case cases[] = {
        {"select_items keeps present ids in order, repeats too",
         [](CanvasState& s) { s.select_items(Ids{3, 99, 2, 3}); }, {3, 2, 3}, {}},
        {"select_content checks both lists",
         [](CanvasState& s) { s.select_content(Ids{2, 77}, Ids{11, 12}); }, {2}, {11}},
        {"select_all_content", [](CanvasState& s) { s.select_all_content(); }, {1, 2, 3}, {10, 11}},
        {"clear_selection", [](CanvasState& s) { s.clear_selection(); }, {}, {}},
        {"set_single_selection does not check the id", [](CanvasState& s) { s.set_single_selection(55); }, {55}, {}},
        {"add_to_selection appends once", [](CanvasState& s) { s.add_to_selection(1), s.add_to_selection(56); },
         {1, 56}, {10}},
        {"add_annotation_to_selection appends once",
         [](CanvasState& s) { s.add_annotation_to_selection(10), s.add_annotation_to_selection(11); }, {1}, {10, 11}},
        {"marquee additive merges",
         [](CanvasState& s) { s.set_marquee_selection(Ids{1, 2, 2}, Ids{11}, true); }, {1, 2}, {10, 11}},
        {"marquee replacing keeps the lists as given",
         [](CanvasState& s) { s.set_marquee_selection(Ids{2, 3, 3}, Ids{}, false); }, {2, 3, 3}, {}},
    };
    for (const auto& c : cases) {
        CanvasState state;
        for (std::int64_t id : {1, 2, 3}) push_image(state, {.id = id});
        state.document.annotations = {make_line(10, 0, 0, 1, 1), make_line(11, 0, 0, 1, 1)};
        state.document.selected_item_ids = {1};
        state.document.selected_annotation_ids = {10};
        // A rotation is under way before each operation, so the last check shows that the
        // operation itself ended it.
        state.interaction.image_transform = canvas::ImageTransformState{canvas::ImageTransformState::Rotate{1, 0.0f, {}}};
        c.apply(state);
        EXPECT_EQ(state.document.selected_item_ids, c.items) << c.what;
        EXPECT_EQ(state.document.selected_annotation_ids, c.annotations) << c.what;
        EXPECT_FALSE(state.interaction.image_transform) << c.what << ": pointer transforms end";
    }
}

}  // namespace
