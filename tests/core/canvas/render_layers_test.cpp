// The canvas widget's own layers from the recorded draw plan: placeholder cards and their shimmer, culling with
// touching edges, the selection-bounds rules, the clamped crop marquee, blocked input and the order of layers.
#include "canvas/render_layers.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/canvas_fixtures.hpp"
#include "support/paint_fixture.hpp"

namespace {

using canvas::geometry::Point;
using canvas::geometry::Rect;
using canvas::render::Color;
using canvas::render::MeshVertex;
using Kind = support::Painted::Kind;

// Both colours are white and differ only in alpha, so blending between them across a triangle
// fades the band's opacity without shifting its tint.
constexpr Color kClear{255, 255, 255, 0};
constexpr Color kBright{255, 255, 255, 40};

TEST(Placeholders, ShimmerBandAtAPhase) {
    const Rect card{{10, 20}, {110, 60}};  // b = max(35, 24) = 35, k = 10, start = 10 − 35 − 10 = −35
    const auto at_zero = canvas::render::shimmer_mesh(card, 0.0);
    ASSERT_TRUE(at_zero);
    // Vertices 0 to 2 are the top row and 3 to 5 the bottom row, each clear, bright, clear. The
    // clear edges lie b / 2 = 17.5 either side of the bright centre, and the bottom row sits k =
    // 10 further left, which slants the band.
    const std::array<MeshVertex, 6> expected_zero{{{{-52.5f, 20}, kClear},
                                                   {{-35, 20}, kBright},
                                                   {{-17.5f, 20}, kClear},
                                                   {{-62.5f, 60}, kClear},
                                                   {{-45, 60}, kBright},
                                                   {{-27.5f, 60}, kClear}}};
    EXPECT_EQ(at_zero->vertices, expected_zero) << "the bright centre starts b + k left of the card";
    // Two quads of two triangles each, 0-1-4-3 and 1-2-5-4. They share the bright edge 1-4, so the
    // light peaks there and fades out to both sides.
    EXPECT_EQ(at_zero->indices, (std::array<std::uint16_t, 12>{0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4}));

    // The centre travels from −35 to 145, which is b past the card's right edge. At that end the
    // band's leftmost clear vertex is at 145 − 10 − 17.5 = 117.5, beyond 110, and at phase 0 its
    // rightmost is at −17.5, before 10, so the wrap from 1 back to 0 is not seen on the card.
    const auto halfway = canvas::render::shimmer_mesh(card, 0.5);  // −35 + 0.5 × (145 + 35) = 55
    ASSERT_TRUE(halfway);
    EXPECT_EQ(halfway->vertices[1].position, (Point{55, 20}));
    EXPECT_EQ(halfway->vertices[4].position, (Point{45, 60}));

    // Either side being 1 point is enough to get no mesh, so a caller must check the result before
    // reading vertices.
    EXPECT_FALSE(canvas::render::shimmer_mesh({{0, 0}, {1, 40}}, 0.3)) << "1 point wide";
    EXPECT_FALSE(canvas::render::shimmer_mesh({{0, 0}, {40, 1}}, 0.3)) << "1 point tall";
}

TEST(Placeholders, PhaseIsTheTimeOverThePeriodModuloOne) {
    // The period is 1.8 s: 0.9 / 1.8 = 0.5, and a whole period wraps to 0 instead of reaching 1.
    EXPECT_DOUBLE_EQ(canvas::render::shimmer_phase(0.9), 0.5);
    EXPECT_DOUBLE_EQ(canvas::render::shimmer_phase(1.8), 0.0);
    // −0.45 / 1.8 = −0.25 has to wrap up to 0.75. A remainder that keeps the sign, as std::fmod
    // does, would give −0.25 and put the band left of its starting point.
    EXPECT_NEAR(canvas::render::shimmer_phase(-0.45), 0.75, 1e-12);
    // 30 days are exactly 1,440,000 periods, leaving 0.9 s. A float near 2.6 million moves in
    // steps of 0.25 s, so it would round the time to a full second and give about 0.556.
    EXPECT_NEAR(canvas::render::shimmer_phase(86400.0 * 30 + 0.9), 0.5, 1e-6) << "a month in, still in double";
}

TEST(Placeholders, EachVisibleCardGetsShadowCardBorderAndShimmerAndAsksForFrames) {
    support::PaintFixture f;
    // Half a period, so the bright centre of the first card's shimmer lies at x = 55, as worked
    // out for the same rectangle in ShimmerBandAtAPhase.
    f.context.time = 0.9;
    // Screen = world + (0, 0) here: the world origin is the canvas's top-left corner.
    f.state.interaction.import_placeholders.push_back({"a", 1, {60, 40}, {100, 40}});
    // Spans 300 to 301 across, too narrow for a mesh. It still gets its shadow, card and border,
    // and it comes from another list than the first card, which the same call paints.
    f.state.interaction.hover_preview_placeholders.push_back({"", 0, {300.5f, 40}, {1, 40}});
    canvas::render::paint_import_placeholders(f.painter, f.context, f.canvas_rect, f.state);

    EXPECT_EQ(f.painter.sequence(), "FFRMFFR") << "the 1-point card has no shimmer";
    const auto& s = f.painter.shapes;
    // The shadow is the card's rectangle grown by 2 on each side, and it comes first so that the
    // card covers its middle.
    EXPECT_EQ(s[0].rect, (Rect{{8, 18}, {112, 62}}));
    EXPECT_EQ(s[0].color, (Color{0, 0, 0, 120}));
    EXPECT_EQ(s[1].rect, (Rect{{10, 20}, {110, 60}}));
    EXPECT_EQ(s[1].color, (Color{0x22, 0x21, 0x1F, 255}));
    EXPECT_EQ(s[2].rect, (Rect{{10.5f, 20.5f}, {109.5f, 59.5f}})) << "a 1-point border inside the card";
    EXPECT_EQ(s[2].width, 1.0f);
    EXPECT_EQ(s[2].color, (Color{255, 255, 255, 31}));
    EXPECT_EQ(s[3].rect, (Rect{{10, 20}, {110, 60}})) << "the shimmer is clipped to its card";
    EXPECT_EQ(s[3].vertices[1].position.x, 55.0f);
    // Two cards are visible but one request is made, because a repaint concerns the whole frame
    // and not a card.
    EXPECT_EQ(f.effects.repaints, (std::vector<double>{0.0}));
}

TEST(Placeholders, CulledOutsideTheMarginWithTouchingEdgesDrawn) {
    support::PaintFixture f;
    // Right edges at −128 (touching the grown rectangle) and −128.5 (outside it).
    f.state.interaction.move_preview_placeholders.push_back({"", 0, {-138, 100}, {20, 20}});
    // The centre is half a point further left than the card above: −138.5 + 10 = −128.5 misses the
    // 128-point margin, while −138 + 10 = −128 just meets it.
    f.state.interaction.import_placeholders.push_back({"", 1, {-138.5f, 100}, {20, 20}});
    canvas::render::paint_import_placeholders(f.painter, f.context, f.canvas_rect, f.state);
    ASSERT_EQ(f.painter.count(Kind::Mesh), 1u);
    EXPECT_EQ(f.painter.of(Kind::Mesh)[0]->rect, (Rect{{-148, 90}, {-128, 110}}));

    // A fresh fixture is needed here, since the visible card above has already added shapes and
    // may have asked for a repaint.
    support::PaintFixture none;
    none.state.interaction.import_placeholders.push_back({"", 1, {-138.5f, 100}, {20, 20}});
    canvas::render::paint_import_placeholders(none.painter, none.context, none.canvas_rect, none.state);
    EXPECT_TRUE(none.painter.shapes.empty());
    EXPECT_TRUE(none.effects.repaints.empty()) << "no frames asked for without a visible placeholder";
}

// A batch's cards reserved on one spot are drawn once: a card inside a card drawn after it is hidden by it, one
// only partly covered, or above the other, still shows.
TEST(Placeholders, CardsHiddenUnderALaterCardAreNotDrawn) {
    support::PaintFixture f;
    auto& cards = f.state.interaction.import_placeholders;
    // All 500 rectangles are equal, so the containment check has to count equal edges as inside; a
    // strict comparison would draw the whole stack.
    for (std::uint64_t i = 1; i <= 500; ++i) cards.push_back({"", i, {60, 40}, {100, 40}});
    // Covers x from 15 to 115, which leaves the strip from 10 to 15 of the stack in view, so one
    // stacked card must survive.
    cards.push_back({"", 501, {65, 40}, {100, 40}});  // overlaps the stack, does not cover it
    f.state.interaction.hover_preview_placeholders.push_back({"", 0, {60, 40}, {60, 20}});  // inside, but above
    canvas::render::paint_import_placeholders(f.painter, f.context, f.canvas_rect, f.state);
    // Each drawn card wider and taller than 1 point has exactly one mesh, so the meshes count the
    // cards and give their order.
    const auto faces = f.painter.of(Kind::Mesh);
    ASSERT_EQ(faces.size(), 3u);
    EXPECT_EQ(faces[0]->rect, (Rect{{10, 20}, {110, 60}})) << "one card of the stack, under the others";
    EXPECT_EQ(faces[1]->rect, (Rect{{15, 20}, {115, 60}}));
    EXPECT_EQ(faces[2]->rect, (Rect{{30, 30}, {90, 50}}));
}

TEST(SelectionBounds, DrawnForMultipleSelectionsAndLoneLinesOnly) {
    using support::make_arrow;
    using support::make_line;
    using support::make_textbox;
    struct Case {
        const char* label;
        std::vector<std::int64_t> images;
        std::vector<std::int64_t> annotations;
        bool drawn;
    };
    // The cases pin the rule from both sides: two or more selected items of either kind get
    // bounds, and a single item gets them only if it is a line or an arrow.
    const Case cases[] = {
        {"nothing", {}, {}, false},
        {"one image", {1}, {}, false},
        {"two images", {1, 2}, {}, true},
        {"a lone text box", {}, {10}, false},
        {"a lone line", {}, {11}, true},
        {"a lone arrow", {}, {12}, true},
        {"a text box and an image", {1}, {10}, true},
        {"two text boxes", {}, {10, 13}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        support::PaintFixture f;
        support::push_image(f.state, {.id = 1, .x = 100, .y = 100});
        support::push_image(f.state, {.id = 2, .x = 300, .y = 200});
        f.state.document.annotations = {make_textbox(10, 400, 400, 500, 500), make_line(11, 10, 10, 50, 50),
                                        make_arrow(12, 60, 60, 90, 70), make_textbox(13, 0, 500, 10, 510)};
        f.state.document.selected_item_ids = c.images;
        f.state.document.selected_annotation_ids = c.annotations;
        canvas::render::paint_selection_bounds(f.painter, f.canvas_rect, f.state);
        ASSERT_EQ(f.painter.shapes.size(), c.drawn ? 1u : 0u);
        if (c.drawn) {
            // Dereferenced only in the drawn cases, as there need be no rectangle with nothing
            // selected. The expected outline is built from the state's own selection rectangle, so
            // this test checks the distance around it and not how that rectangle is found.
            const Rect selection = *f.state.selection_screen_rect(f.canvas_rect);
            EXPECT_EQ(f.painter.shapes[0].rect,
                      (Rect{selection.min - Point{6.5f, 6.5f}, selection.max + Point{6.5f, 6.5f}}))
                << "1 point outside the selection grown by 6";
            EXPECT_EQ(f.painter.shapes[0].color, (Color{0xF0, 0xF0, 0xF0, 255}));
        }
    }
}

TEST(CropMarquee, ClampedToItsImageBoxAndAbsentWithoutArea) {
    support::PaintFixture f;
    support::push_image(f.state, {.id = 7, .width = 100, .height = 50, .x = 200, .y = 100});  // box 150..250, 75..125
    // The pointer is up and to the right of the start, outside the image. It clamps to (250, 75),
    // and the corners are then sorted into x 160 to 250 and y 75 to 80 before the outline is
    // widened by half a point.
    f.state.interaction.crop_drag = canvas::CropDragState{7, {160, 80}, {400, 10}};
    canvas::render::paint_crop_marquee(f.painter, f.canvas_rect, f.state);
    ASSERT_EQ(f.painter.sequence(), "RR");
    EXPECT_EQ(f.painter.shapes[0].rect, (Rect{{149.5f, 74.5f}, {250.5f, 125.5f}})) << "the image's box";
    EXPECT_EQ(f.painter.shapes[1].rect, (Rect{{159.5f, 74.5f}, {250.5f, 80.5f}})) << "clamped to (250, 75)";

    for (const Point current : {Point{160, 200}, Point{100, 80}}) {  // clamped onto the start's own x or y
        SCOPED_TRACE(testing::Message() << current.x << "," << current.y);
        support::PaintFixture flat;
        support::push_image(flat.state, {.id = 7, .width = 100, .height = 50, .x = 200, .y = 100});
        // The drag starts on the box's bottom-left corner. (160, 200) clamps to (160, 125),
        // leaving no height, and (100, 80) clamps to (150, 80), leaving no width.
        flat.state.interaction.crop_drag = canvas::CropDragState{7, {150, 125}, current};
        canvas::render::paint_crop_marquee(flat.painter, flat.canvas_rect, flat.state);
        EXPECT_TRUE(flat.painter.shapes.empty()) << "not even the image box";
    }

    support::PaintFixture gone;
    gone.state.interaction.crop_drag = canvas::CropDragState{8, {0, 0}, {50, 50}};
    canvas::render::paint_crop_marquee(gone.painter, gone.canvas_rect, gone.state);
    EXPECT_TRUE(gone.painter.shapes.empty()) << "the image left the canvas";
}

TEST(CanvasLayers, BlockedInputEndsEveryGestureInProgress) {
    canvas::CanvasState state;
    // A reference into the state, so the checks below read what the call left behind and not a
    // copy taken before it.
    auto& in = state.interaction;
    in.move_drag = canvas::MoveDragState{};
    in.marquee = canvas::Marquee{{1, 1}, {5, 5}};
    in.crop_drag = canvas::CropDragState{1, {0, 0}, {3, 3}};
    in.draft_kind = data::annotation::CanvasAnnotationKind::Arrow;
    canvas::render::end_gestures_for_blocked_input(state);
    EXPECT_FALSE(in.move_drag);
    EXPECT_FALSE(in.marquee);
    EXPECT_FALSE(in.crop_drag);
    EXPECT_FALSE(in.draft_kind);
}

TEST(CanvasLayers, FillBackgroundPlaceholdersItemsBoundsCropAndMarqueeInThatOrder) {
    support::PaintFixture f;
    f.canvas_rect = {{0, 0}, {100, 100}};
    f.state.pan = {-50, -50};
    f.state.zoom = 1.5625f;  // s = 100: grid lines of level −1, then of level 0
    f.state.background = data::board_item::CanvasBackground::Grid;
    f.state.interaction.import_placeholders.push_back({"", 1, {50, 50}, {10, 10}});
    auto& image = support::push_image(f.state, {.id = 1, .x = 30, .y = 30});
    image.texture = {canvas::CanvasTexture::Gui{*f.textures.upload("t", 1, 1, std::vector<std::uint8_t>(4, 9))}};
    support::push_image(f.state, {.id = 2, .x = 60, .y = 60});
    // Both images are selected because a single one would get no bounds rectangle, and the order
    // could not be checked in full.
    f.state.document.selected_item_ids = {1, 2};
    f.state.interaction.crop_drag = canvas::CropDragState{1, {20, 20}, {30, 30}};
    f.state.interaction.marquee = canvas::Marquee{{5, 5}, {9, 9}};

    const auto stats = canvas::render::paint_canvas_layers(f.painter, f.context, f.canvas_rect, f.state, true);
    // The number of grid segments depends on zoom and canvas size, so only their place in the
    // order is compared.
    std::string order = f.painter.sequence();
    // Collapse runs of background segments to one letter.
    order.erase(std::unique(order.begin(), order.end(), [](char a, char b) { return a == 'S' && b == 'S'; }),
                order.end());
    // Fill, grid, placeholder (shadow, card, border, shimmer), one mesh image (the other's texture is empty),
    // both selection outlines, bounds, crop box and marquee, selection marquee.
    EXPECT_EQ(order, "FSFFRMIPPRRRR");
    EXPECT_EQ(f.painter.shapes.front().color, (Color{0x0A, 0x0A, 0x0A, 255}));
    // The last four shapes all read as R, so the sequence cannot tell them apart. The rectangle, 5
    // to 9 widened by half a point, shows that the selection marquee is the one on top.
    EXPECT_EQ(f.painter.shapes.back().rect, (Rect{{4.5f, 4.5f}, {9.5f, 9.5f}}));
    EXPECT_EQ(stats.visible, 2u);
    EXPECT_EQ(stats.fallback, 2u);
}

}  // namespace
