// The drag gestures driven by scripted input frames: move with hold delay and snapping, rotation, resize,
// text box moves and resizes, line and arrow drags.
#include "canvas/interaction_gestures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <variant>
#include <vector>

#include "canvas/interaction.hpp"
#include "support/canvas_fixtures.hpp"
#include "support/input_driver.hpp"

namespace {

using canvas::ImageTransformState;
using canvas::TextboxTransformState;
using canvas::geometry::Point;
using canvas::geometry::Rect;
using canvas::interaction::CursorIcon;
using support::InputDriver;
using support::make_arrow;
using support::make_line;
using support::make_textbox;
using support::push_image;
using Ids = std::vector<std::int64_t>;

// An image's x and y are its centre, so results compare directly with pointer positions. The
// lookup is dereferenced unchecked: the id must be in the state.
Point centre_of(const InputDriver& d, std::int64_t id) {
    const auto& item = d.state.find_image(id)->record.item;
    return {item.x, item.y};
}

// Start and end go in as min and max without sorting, so for a line drawn backwards min can exceed
// max. The id must exist here too.
Rect annotation_rect(const InputDriver& d, std::int64_t id) {
    const auto* a = d.state.find_annotation(id);
    return {{a->start_x, a->start_y}, {a->end_x, a->end_y}};
}

TEST(MoveGesture, NothingMovesDuringTheHoldDelay) {
    InputDriver d;
    push_image(d.state, {.id = 1, .width = 100, .height = 100, .x = 200, .y = 200});
    d.press({200, 200});
    ASSERT_TRUE(d.state.interaction.move_drag.has_value());
    EXPECT_EQ(d.state.document.selected_item_ids, Ids{1});

    d.time = 0.05;
    d.hold({260, 200});
    EXPECT_EQ(centre_of(d, 1), (Point{200, 200}));
    ASSERT_EQ(d.effects.repaints.size(), 1u);
    EXPECT_NEAR(d.effects.repaints[0], 0.10, 1e-9) << "the rest of the hold";

    d.time = 0.1;
    d.release({260, 200});
    EXPECT_EQ(centre_of(d, 1), (Point{200, 200}));
    EXPECT_TRUE(d.state.document.dirty_item_ids.empty());
    EXPECT_FALSE(d.state.interaction.move_drag.has_value());
}

TEST(MoveGesture, AHeldStillPressSnapsAndMarksTheImage) {
    InputDriver d;
    push_image(d.state, {.id = 2, .width = 100, .height = 100, .x = 50, .y = 200});
    // Left edge at 126: two units off the gap position beside image 2 (whose right edge is at 100).
    push_image(d.state, {.id = 1, .width = 100, .height = 100, .x = 176, .y = 200});
    d.press({176, 200});
    d.time = 0.2;
    d.hold({176, 200});
    // Image 2 ends at x 100; a gap of 24 and half the moving width of 50 give a centre at 174. The
    // pointer never left 176, so the snap alone moves the image, which is why it ends up dirty.
    EXPECT_EQ(centre_of(d, 1), (Point{174, 200}));
    EXPECT_TRUE(d.effects.repaints.empty());
    d.release({176, 200});
    EXPECT_EQ(d.state.document.dirty_item_ids, Ids{1});
}

// Image 2 fills (0, 0)-(100, 100); the moving image 1 is 100 x 60, so its only snap column is x 174 (one gap
// right of image 2), at any y that keeps a side contact. The group's centre follows the pointer exactly.
class MoveSnapping : public ::testing::Test {
protected:
    void SetUp() override {
        push_image(d.state, {.id = 2, .width = 100, .height = 100, .x = 50, .y = 50});
        push_image(d.state, {.id = 1, .width = 100, .height = 60, .x = 300, .y = 52});
        // The press lands on the centre of image 1, so there is no grab offset and the distances
        // in these tests can be read straight from the pointer coordinates.
        d.press({300, 52});
    }
    // Adds 0.1 to the clock before the frame and does not release, so one drag goes on across
    // calls and its last snap carries over from one to the next.
    Point move_to(Point p) {
        d.time += 0.1;
        d.hold(p);
        return centre_of(d, 1);
    }
    InputDriver d;
};

TEST_F(MoveSnapping, KeepsLastSnapWhileTheNewBestStaysNear) {
    // With the 0.1 that move_to adds, the first frame runs at 0.2, past the hold that ends at
    // 0.15. Without this line the first move would still be held back.
    d.time = 0.1;
    EXPECT_EQ(move_to({178, 52}), (Point{174, 52}));
    EXPECT_EQ(move_to({178, 56}), (Point{174, 52})) << "best (174, 56) lies 4 from the last snap";
    // The old snap (174, 52) is about 10.8 from the pointer and still within the reach of 32, so
    // it is the 10 between the old and the new snap that makes the switch.
    EXPECT_EQ(move_to({178, 62}), (Point{174, 62})) << "best (174, 62) lies 10 away";
}

TEST_F(MoveSnapping, TakesTheNewBestAtOnceWhenTheLastSnapIsRejected) {
    d.time = 0.1;
    EXPECT_EQ(move_to({178, 52}), (Point{174, 52}));
    // The last snap now lies 32.07 from the group's centre, beyond reach; the best, 6 from it, is taken.
    EXPECT_EQ(move_to({205.5f, 58}), (Point{174, 58}));
    d.release({205.5f, 58});
    // Image 2 served only as a snap target and stays out of the dirty list.
    EXPECT_EQ(d.state.document.dirty_item_ids, Ids{1});
}

// The limit is exclusive: from 206 to the column at 174 is exactly 32 and the image follows the
// pointer freely, while from 205 it is 31 and the image snaps.
TEST_F(MoveSnapping, DropsASnapOf32ScreenPoints) {
    d.time = 0.1;
    EXPECT_EQ(move_to({206, 52}), (Point{206, 52})) << "exactly 32 points away";
    EXPECT_EQ(move_to({205, 52}), (Point{174, 52}));
}

// The press on image 2 appends it to the selection and starts the drag of both in one step. The
// pointer travels (10, 50) and each centre shifts by that amount; with both images in the group,
// no other image is there to snap to.
TEST(MoveGesture, ShiftAddsToTheSelectionAndMovesTheGroup) {
    InputDriver d;
    push_image(d.state, {.id = 1, .width = 50, .height = 50, .x = 100, .y = 100});
    push_image(d.state, {.id = 2, .width = 50, .height = 50, .x = 500, .y = 100});
    d.state.document.selected_item_ids = {1};
    d.keys.shift = true;
    d.press({500, 100});
    EXPECT_EQ(d.state.document.selected_item_ids, (Ids{1, 2}));
    d.time = 0.5;
    d.hold({510, 150});
    EXPECT_EQ(centre_of(d, 1), (Point{110, 150}));
    EXPECT_EQ(centre_of(d, 2), (Point{510, 150}));
}

TEST(RotateGesture, StepsAltAndTheCentre) {
    const float deg = std::numbers::pi_v<float> / 180.0f;
    // Angles count clockwise from straight up. As y grows downwards, a point 100 away at angle a
    // is the centre plus (100 sin a, -100 cos a).
    const Point at50{400 + 100 * std::sin(50 * deg), 300 - 100 * std::cos(50 * deg)};
    struct Case {
        const char* what;
        float step;
        bool alt;
        Point pointer;
        float expected;
    };
    // The rotation is the direction from the centre to the pointer, not the angle travelled since
    // the press. 50 / 15 rounds to 3 steps, which gives 45, and straight left gives 270 degrees
    // rather than -90.
    const Case cases[] = {
        {"straight right, six steps of 15", 15, false, {500, 300}, 90 * deg},
        {"50 degrees snaps to 45", 15, false, at50, 45 * deg},
        {"alt gives the exact angle", 15, true, at50, 50 * deg},
        {"a step of 0 does not snap", 0, false, at50, 50 * deg},
        {"straight up", 15, false, {400, 100}, 0},
        {"straight left: beyond pi", 15, false, {300, 300}, 270 * deg},
    };
    for (const auto& c : cases) {
        InputDriver d;
        d.state.rotation_snap_degrees = c.step;
        const auto& image = push_image(d.state, {.id = 1, .width = 100, .height = 100, .x = 400, .y = 300});
        d.state.document.selected_item_ids = {1};
        // Near the corner of an unrotated image a press rotates rather than resizes.
        d.press(canvas::interaction::image_screen_corners(d.canvas_rect, d.state, image)[0] + Point{3, 3});
        ASSERT_TRUE(d.state.interaction.image_transform.has_value()) << c.what;
        ASSERT_TRUE(std::holds_alternative<ImageTransformState::Rotate>(d.state.interaction.image_transform->value));
        // Alt goes down after the press, so the gesture has to read it in the hold frame and not
        // remember it from the start.
        d.keys.alt = c.alt;
        d.hold(c.pointer);
        EXPECT_NEAR(d.state.find_image(1)->record.item.rotation, c.expected, 1e-5f) << c.what;
        EXPECT_EQ(d.effects.cursors.back(), CursorIcon::Grabbing) << c.what;
        d.release(c.pointer);
        // This holds for the straight up case as well, where the rotation ends at the 0 it started
        // from: a finished rotation marks the image without comparing values.
        EXPECT_EQ(d.state.document.dirty_item_ids, Ids{1}) << c.what;
    }
}

// A pointer on the centre has no direction to take an angle from, so the gesture falls back to the
// rotation stored at the press. The comparison is exact because that value is copied back, not
// computed again.
TEST(RotateGesture, ThePointerOnTheCentreRestoresTheStartRotation) {
    InputDriver d;
    const auto& image = push_image(d.state, {.id = 1, .width = 100, .height = 100, .x = 400, .y = 300, .rotation = 0.3f});
    d.state.document.selected_item_ids = {1};
    d.press(canvas::interaction::image_screen_corners(d.canvas_rect, d.state, image)[2]);
    d.hold({500, 300});
    // Makes sure the rotation really left 0.3 first; otherwise the check after the next frame
    // would pass without any restoring.
    EXPECT_NE(d.state.find_image(1)->record.item.rotation, 0.3f);
    d.hold({400, 300});
    EXPECT_EQ(d.state.find_image(1)->record.item.rotation, 0.3f);
    // The cursor stays the grabbing hand even when the pointer is lost.
    d.effects.clear();
    d.run(InputDriver::at(std::nullopt));
    EXPECT_EQ(d.effects.cursors, std::vector<CursorIcon>{CursorIcon::Grabbing});
}

// A rotated image's bounding-box handles lie away from its corners, so they can be grabbed.
class ResizeGesture : public ::testing::Test {
protected:
    // On screen the image is 500 x 50 at 45 degrees, so its box reaches about 194 from the centre
    // on both axes. The box corners then lie about 35 points from the nearest image corner, far
    // enough for a press to resize rather than rotate. The box is in screen points and is not
    // updated when the image scales.
    void SetUp() override {
        d.state.zoom = 0.5f;
        // 1000 x 100 pixels at world (800, 600): screen centre (400, 300), a quarter turn halved.
        const auto& image = push_image(d.state, {.id = 1, .width = 1000, .height = 100, .x = 800, .y = 600,
                                                 .rotation = std::numbers::pi_v<float> / 4});
        d.state.document.selected_item_ids = {1};
        box = canvas::geometry::bounding_box(canvas::interaction::image_screen_corners(d.canvas_rect, d.state, image));
    }
    InputDriver d;
    Rect box;
};

TEST_F(ResizeGesture, ScaleFollowsTheDistanceWithA24UnitFloor) {
    d.hover(box.max);
    EXPECT_EQ(d.effects.cursors.back(), CursorIcon::ResizeNwSe);
    d.hover({box.max.x, box.min.y});
    EXPECT_EQ(d.effects.cursors.back(), CursorIcon::ResizeNeSw);

    d.press(box.max);
    ASSERT_TRUE(d.state.interaction.image_transform.has_value());
    ASSERT_TRUE(std::holds_alternative<ImageTransformState::Resize>(d.state.interaction.image_transform->value));
    // Twice the distance from the centre that the press had gives twice the starting scale.
    d.hold(box.center() + (box.max - box.center()) * 2.0f);
    EXPECT_NEAR(d.state.find_image(1)->record.item.scale, 2.0f, 1e-4f);
    // One point against a starting distance of about 275 would give a scale near 0.004. The floor
    // applies to the shorter side: 24 / 100 = 0.24.
    d.hold(box.center() + Point{1, 0});
    EXPECT_FLOAT_EQ(d.state.find_image(1)->record.item.scale, 0.24f) << "100 pixels high stays 24 units high";
    // Scaling is about the centre, so the position stays put while the size changes.
    EXPECT_EQ(centre_of(d, 1), (Point{800, 600}));
    d.release(box.center());
    EXPECT_EQ(d.state.document.dirty_item_ids, Ids{1});
}

// (302, 181) is about 2.2 points from the press and leaves the move pending; (304, 180) is exactly
// 4 away and starts it, so the threshold is inclusive.
TEST(TextboxGesture, ClickMarksNothingAndAMoveStartsAfterFourPoints) {
    InputDriver d;
    d.state.document.annotations = {make_textbox(1, 100, 100, 400, 200)};
    d.press({300, 180});
    ASSERT_TRUE(d.state.interaction.textbox_transform.has_value());
    d.hold({302, 181});
    EXPECT_TRUE(std::holds_alternative<TextboxTransformState::PendingMove>(d.state.interaction.textbox_transform->value));
    d.release({302, 181});
    EXPECT_EQ(annotation_rect(d, 1), (Rect{{100, 100}, {400, 200}}));
    EXPECT_TRUE(d.state.document.dirty_annotation_ids.empty());

    d.press({300, 180});
    d.hold({304, 180});
    EXPECT_TRUE(std::holds_alternative<TextboxTransformState::Moving>(d.state.interaction.textbox_transform->value));
    EXPECT_EQ(annotation_rect(d, 1), (Rect{{100, 100}, {400, 200}})) << "nothing moves in the frame it starts";
    d.hold({320, 190});
    // The offset counts from the press at (300, 180), not from where the move began, so the box
    // shifts by (20, 10) and the first 4 points are not lost.
    EXPECT_EQ(annotation_rect(d, 1), (Rect{{120, 110}, {420, 210}}));
    d.release({320, 190});
    EXPECT_EQ(d.state.document.dirty_annotation_ids, Ids{1});
}

TEST(TextboxGesture, HandlesResizeTheOnlySelectedBox) {
    InputDriver d;
    d.state.document.annotations = {make_textbox(1, 100, 100, 400, 200)};
    d.state.document.selected_annotation_ids = {1};
    d.hover({250, 100});
    EXPECT_EQ(d.effects.cursors.back(), CursorIcon::ResizeVertical);
    d.hover({400, 200});
    EXPECT_EQ(d.effects.cursors.back(), CursorIcon::ResizeNwSe);

    d.press({400, 200});
    ASSERT_TRUE(d.state.interaction.textbox_transform.has_value());
    EXPECT_TRUE(std::holds_alternative<TextboxTransformState::Resize>(d.state.interaction.textbox_transform->value));
    d.hold({500, 300});
    EXPECT_EQ(annotation_rect(d, 1), (Rect{{100, 100}, {500, 300}}));
    // Emptied so that the id checked below can come only from the release, not from the hold frame
    // before it.
    d.state.document.dirty_annotation_ids.clear();
    d.release({500, 300});
    EXPECT_EQ(d.state.document.dirty_annotation_ids, Ids{1}) << "the release marks the box again";
}

TEST(LineGesture, DeadZoneAndAlwaysDirtyOnRelease) {
    InputDriver d;
    d.state.document.annotations = {make_line(1, 100, 100, 300, 100), make_arrow(2, 100, 300, 300, 300)};
    d.press({200, 100});
    d.hold({203, 100});
    d.release({203, 100});
    EXPECT_EQ(annotation_rect(d, 1), (Rect{{100, 100}, {300, 100}}));
    EXPECT_EQ(d.state.document.dirty_annotation_ids, Ids{1}) << "released after 3 points: unmoved but dirty";

    d.press({200, 300});
    d.hold({210, 320});
    // The line shifts by the full (10, 20) in the first frame past the dead zone, unlike a text
    // box, which spends one frame on starting.
    EXPECT_EQ(annotation_rect(d, 2), (Rect{{110, 320}, {310, 320}}));
    d.release({210, 320});
    EXPECT_EQ(d.state.document.dirty_annotation_ids, (Ids{1, 2}));
}

// All four annotations are selected, but the kind that is pressed decides what moves: a text box
// takes the other selected text box along, a line drops the rest of the selection. The first hold
// frame only starts the move, so a second one is needed to shift the boxes by (20, 10).
TEST(AnnotationGestures, TextBoxPressMovesOnlyTextBoxesAndALinePressTakesOnlyTheLine) {
    InputDriver d;
    d.state.document.annotations = {make_line(1, 100, 100, 300, 100), make_arrow(2, 100, 300, 300, 300),
                                    make_textbox(3, 400, 100, 700, 200), make_textbox(4, 400, 300, 700, 400)};
    d.state.document.selected_annotation_ids = {1, 2, 3, 4};
    d.press({600, 180});
    d.hold({610, 180});
    d.hold({620, 190});
    d.release({620, 190});
    EXPECT_EQ(annotation_rect(d, 3), (Rect{{420, 110}, {720, 210}}));
    EXPECT_EQ(annotation_rect(d, 4), (Rect{{420, 310}, {720, 410}}));
    EXPECT_EQ(annotation_rect(d, 1), (Rect{{100, 100}, {300, 100}}));
    EXPECT_EQ(d.state.document.selected_annotation_ids, (Ids{1, 2, 3, 4}));

    d.press({200, 100});
    // The line was already selected, and the press still narrows the selection to it alone.
    EXPECT_EQ(d.state.document.selected_annotation_ids, Ids{1});
    ASSERT_TRUE(d.state.interaction.annotation_drag.has_value());
    EXPECT_EQ(d.state.interaction.annotation_drag->ids, Ids{1});
}

}  // namespace
