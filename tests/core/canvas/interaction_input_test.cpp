// The canvas input state machine driven by scripted frames: tools, crop presses, drafts, right-click,
// double click, marquee, camera and keys, and presses off the canvas.
#include "canvas/interaction_input.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/canvas_fixtures.hpp"
#include "support/input_driver.hpp"

namespace {

using canvas::CanvasState;
using canvas::geometry::Point;
using canvas::geometry::Rect;
using data::annotation::CanvasAnnotationKind;
using support::InputDriver;
using support::make_line;
using support::make_textbox;
using support::push_image;
using Ids = std::vector<std::int64_t>;

// Arrow wins over line and line over text box when several keys are down, and a text field that
// wants keys turns the T tool off. Image 1 is selected beforehand but lies away from the press, so
// the test can see the selection being cleared.
TEST(CanvasInput, ToolPriorityAndTextFocus) {
    struct Case {
        const char* what;
        bool a, l, t, wants_text;
        std::optional<CanvasAnnotationKind> tool;
    };
    const Case cases[] = {
        {"A and L: arrow", true, true, false, false, CanvasAnnotationKind::Arrow},
        {"all three: arrow", true, true, true, false, CanvasAnnotationKind::Arrow},
        {"L and T: line", false, true, true, false, CanvasAnnotationKind::Line},
        {"T: text box", false, false, true, false, CanvasAnnotationKind::Textbox},
        {"T while a text field wants keys: none", false, false, true, true, std::nullopt},
        {"nothing held: none", false, false, false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        InputDriver d;
        push_image(d.state, {.id = 1, .x = 400, .y = 300});
        d.state.document.selected_item_ids = {1};
        d.keys.key_a = c.a;
        d.keys.key_l = c.l;
        d.keys.key_t = c.t;
        d.keys.wants_text = c.wants_text;
        d.press({100, 100});
        // Compares two optionals, so the rows without a tool also check that no draft was started.
        EXPECT_EQ(d.state.interaction.draft_kind, c.tool) << c.what;
        // A tool clears the selection and starts no marquee; an empty-canvas press without one does both.
        EXPECT_EQ(d.state.interaction.marquee.has_value(), !c.tool) << c.what;
        EXPECT_TRUE(d.state.document.selected_item_ids.empty()) << c.what;
    }
}

TEST(CanvasInput, DraftsBecomePendingAnnotations) {
    struct Case {
        const char* what;
        bool text_tool;
        Point from, to;
        std::optional<Rect> expected;  // start and end of the pending annotation
    };
    // A click gives 100 + 240 = 340 and 100 + 56 = 156. A text box drawn from right to left is
    // sorted to its top left corner and raised to a height of 56, while a line keeps its drawn
    // direction and has to be longer than 2.0.
    const Case cases[] = {
        {"text box click: 240 x 56 from the click", true, {100, 100}, {100, 100}, Rect{{100, 100}, {340, 156}}},
        {"text box drawn 300 x 20 becomes 300 x 56", true, {400, 120}, {100, 100}, Rect{{100, 100}, {400, 156}}},
        {"line of exactly 2.0 is discarded", false, {100, 100}, {102, 100}, std::nullopt},
        {"line of 2.01 is kept, ends as drawn", false, {100, 100}, {102.01f, 100}, Rect{{100, 100}, {102.01f, 100}}},
        {"line drawn backwards keeps its ends", false, {300, 300}, {100, 200}, Rect{{300, 300}, {100, 200}}},
    };
    for (const auto& c : cases) {
        InputDriver d;
        (c.text_tool ? d.keys.key_t : d.keys.key_l) = true;
        d.press(c.from);
        d.hold(c.to);
        d.release(c.to);
        const auto& pending = d.state.interaction.pending_annotation;
        // Has to stop the test on a mismatch: past the continue below, both optionals are known to
        // be set and can be dereferenced.
        ASSERT_EQ(pending.has_value(), c.expected.has_value()) << c.what;
        // The draft ends on release even when the line was too short to keep.
        EXPECT_FALSE(d.state.interaction.draft_kind.has_value()) << c.what;
        if (!pending) continue;
        EXPECT_EQ(pending->kind, c.text_tool ? CanvasAnnotationKind::Textbox : CanvasAnnotationKind::Line) << c.what;
        // Through screen_to_world and back: within float rounding of the drawn points.
        EXPECT_NEAR(pending->start.x, c.expected->min.x, 1e-4f) << c.what;
        EXPECT_NEAR(pending->start.y, c.expected->min.y, 1e-4f) << c.what;
        EXPECT_NEAR(pending->end.x, c.expected->max.x, 1e-4f) << c.what;
        EXPECT_NEAR(pending->end.y, c.expected->max.y, 1e-4f) << c.what;
        EXPECT_EQ(pending->text_size, data::annotation::CanvasAnnotationTextSize::Medium) << c.what;
        EXPECT_TRUE(pending->text.empty()) << c.what;
    }
}

// Unlike the T tool, the crop key still counts while a text field wants keys. The press also
// selects the image it lands on.
TEST(CanvasInput, CropPressWorksWhileATextFieldWantsKeys) {
    InputDriver d;
    // 100 x 50 pixels at the canvas's (400, 300): screen box (350, 275)-(450, 325).
    push_image(d.state, {.id = 1, .x = 400, .y = 300});
    d.keys.key_c = true;
    d.keys.wants_text = true;
    d.press({360, 280});
    ASSERT_TRUE(d.state.interaction.crop_drag.has_value());
    EXPECT_EQ(d.state.document.selected_item_ids, Ids{1});
    d.hold({500, 300});
    // The drag keeps the raw pointer position, here 50 points past the image. The clamping shows
    // up only in the request made on release.
    EXPECT_EQ(d.state.interaction.crop_drag->current, (Point{500, 300}));
    d.release({500, 300});
    EXPECT_FALSE(d.state.interaction.crop_drag.has_value());
    ASSERT_TRUE(d.state.interaction.pending_crop_request.has_value());
    // The image's left edge is at 350 and one pixel covers one point, so x is 360 - 350 = 10. The
    // right end is clamped from 500 to 450, which leaves 100 - 10 = 90 pixels.
    EXPECT_EQ(d.state.interaction.pending_crop_request->x, 10u);
    EXPECT_EQ(d.state.interaction.pending_crop_request->width, 90u) << "clamped at the image's right edge";
}

// The press is used up and does not fall through to another gesture: selecting image 1, moving it
// or starting a marquee would each show in one of the checks. Image 2 is selected beforehand so
// that a cleared selection would show too.
TEST(CanvasInput, CropPressOnAPendingCropDoesNothingAtAll) {
    InputDriver d;
    push_image(d.state, {.id = 1, .x = 400, .y = 300});
    push_image(d.state, {.id = 2, .x = 100, .y = 100});
    d.state.document.selected_item_ids = {2};
    d.state.interaction.crop_pending_ids = {1};
    d.keys.key_c = true;
    d.press({400, 300});
    EXPECT_EQ(d.state.document.selected_item_ids, Ids{2});
    EXPECT_FALSE(d.state.interaction.crop_drag.has_value());
    EXPECT_FALSE(d.state.interaction.marquee.has_value());
    EXPECT_FALSE(d.state.interaction.move_drag.has_value());
}

TEST(CanvasInput, RightClickSelectsAndDropsEveryGesture) {
    struct Case {
        const char* what;
        Point at;
        Ids items;
        Ids annotations;
    };
    // Images 2 and 3 are selected before each click. A hit on something unselected replaces the
    // whole selection across both lists, so the line case also empties the image list.
    const Case cases[] = {
        {"an unselected image becomes the only selection", {400, 300}, {1}, {}},
        {"a selected image keeps the selection", {100, 100}, {2, 3}, {}},
        {"empty canvas keeps the selection", {700, 500}, {2, 3}, {}},
        {"an unselected line becomes the only selection", {600, 100}, {}, {9}},
    };
    for (const auto& c : cases) {
        InputDriver d;
        push_image(d.state, {.id = 1, .x = 400, .y = 300});
        push_image(d.state, {.id = 2, .x = 100, .y = 100});
        push_image(d.state, {.id = 3, .x = 100, .y = 400});
        d.state.document.annotations = {make_line(9, 550, 100, 650, 100)};
        d.state.document.selected_item_ids = {2, 3};
        auto& in = d.state.interaction;
        // The gestures are planted directly, all at once, so a single right click has to clear
        // each of them whatever it lands on.
        in.move_drag = canvas::MoveDragState{};
        in.marquee = canvas::Marquee{};
        in.crop_drag = canvas::CropDragState{};
        in.draft_kind = CanvasAnnotationKind::Line;
        in.annotation_drag = canvas::AnnotationDragState{};
        in.move_preview_placeholders.push_back({"x", 0, {0, 0}, {1, 1}});
        d.right_click(c.at);
        EXPECT_EQ(d.state.document.selected_item_ids, c.items) << c.what;
        EXPECT_EQ(d.state.document.selected_annotation_ids, c.annotations) << c.what;
        // The menu is requested at the clicked point on empty canvas as well.
        EXPECT_EQ(in.context_menu_request, c.at) << c.what;
        EXPECT_FALSE(in.move_drag || in.marquee || in.crop_drag || in.draft_kind || in.annotation_drag) << c.what;
        EXPECT_TRUE(in.move_preview_placeholders.empty()) << c.what;
    }
}

// The line is added after the text box and runs through the clicked point, so it is the one hit.
// The double click then goes to the line and does not reach the box below it.
TEST(CanvasInput, DoubleClickOnATextBoxStartsEditingUnlessALaterLineCoversIt) {
    for (bool covered : {false, true}) {
        InputDriver d;
        d.state.document.annotations = {make_textbox(1, 100, 100, 400, 200)};
        if (covered) d.state.document.annotations.push_back(make_line(2, 100, 150, 400, 150));
        const Point p{200, 150};
        d.press(p);
        d.release(p);
        d.press(p);
        // The toolkit reports the double click on the second release.
        d.release(p, true);
        if (covered) {
            EXPECT_FALSE(d.state.interaction.editing_textbox_id.has_value());
        } else {
            EXPECT_EQ(d.state.interaction.editing_textbox_id, 1);
            // Starting to edit also asks for keyboard focus for the editor.
            EXPECT_TRUE(d.state.interaction.focus_textbox_editor);
        }
    }
}

// Images are pushed in the order 5, 3, 9 so that list order differs from both id order and the
// order in which the marquee reaches them.
TEST(CanvasInput, MarqueeSelectsInListOrderWithTouchingEdges) {
    InputDriver d;
    // Screen boxes: image 5 at (275, 75)-(325, 125), image 3 at (75, 75)-(125, 125).
    push_image(d.state, {.id = 5, .width = 50, .height = 50, .x = 300, .y = 100});
    push_image(d.state, {.id = 3, .width = 50, .height = 50, .x = 100, .y = 100});
    push_image(d.state, {.id = 9, .width = 50, .height = 50, .x = 700, .y = 500});
    d.state.document.annotations = {make_line(7, 200, 300, 250, 300)};  // screen box (190, 290)-(260, 310)
    d.press({10, 10});
    d.hold({75, 75});
    EXPECT_EQ(d.state.document.selected_item_ids, Ids{3}) << "a touching corner counts";
    // The bottom edge at 290 just touches the top of the line's box, so annotations count touching
    // edges too. Image 9 starts at (675, 475) and stays outside.
    d.hold({400, 290});
    EXPECT_EQ(d.state.document.selected_item_ids, (Ids{5, 3})) << "list order, not order of reach";
    EXPECT_EQ(d.state.document.selected_annotation_ids, Ids{7});
    // Pulling the marquee back to x 130 leaves image 5, whose box starts at 275, so the selection
    // is worked out anew in each frame.
    d.hold({130, 130});
    EXPECT_EQ(d.state.document.selected_item_ids, Ids{3}) << "without shift: exactly what it touches now";
    EXPECT_TRUE(d.state.document.selected_annotation_ids.empty());
    d.release({130, 130});
    EXPECT_FALSE(d.state.interaction.marquee.has_value());

    d.state.document.selected_item_ids = {9};
    d.keys.shift = true;
    d.press({10, 10});
    d.hold({400, 130});
    // Image 5 was reached in the frame before and is no longer touched, yet it stays: with shift
    // the marquee adds to the selection and does not take away when it shrinks.
    d.hold({130, 130});
    EXPECT_EQ(d.state.document.selected_item_ids, (Ids{9, 5, 3})) << "with shift: added to";
}

TEST(CanvasInput, ZoomKeepsTheWorldPointUnderThePointer) {
    InputDriver d;
    d.state.zoom = 1.5f;
    d.state.pan = {20, -10};
    const Point p{500, 400};
    // Taken before the zoom frame runs. After it the same world point has to map back to the
    // pointer, which needs the pan to change along with the zoom.
    const Point world = d.state.screen_to_world(d.canvas_rect, p);
    auto frame = InputDriver::at(p);
    frame.zoom_delta = 1.25f;
    d.run(frame);
    // The delta is a factor, not an amount to add: 1.5 x 1.25 = 1.875.
    EXPECT_FLOAT_EQ(d.state.zoom, 1.875f);
    const Point back = d.state.world_to_screen(d.canvas_rect, world);
    EXPECT_NEAR(back.x, p.x, 1e-3f);
    EXPECT_NEAR(back.y, p.y, 1e-3f);
}

TEST(CanvasInput, ZoomStopsAtItsLimitsWithThePanUnchanged) {
    struct Case {
        float zoom, factor, expected;
        bool pan_moves;
    };
    // 40 x 2 = 80 stops at 64 and 0.02 x 0.25 = 0.005 stops at 0.01; the zoom still changed there,
    // so the pan moves to hold the point under the pointer. The first two rows start at a limit
    // and change nothing.
    const Case cases[] = {
        {64, 2, 64, false},
        {0.01f, 0.5f, 0.01f, false},
        {40, 2, 64, true},
        {0.02f, 0.25f, 0.01f, true},
    };
    for (const auto& c : cases) {
        InputDriver d;
        d.state.zoom = c.zoom;
        d.state.pan = {33, 44};
        auto frame = InputDriver::at(Point{123, 456});
        frame.zoom_delta = c.factor;
        d.run(frame);
        EXPECT_EQ(d.state.zoom, c.expected) << c.zoom << " x " << c.factor;
        // The comparison is exact, so even a rounding drift of the pan at a limit would fail.
        EXPECT_EQ(d.state.pan != (Point{33, 44}), c.pan_moves) << c.zoom << " x " << c.factor;
    }
}

TEST(CanvasInput, KeysAndPans) {
    InputDriver d;
    d.state.document.annotations = {make_textbox(1, 100, 100, 400, 200)};
    d.state.pan = {0, 0};

    auto scroll = InputDriver::at(Point{600, 500});
    scroll.scroll_delta = {5, -7};
    d.run(scroll);
    EXPECT_EQ(d.state.pan, (Point{5, -7})) << "scroll pans";

    d.state.document.selected_annotation_ids = {1};
    // Copied from the scroll frame and so still carrying its (5, -7): the pan would reach (10,
    // -14) if that delta were applied.
    auto del = scroll;
    del.delete_pressed = true;
    d.run(del);
    EXPECT_EQ(d.state.pan, (Point{5, -7})) << "a Delete press does not also pan";

    auto middle = InputDriver::at(Point{600, 500});
    middle.middle_down = true;
    middle.canvas_dragged = true;
    middle.canvas_drag_delta = {3, 4};
    d.run(middle);
    // The drag delta adds to the pan left by the scroll: 5 + 3 = 8 and -7 + 4 = -3.
    EXPECT_EQ(d.state.pan, (Point{8, -3})) << "middle-button drag pans";

    auto enter = InputDriver::at(Point{600, 500});
    enter.enter_pressed = true;
    d.run(enter);
    // The Delete frame left the box in the document and selected, otherwise there would be nothing
    // here for Enter to edit.
    EXPECT_EQ(d.state.interaction.editing_textbox_id, 1) << "Enter edits the one selected text box";
}

// The input rect and the toolbar limit where a gesture may start, not where it may go. Images 1
// and 2 lie under the two rejected presses, so a press let through by mistake would select
// something.
TEST(CanvasInput, PressesOffTheCanvasStartNothingButGesturesFinishThere) {
    InputDriver d;
    d.input_rect = {{200, 0}, {800, 600}};
    d.toolbar_rect = Rect{{300, 0}, {500, 50}};
    push_image(d.state, {.id = 1, .x = 100, .y = 300});
    push_image(d.state, {.id = 2, .x = 400, .y = 25});
    d.state.document.annotations = {make_line(3, 600, 300, 700, 300)};

    d.press({100, 300});  // outside the input rect, on image 1
    d.press({400, 25});   // on the toolbar, over image 2
    EXPECT_TRUE(d.state.document.selected_item_ids.empty());
    EXPECT_FALSE(d.state.interaction.move_drag || d.state.interaction.marquee);

    d.press({650, 300});
    ASSERT_TRUE(d.state.interaction.annotation_drag.has_value());
    d.hold({450, 20});  // into the toolbar
    const auto* line = d.state.find_annotation(3);
    // The pointer went from (650, 300) to (450, 20), a shift of (-200, -280), which takes the
    // start from (600, 300) to (400, 20).
    EXPECT_EQ((Point{line->start_x, line->start_y}), (Point{400, 20}));
    // A release beyond the input rect still has to end the drag and mark the line; otherwise the
    // gesture would stay active after the button is up.
    d.release({100, 20});  // outside the input rect
    EXPECT_FALSE(d.state.interaction.annotation_drag.has_value());
    EXPECT_EQ(d.state.document.dirty_annotation_ids, Ids{3});
}

}  // namespace
