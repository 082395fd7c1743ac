// Hit tests, handles, text box pointer regions and the presses that start text box and annotation gestures.
#include "canvas/interaction.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/render_textbox.hpp"
#include "support/canvas_fixtures.hpp"
#include "support/fake_text_layouter.hpp"

namespace {

using namespace canvas::interaction;
using canvas::CanvasState;
using canvas::TextboxPointerRegion;
using canvas::TextboxTransformState;
using canvas::geometry::Point;
using canvas::geometry::Rect;
using data::board_item::CanvasStackItem;
using support::FakeTextLayouter;
using support::make_arrow;
using support::make_line;
using support::make_textbox;
using support::push_image;
using Ids = std::vector<std::int64_t>;
using R = TextboxPointerRegion;

// The centre is (400, 300), which origin_state cancels with its pan. Changing this size without
// changing that pan would shift the expected screen points in the tests below.
const Rect kCanvas{{0, 0}, {800, 600}};

// A state whose world origin sits at the canvas rect's top-left corner, so that screen = world × zoom.
CanvasState origin_state(float zoom = 1.0f) {
    CanvasState state;
    state.zoom = zoom;
    // The pan is in screen points and is not scaled by the zoom: minus half the canvas size puts
    // world (0, 0) at screen (0, 0) at any zoom. At zoom 2 a world point (100, 100) lands on
    // screen (200, 200).
    state.pan = {-400.0f, -300.0f};
    return state;
}

// Lines and arrows are hit within 10 points of the segment, not of the endless line through it,
// and the limit itself counts as a hit. Text boxes are hit in their rectangle after the minimum
// size of 240 × 56 has been applied.
TEST(Interaction, AnnotationHitsIncludeTheirEdges) {
    const CanvasState state = origin_state();
    struct Case {
        const char* what;
        data::annotation::CanvasAnnotation annotation;
        Point point;
        bool hit;
    };
    // The distances sit just on either side of the limit. 10 beyond the end and 1 below gives √101
    // ≈ 10.05, a miss. From the degenerate line's point, offsets (6, 8) give exactly 10, a hit,
    // and (7, 8) give about 10.6, a miss. The text box stored as a point reaches 10 + 240 = 250
    // and 10 + 56 = 66.
    const Case cases[] = {
        {"arrow, 10 below its middle", make_arrow(1, 0, 0, 100, 0), {50, 10}, true},
        {"arrow, 10.01 below", make_arrow(1, 0, 0, 100, 0), {50, 10.01f}, false},
        {"arrow, 10 beyond its end and 1 below", make_arrow(1, 0, 0, 100, 0), {110, 1}, false},
        {"arrow, 10 beyond its end", make_arrow(1, 0, 0, 100, 0), {110, 0}, true},
        {"degenerate line within 10 of its point", make_line(1, 50, 50, 50, 50), {56, 58}, true},
        {"degenerate line beyond 10", make_line(1, 50, 50, 50, 50), {57, 58}, false},
        {"text box stored as a point: 240 × 56 right and down", make_textbox(1, 10, 10, 10, 10), {250, 66}, true},
        {"just outside that", make_textbox(1, 10, 10, 10, 10), {250.01f, 66}, false},
        {"text box left edge", make_textbox(1, 10, 10, 300, 100), {10, 50}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(annotation_hit_test(kCanvas, state, c.annotation, c.point), c.hit) << c.what;
}

// An image's x and y are its centre in world units, so at zoom 2 both the position and the size
// double before the test. The rotation turns the rectangle about that centre.
TEST(Interaction, ImageRectangleFollowsRotationWithEdgesIncluded) {
    CanvasState state = origin_state(2.0f);
    const auto& plain = push_image(state, {.id = 1, .width = 100, .height = 50, .x = 100, .y = 100});
    // Screen centre (200, 200), half extents 100 × 50.
    EXPECT_TRUE(image_contains_point(kCanvas, state, plain, {300, 250}));
    EXPECT_FALSE(image_contains_point(kCanvas, state, plain, {300.1f, 250}));
    // A quarter turn swaps the half extents to 50 × 100, so the image covers x 150 to 250 and y
    // 100 to 300. The two points below would give the opposite answers if the rotation were
    // ignored.
    auto& turned = push_image(state, {.id = 2, .width = 100, .height = 50, .x = 100, .y = 100,
                                      .rotation = std::numbers::pi_v<float> / 2});
    EXPECT_TRUE(image_contains_point(kCanvas, state, turned, {240, 290}));
    EXPECT_FALSE(image_contains_point(kCanvas, state, turned, {290, 240}));
}

// Image 1 covers 0 to 100 on both axes and image 2 covers 10 to 110, so they overlap in most of
// their area. The line at y = 55 crosses both.
TEST(Interaction, CanvasItemHitFollowsTheStackingOrder) {
    CanvasState state = origin_state();
    push_image(state, {.id = 1, .width = 100, .height = 100, .x = 50, .y = 50});
    push_image(state, {.id = 2, .width = 100, .height = 100, .x = 60, .y = 60});
    state.document.annotations = {make_line(3, 0, 55, 200, 55)};

    // Later in the stacking order wins, even when earlier in the image list.
    state.document.stack_order = {CanvasStackItem::placement(2), CanvasStackItem::placement(1)};
    // (70, 80) lies in both images but 25 below the line, outside its 10 points of reach, so the
    // stacking order of the images alone decides.
    EXPECT_EQ(hit_test_canvas_item(kCanvas, state, {70, 80}), CanvasStackItem::placement(1));
    state.document.stack_order = {CanvasStackItem::placement(1), CanvasStackItem::placement(2)};
    EXPECT_EQ(hit_test_canvas_item(kCanvas, state, {70, 80}), CanvasStackItem::placement(2));
    // The line is not in the stored order, so it comes last: frontmost.
    EXPECT_EQ(hit_test_canvas_item(kCanvas, state, {70, 60}), CanvasStackItem::annotation(3));
    // (5, 5) is outside image 2, which starts at 10, and 50 from the line. The search has to go on
    // past the frontmost items to reach image 1 at the back.
    EXPECT_EQ(hit_test_canvas_item(kCanvas, state, {5, 5}), CanvasStackItem::placement(1));
    EXPECT_FALSE(hit_test_canvas_item(kCanvas, state, {500, 500}));
}

// Without rotation the image's corners and those of its bounding box coincide, and the two hit
// tests could not be told apart. At 45° they are 70.7 points from each other, far more than the
// reach of either.
TEST(Interaction, RotationCornersAreTheImagesOwnAndHandlesTheBoundingBoxs) {
    CanvasState state = origin_state();
    // 100 × 100 at (200, 200) turned 45°: its corners lie on the axes, 70.7 from the centre.
    const auto& image = push_image(state, {.id = 1, .width = 100, .height = 100, .x = 200, .y = 200,
                                           .rotation = std::numbers::pi_v<float> / 4});
    const float r = 50.0f * std::numbers::sqrt2_v<float>;
    struct Case {
        const char* what;
        Point point;
        bool rotation;
        std::uint8_t handle;
    };
    // Handle numbers run row by row: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right. The
    // offsets of 13.9 check that the reach extends outside the corner.
    const Case cases[] = {
        {"top corner of the image", {200, 200 - r}, true, kNoImageHandle},
        {"13.9 from the left corner", {200 - r - 13.9f, 200}, true, kNoImageHandle},
        {"bounding box top-left", {200 - r, 200 - r}, false, 0},
        {"bounding box top-right", {200 + r, 200 - r}, false, 1},
        {"bounding box bottom-left, 13.9 away", {200 - r, 200 + r + 13.9f}, false, 2},
        {"bounding box bottom-right", {200 + r, 200 + r}, false, 3},
        {"centre", {200, 200}, false, kNoImageHandle},
    };
    // Both hit tests see every point, so a row that expects one of them to answer also checks that
    // the other stays silent.
    for (const auto& c : cases) {
        EXPECT_EQ(hit_test_image_rotation_corner(kCanvas, state, image, c.point), c.rotation) << c.what;
        EXPECT_EQ(hit_test_image_resize_handle(kCanvas, state, image, c.point), c.handle) << c.what;
    }
}

// The corners reach 14 points as a circle and are tried before the edges. The edge bands reach 14
// points to both sides of the edge, so a handle can be taken from inside or outside the box.
TEST(Interaction, TextboxHandlesCornersFirstThenBandsInOrder) {
    const CanvasState state = origin_state();
    const auto tall = make_textbox(1, 100, 100, 400, 300);  // screen box (100,100)-(400,300)
    const auto shorter = make_textbox(2, 100, 100, 100, 100);  // 240 × 56: (100,100)-(340,156)
    const auto flat = make_textbox(3, 100, 100, 400, 120);
    // The flat box is 300 × 20 in world units and is raised to 300 × 56, which at zoom 0.25 covers
    // screen (25, 25) to (100, 39). The minimum size is thus applied in world units, before the
    // zoom.
    CanvasState small_zoom = origin_state(0.25f);  // 240 × 56 world → 60 × 14 on screen
    struct Case {
        const char* what;
        // Rows point at their own state and box because the zoom differs between them. The objects
        // are locals declared above the table and outlive it.
        const CanvasState* state;
        const data::annotation::CanvasAnnotation* box;
        Point point;
        std::optional<R> region;
    };
    // In the short box (60, 30) is 5 from the top edge and 9 from the bottom one, so both bands
    // hold it and the top wins. (113, 32) is 13 right of the box and 7 from either right corner
    // vertically, about 14.8 in all. That misses the corners, and a height of 14 leaves no side
    // band between them.
    const Case cases[] = {
        {"top-left corner", &state, &tall, {100, 100}, R::TopLeft},
        {"14 outside the top-right corner", &state, &tall, {414, 100}, R::TopRight},
        {"near bottom-left", &state, &tall, {92, 308}, R::BottomLeft},
        {"bottom-right", &state, &tall, {400, 300}, R::BottomRight},
        {"top band, 14 above", &state, &tall, {250, 86}, R::Top},
        {"right band", &state, &tall, {410, 200}, R::Right},
        {"bottom band inside", &state, &tall, {250, 290}, R::Bottom},
        {"left band", &state, &tall, {100, 200}, R::Left},
        {"body", &state, &tall, {250, 200}, std::nullopt},
        {"beyond the bands", &state, &tall, {250, 85}, std::nullopt},
        {"minimum size applies", &state, &shorter, {340, 156}, R::BottomRight},
        // At zoom 0.25 the box is 75 × 14 points: both bands overlap and the side bands are empty.
        {"short box: top band before bottom", &small_zoom, &flat, {60, 30}, R::Top},
        {"short box: no side band", &small_zoom, &flat, {113, 32}, std::nullopt},
        {"short box: corner", &small_zoom, &flat, {25, 25}, R::TopLeft},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hit_test_textbox_resize_handle(kCanvas, *c.state, *c.box, c.point), c.region) << c.what;
    }
}

// Opposite corners share a diagonal and opposite edges share a direction, so eight handles need
// four cursors. The body is no resize handle and yields no icon.
TEST(Interaction, ResizeCursors) {
    EXPECT_EQ(textbox_resize_cursor_icon(R::TopLeft), CursorIcon::ResizeNwSe);
    EXPECT_EQ(textbox_resize_cursor_icon(R::BottomRight), CursorIcon::ResizeNwSe);
    EXPECT_EQ(textbox_resize_cursor_icon(R::TopRight), CursorIcon::ResizeNeSw);
    EXPECT_EQ(textbox_resize_cursor_icon(R::BottomLeft), CursorIcon::ResizeNeSw);
    EXPECT_EQ(textbox_resize_cursor_icon(R::Top), CursorIcon::ResizeVertical);
    EXPECT_EQ(textbox_resize_cursor_icon(R::Bottom), CursorIcon::ResizeVertical);
    EXPECT_EQ(textbox_resize_cursor_icon(R::Left), CursorIcon::ResizeHorizontal);
    EXPECT_EQ(textbox_resize_cursor_icon(R::Right), CursorIcon::ResizeHorizontal);
    EXPECT_FALSE(textbox_resize_cursor_icon(R::Body));
}

// The anchor is the point that stays put while the pointer drags the other side. The result is
// ordered again after a crossing, so min stays above and left of max, and is then raised to at
// least 240 × 56.
TEST(Interaction, ResizedTextboxRectFlipsOverTheAnchorAndGrowsRightAndDown) {
    const Rect start{{100, 100}, {500, 300}};
    struct Case {
        const char* what;
        R region;
        Point anchor;
        Point pointer;
        Rect expected;
    };
    // For an edge one pointer coordinate counts and the other axis comes from the start rectangle.
    // The left edge at 400 with its anchor at 500 leaves a width of 100, so the right side moves
    // to 400 + 240 = 640, past the anchor. The top-left drag to (490, 290) leaves 10 × 10, which
    // becomes (730, 346) at the far corner.
    const Case cases[] = {
        {"corner dragged past the anchor flips", R::BottomRight, {100, 100}, {-300, -100}, {{-300, -100}, {100, 100}}},
        {"top edge keeps x from the start", R::Top, {300, 300}, {0, 50}, {{100, 50}, {500, 300}}},
        {"top edge crossing the anchor", R::Top, {300, 300}, {0, 500}, {{100, 300}, {500, 500}}},
        {"left edge narrower than 240 grows right of the anchor", R::Left, {500, 200}, {400, 0},
         {{400, 100}, {640, 300}}},
        {"height below 56 grows downward", R::Bottom, {300, 100}, {0, 120}, {{100, 100}, {500, 156}}},
        {"top-left to a point grows right and down", R::TopLeft, {500, 300}, {490, 290}, {{490, 290}, {730, 346}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resized_textbox_rect(c.region, start, c.anchor, c.pointer), c.expected) << c.what;
    }
}

// The fake layouter makes each character 10 points wide, so text sizes can be worked out by hand
// and do not depend on a font.
TEST(Interaction, TextRegionOnlyWhileEditingAndAnEmptyTextGets80To120Points) {
    FakeTextLayouter layouter(10.0f);
    CanvasState state = origin_state();
    state.document.annotations = {make_textbox(1, 0, 0, 400, 200, "abc"), make_textbox(2, 0, 300, 400, 500, "")};
    auto region = [&](std::int64_t id, Point p) {
        return canvas::render::textbox_pointer_region(layouter, kCanvas, state, *state.find_annotation(id), p);
    };
    // Text area starts at (8, 8); "abc" is 30 wide and one 20-point row high (Medium at zoom 1).
    EXPECT_EQ(region(1, {20, 20}), R::Body);
    // The same point changes from Body to Text through this call alone, which shows that the
    // region depends on the editing state and not just on geometry.
    state.begin_textbox_edit(1);
    EXPECT_EQ(region(1, {20, 20}), R::Text);
    // The text ends at 8 + 30 = 38 and 8 + 20 = 28. The y used here is the next float above 28, so
    // the lower edge must not be cut off by rounding.
    EXPECT_EQ(region(1, {38, 28.000002f}), R::Text) << "edges included";
    EXPECT_EQ(region(1, {39, 20}), R::Body);
    // 196 is 4 above the box's lower edge and far below the text, so the resize band still works
    // during an edit.
    EXPECT_EQ(region(1, {200, 196}), R::Bottom);
    EXPECT_EQ(region(1, {200, 600}), R::Outside);

    // An empty text: 120 points wide in a wide box, one row high.
    state.begin_textbox_edit(2);
    // The text area of box 2 starts at (8, 308). With 120 points of width and one row it ends at
    // (128, 328), so x = 129 and, further down, y = 329 each miss it by one point.
    EXPECT_EQ(region(2, {129, 320}), R::Body);
    EXPECT_EQ(region(2, {127, 310}), R::Text) << "the text wins over the top band it lies in";
    EXPECT_EQ(region(2, {20, 329}), R::Body);

    // The rectangle is also tested directly, without a box around it, to reach area sizes below
    // the 240 × 56 minimum.
    const auto empty = layouter.layout(" ", 20, 100);
    auto text_rect = [&](float area_width) {
        return canvas::render::textbox_text_interactive_rect_from_galley(
            layouter, Rect{{0, 0}, {area_width, 10}}, empty, data::annotation::CanvasAnnotationTextSize::Medium, true,
            1.0f);
    };
    EXPECT_EQ(text_rect(500).width(), 120.0f);
    // 100 lies between the limits of 80 and 120, so the width follows the area. At 50 the area
    // wins over the lower limit of 80.
    EXPECT_EQ(text_rect(100).width(), 100.0f);
    EXPECT_EQ(text_rect(50).width(), 50.0f) << "never wider than the area";
    EXPECT_EQ(text_rect(50).height(), 10.0f) << "never taller than the area";
}

// A press changes selection, edits and gestures, so tests build a fresh fixture for each
// independent press.
struct PressFixture {
    FakeTextLayouter layouter{10.0f};
    CanvasState state = origin_state();

    PressFixture() {
        // Box 2 is stored as 10 × 10 but acts as (0, 400) to (240, 456). Its text is a single
        // blank, which counts as empty when an edit is finished with clean-up.
        state.document.annotations = {make_textbox(1, 100, 100, 500, 300, "hello"), make_textbox(2, 0, 400, 10, 410, " "),
                                      make_line(3, 0, 0, 50, 50)};
        push_image(state, {.id = 9});
    }
    // The id must exist, since the lookup result is dereferenced at once. The result tells whether
    // the press was taken by the text box.
    bool press(std::int64_t id, Point p) {
        return handle_textbox_primary_press(layouter, kCanvas, state, *state.find_annotation(id), p);
    }
};

TEST(Interaction, PrimaryPressOutsideOrOnTheEditedText) {
    PressFixture f;
    EXPECT_FALSE(f.press(1, {700, 500}));
    EXPECT_FALSE(f.state.interaction.textbox_transform);

    f.state.begin_textbox_edit(1);
    // The text of box 1 starts 8 points inside it and covers (108, 108) to (158, 128). The press
    // is reported as handled, yet starts no move or resize, so the edit goes on.
    EXPECT_TRUE(f.press(1, {110, 110}));
    EXPECT_EQ(f.state.interaction.editing_textbox_id, 1) << "the editor takes the click";
    EXPECT_FALSE(f.state.interaction.textbox_transform);
}

TEST(Interaction, PrimaryPressOnAHandleOfTheOnlySelectedBoxStartsAResize) {
    struct Case {
        R region;
        Point point;
        Point anchor;
    };
    // The anchor is the opposite corner or, for an edge pressed at its middle, the middle of the
    // opposite edge.
    const Case cases[] = {
        {R::TopLeft, {100, 100}, {500, 300}},    {R::TopRight, {500, 100}, {100, 300}},
        {R::BottomLeft, {100, 300}, {500, 100}}, {R::BottomRight, {500, 300}, {100, 100}},
        {R::Top, {300, 100}, {300, 300}},        {R::Right, {500, 200}, {100, 200}},
        {R::Bottom, {300, 300}, {300, 100}},     {R::Left, {100, 200}, {500, 200}},
    };
    for (const auto& c : cases) {
        PressFixture f;
        f.state.document.selected_annotation_ids = {1};
        // A selected image and leftovers of other gestures are planted here so that the checks at
        // the end of the loop prove the press clears them. The image does not keep box 1 from
        // counting as the only selected annotation.
        f.state.document.selected_item_ids = {9};
        f.state.interaction.move_drag = canvas::MoveDragState{};
        f.state.interaction.draft_kind = data::annotation::CanvasAnnotationKind::Line;
        ASSERT_TRUE(f.press(1, c.point));
        ASSERT_TRUE(f.state.interaction.textbox_transform);
        // get_if gives null if the press started a move instead, so the assertion has to come
        // before the fields are read.
        const auto* resize = std::get_if<TextboxTransformState::Resize>(&f.state.interaction.textbox_transform->value);
        ASSERT_TRUE(resize) << static_cast<int>(c.region);
        EXPECT_EQ(resize->region, c.region);
        EXPECT_EQ(resize->anchor, c.anchor) << static_cast<int>(c.region);
        EXPECT_EQ(resize->start_rect, (Rect{{100, 100}, {500, 300}}));
        EXPECT_TRUE(f.state.document.selected_item_ids.empty());
        EXPECT_FALSE(f.state.interaction.move_drag);
        EXPECT_FALSE(f.state.interaction.draft_kind);
    }
}

TEST(Interaction, PrimaryPressOnAHandleOfAJointSelectionStartsAPendingMove) {
    PressFixture f;
    f.state.document.selected_annotation_ids = {1, 3};
    // (500, 300) is the bottom-right corner, the same point that starts a resize when box 1 is
    // selected alone. A second selected annotation, even a line, turns it into a move.
    ASSERT_TRUE(f.press(1, {500, 300}));
    const auto* move = std::get_if<TextboxTransformState::PendingMove>(&f.state.interaction.textbox_transform->value);
    ASSERT_TRUE(move);
    EXPECT_EQ(move->ids, Ids{1}) << "lines are left out";
    EXPECT_EQ(f.state.document.selected_annotation_ids, (Ids{1, 3})) << "selection kept";
    // The press position is on screen and the start is in world units. They are equal here because
    // origin_state maps one onto the other at zoom 1.
    EXPECT_EQ(move->press_pos, (Point{500, 300}));
    EXPECT_EQ(move->start_world, (Point{500, 300}));
}

TEST(Interaction, PrimaryPressOnTheBodyEndsEditsThenStartsAPendingMove) {
    {
        // The edited box itself: stopped without clean-up, so an empty box survives.
        PressFixture f;
        f.state.begin_textbox_edit(2);
        // (200, 440) is in the body: right of the empty text, which ends at x = 128, and 16 above
        // the lower edge, just beyond the 14-point band.
        ASSERT_TRUE(f.press(2, {200, 440}));
        EXPECT_FALSE(f.state.interaction.editing_textbox_id);
        // Clean-up would have removed this blank box while it was being pressed, leaving the
        // pending move without its subject.
        EXPECT_TRUE(f.state.find_annotation(2));
        EXPECT_TRUE(std::holds_alternative<TextboxTransformState::PendingMove>(
            f.state.interaction.textbox_transform->value));
    }
    {
        // Another box being edited is finished, with its clean-up.
        PressFixture f;
        f.state.begin_textbox_edit(2);
        f.state.interaction.image_transform = canvas::ImageTransformState{canvas::ImageTransformState::Rotate{9, 0, {}}};
        ASSERT_TRUE(f.press(1, {300, 200}));
        // Finishing the edit deletes the blank box and records its id among the removed ones,
        // while the press on box 1 still goes through.
        EXPECT_FALSE(f.state.find_annotation(2));
        EXPECT_EQ(f.state.document.removed_annotation_ids, Ids{2});
        EXPECT_FALSE(f.state.interaction.image_transform);
        EXPECT_EQ(f.state.document.selected_annotation_ids, Ids{1});
        const auto* move = std::get_if<TextboxTransformState::PendingMove>(&f.state.interaction.textbox_transform->value);
        ASSERT_TRUE(move);
        // The size is asserted first because the next line indexes the list.
        ASSERT_EQ(move->rects.size(), 1u);
        EXPECT_EQ(move->rects[0], (canvas::TextboxRect{1, {100, 100}, {500, 300}}));
    }
}

TEST(Interaction, PendingMoveAndAnnotationDragSelectionRules) {
    PressFixture f;
    f.state.document.annotations.push_back(make_arrow(4, 10, 20, 30, 40));
    f.state.document.selected_item_ids = {9};
    // The order 3, 1, 4 is deliberately neither sorted nor that of the annotation list, so that a
    // reordering would show.
    f.state.document.selected_annotation_ids = {3, 1, 4};
    f.state.interaction.marquee = canvas::Marquee{};
    f.state.interaction.move_preview_placeholders = {{"", 0, {}, {}}};

    // Starting a move clears the image selection, the marquee and old preview placeholders, but
    // leaves a selection that already contains the pressed box.
    begin_textbox_pending_move(kCanvas, f.state, 1, {120, 130});
    EXPECT_TRUE(f.state.document.selected_item_ids.empty());
    EXPECT_EQ(f.state.document.selected_annotation_ids, (Ids{3, 1, 4})) << "already selected: kept";
    EXPECT_FALSE(f.state.interaction.marquee);
    EXPECT_TRUE(f.state.interaction.move_preview_placeholders.empty());

    begin_annotation_drag(kCanvas, f.state, 4, {15, 25});
    ASSERT_TRUE(f.state.interaction.annotation_drag);
    const auto& drag = *f.state.interaction.annotation_drag;
    EXPECT_EQ(drag.ids, (Ids{3, 4})) << "text boxes left out, selection order kept";
    // Snapshots run parallel to the ids: index 1 belongs to arrow 4 and holds its coordinates from
    // before the drag.
    EXPECT_EQ(drag.snapshots[1], (canvas::AnnotationSnapshot{4, 10, 20, 30, 40}));
    EXPECT_EQ(drag.start_world, (Point{15, 25}));
    EXPECT_FALSE(f.state.interaction.textbox_transform) << "the annotation drag replaces the text box move";

    // A press on a selected line keeps the whole selection, including text box 1, although the
    // drag itself does not move that box.
    begin_annotation_drag(kCanvas, f.state, 3, {0, 0});
    EXPECT_EQ(f.state.document.selected_annotation_ids, (Ids{3, 1, 4}));
    f.state.document.annotations.push_back(make_line(5, 0, 0, 1, 1));
    begin_annotation_drag(kCanvas, f.state, 5, {0, 0});
    EXPECT_EQ(f.state.document.selected_annotation_ids, Ids{5}) << "not selected: selected alone";
    EXPECT_EQ(f.state.interaction.annotation_drag->ids, Ids{5});
}

}  // namespace
