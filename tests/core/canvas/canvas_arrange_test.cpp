// Snapping obstacles of the open board and the arrangements of the selected images.
#include <gtest/gtest.h>

#include <limits>
#include <numbers>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/layout_snap.hpp"
#include "support/canvas_fixtures.hpp"

namespace {

using canvas::CanvasState;
using canvas::geometry::Point;
using canvas::geometry::Rect;
using support::make_line;
using support::make_textbox;
using support::push_image;
using Ids = std::vector<std::int64_t>;

// An item's x and y are already its centre, so no size is involved. The id must be on the canvas.
Point centre_of(const CanvasState& state, std::int64_t id) {
    const auto& item = state.find_image(id)->record.item;
    return {item.x, item.y};
}

TEST(SnapObstacles, ImagesTextBoxesAndImportPlaceholdersInOrder) {
    CanvasState state;
    push_image(state, {.id = 1, .width = 100, .height = 50, .x = 10, .y = 20, .scale = 2.0f,
                       .rotation = std::numbers::pi_v<float> / 4});
    push_image(state, {.id = 2, .width = 100, .height = 100, .x = 0, .y = 0, .scale = 0.0f});
    push_image(state, {.id = 3, .width = 10, .height = 10, .x = 500, .y = 500});
    state.document.annotations = {make_line(10, 0, 0, 50, 50), make_textbox(11, 300, 300, 310, 400)};
    state.add_import_placeholder(1, "a.png", 1000, 1000, 40, 20);
    // Hover and move previews show where something would land. Were they obstacles, a dragged
    // image could snap to its own preview, so neither 999-wide rectangle may appear below.
    state.set_hover_preview_placeholders({{{0, 0}, {999, 999}}});
    state.interaction.move_preview_placeholders.push_back({"m", 0, {0, 0}, {999, 999}});

    // Rectangles are centre plus or minus half the scaled size: 100 x 50 at scale 2 is 200 x 100,
    // so around (10, 20) it runs from -90 to 110 and from -30 to 70. The text box is only 10 wide
    // as drawn and is widened to 240, from 300 to 540. Images come first, then text boxes, then
    // placeholders.
    const std::vector<Rect> expected{
        {{-90, -30}, {110, 70}},     // rotation ignored, scale 2
        {{-0.5f, -0.5f}, {0.5f, 0.5f}},  // scale 0 floored at 0.01
        {{300, 300}, {540, 400}},    // text box at its minimum width; lines are no obstacles
        {{980, 990}, {1020, 1010}},  // the import placeholder only
    };
    const Ids excluded{3};
    EXPECT_EQ(state.board_snap_obstacles_excluding(excluded), expected);
}

TEST(SnapObstacles, AnExcludedImageNeverAttractsItsGroup) {
    CanvasState state;
    push_image(state, {.id = 1, .width = 100, .height = 100, .x = 50, .y = 50});
    // The fixed image covers 0 to 100 both ways, so the moving rectangle starts 20 to its right at
    // the same height, close enough to snap.
    const Rect moving{{120, 0}, {220, 100}};
    const layout_snap::MoveSnapQuery query{moving, {10, 0}, 24, 32};
    EXPECT_TRUE(layout_snap::best_move_snap_candidate(state.board_snap_obstacles_excluding({}), query).has_value());
    // With its only image excluded the board offers no obstacles, so there can be no candidate.
    // Callers must exclude what is being dragged, or it would snap to its own old place.
    const Ids excluded{1};
    EXPECT_FALSE(
        layout_snap::best_move_snap_candidate(state.board_snap_obstacles_excluding(excluded), query).has_value());
}

TEST(Arrange, LayoutItemsUseTheScaleAsItIs) {
    CanvasState state;
    push_image(state, {.id = 2, .width = 100, .height = 50, .x = 5, .y = 6, .scale = 0.0f});
    push_image(state, {.id = 1, .width = 100, .height = 50, .x = 7, .y = 8, .scale = 1.5f});
    push_image(state, {.id = 3});
    state.document.selected_item_ids = {1, 2, 99};
    // Results follow canvas order, not selection order, and the unknown id 99 is dropped. Scale 0
    // gives a 0 x 0 item here, unlike the snap obstacles, which floor it at 0.01; scale 1.5 gives
    // 150 x 75.
    const std::vector<data::board_item::BoardLayoutItem> expected{{2, 5, 6, 0, 0}, {1, 7, 8, 150, 75}};
    EXPECT_EQ(state.selected_image_layout_items(), expected);
}

TEST(Arrange, CompactBlockCentredOnTheOldMiddle) {
    CanvasState state;
    for (std::int64_t id = 1; id <= 4; ++id) {
        push_image(state, {.id = id, .width = 100, .height = 100, .x = 1000.0f * id, .y = 40.0f * id});
    }
    state.document.selected_item_ids = {1, 2, 3, 4};
    // Four equal squares form a 2 x 2 grid with side 100 + 10 + 100 = 210. Centres sit 50 in from
    // the block's corner and 110 apart: 2395 + 50 = 2445, then 2555.
    EXPECT_EQ(state.arrange_selected_compact(10), 4u);
    // Old middle (2500, 100); block 210 x 210, so its top-left lies at (2395, -5).
    EXPECT_EQ(centre_of(state, 1), (Point{2445, 45}));
    EXPECT_EQ(centre_of(state, 2), (Point{2555, 45}));
    EXPECT_EQ(centre_of(state, 3), (Point{2445, 155}));
    EXPECT_EQ(centre_of(state, 4), (Point{2555, 155}));
    EXPECT_EQ(state.document.dirty_item_ids, (Ids{1, 2, 3, 4}));
}

TEST(Arrange, ColumnIsLeftAlignedAndRowBottomAligned) {
    // The old middle comes from the centres, (300 + 100) / 2 = 200 across and (400 + 0) / 2 = 200
    // down. The outer edges would give 187.5 for both, so the sizes differ to tell the two apart.
    CanvasState state;
    // Listed out of position order: the arrangements sort by centre.
    push_image(state, {.id = 1, .width = 50, .height = 50, .x = 300, .y = 400});
    push_image(state, {.id = 2, .width = 100, .height = 100, .x = 100, .y = 0});
    state.document.selected_item_ids = {1, 2};

    EXPECT_EQ(state.arrange_selected_vertical(24), 2u);
    const Point top = centre_of(state, 2);
    const Point below = centre_of(state, 1);
    EXPECT_FLOAT_EQ(top.x - 50, below.x - 25) << "left edges";
    EXPECT_FLOAT_EQ(below.y - 25, top.y + 50 + 24) << "one gap below";
    // Column 100 x 174 around the old middle (200, 200).
    EXPECT_FLOAT_EQ(top.x - 50, 150);
    // The column is 100 + 24 + 50 = 174 high, so it starts 87 above the middle.
    EXPECT_FLOAT_EQ(top.y - 50, 200 - 87);

    // Now the small image's centre lies further left, so it comes first in the row.
    EXPECT_EQ(state.arrange_selected_horizontal(24), 2u);
    const Point left = centre_of(state, 1);
    const Point right = centre_of(state, 2);
    EXPECT_FLOAT_EQ(left.y + 25, right.y + 50) << "bottom edges";
    EXPECT_FLOAT_EQ(right.x - 50, left.x + 25 + 24) << "one gap to the right";
}

TEST(Arrange, NegativeAndNanGapsArrangeAsZero) {
    using Arrangement = std::size_t (CanvasState::*)(float);
    const Arrangement arrangements[] = {&CanvasState::arrange_selected_compact, &CanvasState::arrange_selected_vertical,
                                        &CanvasState::arrange_selected_horizontal};
    // Mixed sizes and scattered centres, so that a gap handled differently would show in the
    // positions. Each call returns a fresh board, because arranging moves the images.
    auto board = [] {
        CanvasState state;
        push_image(state, {.id = 1, .width = 100, .height = 60, .x = 0, .y = 0});
        push_image(state, {.id = 2, .width = 80, .height = 80, .x = 300, .y = 50});
        push_image(state, {.id = 3, .width = 40, .height = 120, .x = 90, .y = 400});
        state.document.selected_item_ids = {1, 2, 3};
        return state;
    };
    for (Arrangement arrange : arrangements) {
        CanvasState zero = board();
        (zero.*arrange)(0.0f);
        // An unguarded NaN would spread into the computed positions, and as NaN is not equal to
        // itself the comparison below would fail.
        for (float gap : {-24.0f, std::numeric_limits<float>::quiet_NaN()}) {
            CanvasState other = board();
            EXPECT_EQ((other.*arrange)(gap), 3u);
            for (std::int64_t id : {1, 2, 3}) EXPECT_EQ(centre_of(other, id), centre_of(zero, id)) << gap;
        }
    }
}

TEST(Arrange, FewerThanTwoSelectedImagesArrangeNothing) {
    using Arrangement = std::size_t (CanvasState::*)(float);
    for (Arrangement arrange : {&CanvasState::arrange_selected_compact, &CanvasState::arrange_selected_vertical,
                                &CanvasState::arrange_selected_horizontal}) {
        CanvasState state;
        push_image(state, {.id = 1, .x = 30, .y = 40});
        push_image(state, {.id = 2, .x = 500, .y = 40});
        EXPECT_EQ((state.*arrange)(24), 0u);
        state.document.selected_item_ids = {1};
        // The result counts the selected images, not the moved ones: a lone image gives 1 yet
        // keeps its place and is not marked dirty, so nothing is written for it.
        EXPECT_EQ((state.*arrange)(24), 1u);
        EXPECT_EQ(centre_of(state, 1), (Point{30, 40}));
        EXPECT_TRUE(state.document.dirty_item_ids.empty());
    }
}

TEST(Arrange, ApplyArrangementSkipsMissingIdsAndMarksLibraryRows) {
    CanvasState state;
    push_image(state, {.id = 4});
    push_image(state, {.id = -2});
    // Placements are relative to the origin passed in: (1, 2) from (100, 200) lands at (101, 202).
    // Id 77 is not on the canvas and is left out of the count.
    const std::vector<canvas::LayoutPlacement> placements{{4, {1, 2}}, {77, {3, 4}}, {-2, {5, 6}}};
    EXPECT_EQ(state.apply_arrangement(placements, {100, 200}), 2u);
    EXPECT_EQ(centre_of(state, 4), (Point{101, 202}));
    EXPECT_EQ(centre_of(state, -2), (Point{105, 206}));
    // Item -2 is moved and counted but not marked dirty: a negative id has no library row to
    // update.
    EXPECT_EQ(state.document.dirty_item_ids, (Ids{4}));
}

TEST(Arrange, TargetAreaKeepsSidesAtLeast24) {
    CanvasState state;
    push_image(state, {.id = 1, .width = 300, .height = 300, .scale = 2.0f});
    push_image(state, {.id = 2, .width = 10, .height = 1000});
    push_image(state, {.id = 3, .width = 0, .height = 500});
    // Image 3 has no width, so no scale could reach an area and it is skipped; id 9 does not
    // exist. Only image 1 is counted, going from scale 2 to sqrt(90000 / 90000) = 1.
    state.document.selected_item_ids = {1, 3, 9};
    EXPECT_EQ(state.apply_target_area_to_selected_images(90000), 1u);
    EXPECT_FLOAT_EQ(state.find_image(1)->record.item.scale, 1.0f);
    EXPECT_EQ(state.apply_target_area_to_selected_images(90000), 0u) << "a second call changes nothing";

    state.document.selected_item_ids = {2};
    EXPECT_EQ(state.apply_target_area_to_selected_images(1000), 1u);
    // The area alone asks for sqrt(1000 / 10000) = 0.316, which would leave the short side about 3
    // wide. The minimum side takes precedence, so the image ends at 24 x 2400, far above the
    // requested area.
    EXPECT_FLOAT_EQ(state.find_image(2)->record.item.scale, 2.4f) << "24 / 10 wins over the root of 0.1";
    EXPECT_EQ(state.document.dirty_item_ids, (Ids{1, 2}));

    // Rejected before any scale is computed: zero would shrink images to nothing, and a negative
    // or NaN area has no usable root.
    for (float area : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_EQ(state.apply_target_area_to_selected_images(area), 0u) << area;
    }
}

}  // namespace
