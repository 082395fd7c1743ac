// The item drawing's plan: the batched and the ordered path, the three lists, image pass instances and batches,
// tier needs, statistics, animation frames, overlays, search drag previews and the report's two counts.
#include "canvas/render_items.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "canvas/render_svg.hpp"
#include "support/canvas_fixtures.hpp"
#include "support/paint_fixture.hpp"

namespace {

using canvas::CanvasTexture;
using canvas::ImagePassInstance;
using canvas::geometry::Point;
using canvas::geometry::Rect;
using canvas::render::Color;
using data::board_item::CanvasStackItem;
using canvas::render::NativeTextureHandle;
using Kind = support::Painted::Kind;

// The same number goes in twice and comes back as the handle's texture id, so tests can recognise
// a texture in the recorded plan by the number they chose.
std::shared_ptr<const NativeTextureHandle> native(std::uint64_t id, std::uint32_t side = 64) {
    return NativeTextureHandle::from_registered_texture(id, side, side, id, {});
}

// The returned reference points into the board's state, which lets a test add an animation after
// the push. Use it before pushing the next image, as growing the list may move the entries.
canvas::CanvasImage& push_native(support::PaintFixture& f, const support::RecordFields& fields,
                                 std::shared_ptr<const NativeTextureHandle> handle) {
    auto& image = support::push_image(f.state, fields);
    image.texture = {CanvasTexture::Native{std::move(handle)}};
    return image;
}

// Four bytes per pixel, so a side of 2 gives 16 bytes. Widening the side to size_t first keeps the
// multiplication from wrapping at 32 bits.
canvas::CanvasImage& push_gui(support::PaintFixture& f, const support::RecordFields& fields, std::uint32_t side = 2) {
    auto& image = support::push_image(f.state, fields);
    auto texture = f.textures.upload("gui", side, side, std::vector<std::uint8_t>(std::size_t{side} * side * 4, 1));
    image.texture = {CanvasTexture::Gui{*texture}};
    return image;
}

// A fatal assertion cannot be used in a function that returns a value, so a wrong count is
// reported without stopping. The checked at(0) then throws if there was no pass, rather than
// reading past the end.
const support::Painted& the_pass(const support::RecordingPainter& painter) {
    const auto passes = painter.of(Kind::ImagePass);
    EXPECT_EQ(passes.size(), 1u);
    return *passes.at(0);
}

// The last argument says whether the image pass may be used. With no images the pass is not even
// recorded, so an empty board leaves the painter untouched.
TEST(ItemDrawing, EmptyBoardTakesTheBatchedPathAndCountsNothing) {
    support::PaintFixture f;
    const auto stats = canvas::render::paint_canvas_items(f.painter, f.context, f.canvas_rect, f.state, true);
    EXPECT_EQ(stats.visible, 0u);
    EXPECT_EQ(stats.fallback, 0u);
    EXPECT_EQ(stats.groups, 0u);
    EXPECT_EQ(stats.draw_calls, 0u);
    EXPECT_GE(stats.paint_ms, 0.0);
    EXPECT_TRUE(f.painter.shapes.empty());
}

// Image 1 is turned by 0.00005 and still goes to the pass, while 0.0002 is enough to make image 2
// a mesh. An animation does the same to image 3 although its texture is native and it is not
// turned. This leaves one batch in the pass and three counted meshes.
TEST(ItemDrawing, ListsByTextureRotationAndAnimation) {
    support::PaintFixture f;
    push_native(f, {.id = 1, .x = 100, .y = 100, .rotation = 0.00005f}, native(11));
    push_native(f, {.id = 2, .x = 200, .y = 100, .rotation = 0.0002f}, native(12));
    auto& animated = push_native(f, {.id = 3, .x = 300, .y = 100}, native(13));
    // Two frames make it an animation; their pixels are empty because the native texture is what
    // gets drawn here.
    animated.animation = canvas::AnimatedCanvasImage{{{{}, 0.1f}, {{}, 0.1f}}, 0, 1, 1};
    push_gui(f, {.id = 4, .x = 400, .y = 100});
    auto& svg = support::push_image(f.state, {.id = 5, .width = 40, .height = 20, .x = 500, .y = 100});
    const std::string_view drawing = R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"/>)";
    svg.texture = {CanvasTexture::Svg{"bytes://asset-svg-5.svg",
                                      std::make_shared<const std::vector<std::uint8_t>>(drawing.begin(), drawing.end()),
                                      40, 20}};

    const auto stats = canvas::render::paint_canvas_items(f.painter, f.context, f.canvas_rect, f.state, true);
    EXPECT_EQ(stats.visible, 5u);
    EXPECT_EQ(stats.fallback, 3u) << "rotated, animated and GUI images; the SVG is not counted";
    EXPECT_EQ(stats.groups, 1u);
    EXPECT_EQ(stats.draw_calls, 1u);
    // The pass first, then the SVG's raster, then the meshes in list order.
    EXPECT_EQ(f.painter.sequence(), "GIIII");
    const auto& pass = the_pass(f.painter);
    ASSERT_EQ(pass.pass.batches.size(), 1u);
    EXPECT_EQ(pass.pass.batches[0].texture->texture_id(), 11u);
    const auto quads = f.painter.of(Kind::ImageQuad);
    // Quad 0 is the SVG's raster, so the meshes of images 2, 3 and 4 are found at 1, 2 and 3.
    EXPECT_EQ(quads[1]->texture, 12u);
    EXPECT_EQ(quads[2]->texture, 13u);
    EXPECT_EQ(quads[3]->texture, std::get<CanvasTexture::Gui>(f.state.document.images[3].texture.value).texture.id());
    // A delay of 0 asks for the next frame at once, which keeps the animation running without any
    // input.
    EXPECT_EQ(f.effects.repaints, (std::vector<double>{0.0})) << "an animated image is visible";
}

// An unrotated native image is put in the pass list, and without the pass it does not move over to
// the meshes. It still counts as visible, because culling comes before that choice.
TEST(ItemDrawing, WithoutTheImagePassNativeImagesAreNotDrawnAndNoGroupsCount) {
    support::PaintFixture f;
    push_native(f, {.id = 1, .x = 100, .y = 100}, native(11));
    const auto stats = canvas::render::paint_canvas_items(f.painter, f.context, f.canvas_rect, f.state, false);
    EXPECT_EQ(stats.visible, 1u);
    EXPECT_EQ(stats.groups, 0u);
    EXPECT_TRUE(f.painter.shapes.empty());
}

// Device coordinates run from −1 to 1 across the canvas rectangle, not the whole window, with y
// pointing up. The box's left edge at 100 of 400 gives −0.5 and its right edge at 200 gives 0.
TEST(ItemDrawing, InstancesAreTheBoxInDeviceCoordinatesOfTheCanvasRectangle) {
    support::PaintFixture f;
    f.canvas_rect = {{100, 50}, {500, 350}};  // 400 × 300, centre (300, 200)
    f.state.pan = {-200, -150};               // world origin at the canvas's top-left corner
    // Box (200..300, 150..210) on screen: 100..200 and 100..160 from the canvas's top-left corner.
    push_native(f, {.id = 1, .width = 100, .height = 60, .x = 150, .y = 130}, native(11));
    canvas::render::paint_canvas_items(f.painter, f.context, f.canvas_rect, f.state, true);
    const auto& pass = the_pass(f.painter);
    EXPECT_EQ(pass.rect, f.canvas_rect);
    ASSERT_EQ(pass.pass.instances.size(), 1u);
    // The minimum corner uses the box's bottom, 160 of 300, since y is flipped: 1 − 320 / 300 is
    // about −0.067 and the top is about 0.333. The texture coordinates run from (0, 1) to (1, 0)
    // to match, or the image would be upside down.
    const ImagePassInstance expected{{2.0f * 100 / 400 - 1, 1 - 2.0f * 160 / 300},
                                     {2.0f * 200 / 400 - 1, 1 - 2.0f * 100 / 300},
                                     {0, 1},
                                     {1, 0}};
    EXPECT_EQ(pass.pass.instances[0], expected);
}

// A batch is a run of instances with one texture, given as a start and an exclusive end. Equal
// textures are not gathered across a different one, because that would change which image lies on
// top. Mesh images take no instance, so 7, 7, mesh, 7 leaves three adjacent instances and the
// single range 0 to 3.
TEST(ItemDrawing, BatchesSplitOnlyWhereAnotherNativeTextureComesBetween) {
    struct Case {
        const char* label;
        std::vector<int> textures;  // 0: a GUI image (mesh); otherwise the native texture id
        std::vector<std::pair<std::uint32_t, std::uint32_t>> batches;
    };
    const Case cases[] = {
        {"three copies of one asset", {7, 7, 7}, {{0, 3}}},
        {"another native texture between the second and third", {7, 7, 8, 7}, {{0, 2}, {2, 3}, {3, 4}}},
        {"a mesh image between", {7, 7, 0, 7}, {{0, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        support::PaintFixture f;
        // Copies of one asset share one handle here, as opposed to separate handles that happen to
        // carry the same id.
        auto shared = native(7);
        for (std::size_t i = 0; i < c.textures.size(); ++i) {
            const support::RecordFields fields{.id = static_cast<std::int64_t>(i + 1), .x = 100.0f + 50.0f * i, .y = 100};
            if (c.textures[i] == 0) {
                push_gui(f, fields);
            } else {
                push_native(f, fields, c.textures[i] == 7 ? shared : native(8));
            }
        }
        const auto stats = canvas::render::paint_canvas_items(f.painter, f.context, f.canvas_rect, f.state, true);
        // However many batches there are, they belong to a single recorded pass.
        const auto& pass = the_pass(f.painter);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
        for (const auto& batch : pass.pass.batches) ranges.emplace_back(batch.start, batch.end);
        EXPECT_EQ(ranges, c.batches);
        EXPECT_EQ(stats.groups, c.batches.size());
        EXPECT_EQ(stats.draw_calls, c.batches.size());
    }
}

// The pass is drawn before the meshes, so it cannot follow an arbitrary order across both kinds.
// When the stored order differs from the list order, native images are therefore drawn as meshes
// too and count as fallbacks, and the group and draw call counts, which describe the pass, stay at
// 0.
TEST(ItemDrawing, AChangedStackingOrderDrawsEveryImageOneByOneBackToFront) {
    support::PaintFixture f;
    push_native(f, {.id = 1, .x = 100, .y = 100}, native(11));
    push_native(f, {.id = 2, .x = 150, .y = 100}, native(12));
    push_gui(f, {.id = 3, .x = 2000, .y = 100});  // outside the view
    f.state.document.stack_order = {CanvasStackItem::placement(2), CanvasStackItem::placement(1),
                                    CanvasStackItem::placement(3)};
    f.state.document.selected_item_ids = {1};
    const auto stats = canvas::render::paint_canvas_items(f.painter, f.context, f.canvas_rect, f.state, true);
    EXPECT_EQ(stats.visible, 2u);
    EXPECT_EQ(stats.fallback, 2u);
    EXPECT_EQ(stats.groups, 0u);
    EXPECT_EQ(stats.draw_calls, 0u);
    EXPECT_EQ(f.painter.sequence(), "IIP") << "meshes in the stored order, each followed by its overlay";
    // Image 2 comes first in the stored order and ends up underneath. The selection outline
    // belongs to image 1 and so closes the sequence.
    EXPECT_EQ(f.painter.shapes[0].texture, 12u);
    EXPECT_EQ(f.painter.shapes[1].texture, 11u);
}

// The canvas rectangle is grown by 128 points before culling, so images just outside the view
// still count. Centred at −178, the first box ends at −178 + 50 = −128 and touches the grown edge,
// which is enough.
TEST(ItemDrawing, CullingCountsTouchingEdges) {
    support::PaintFixture f;
    // Boxes 100 wide: right edges at −128 (touching the grown rectangle) and −128.5 (outside).
    push_gui(f, {.id = 1, .x = -178, .y = 100});
    push_gui(f, {.id = 2, .x = -178.5f, .y = 100});
    const auto stats = canvas::render::paint_canvas_items(f.painter, f.context, f.canvas_rect, f.state, true);
    EXPECT_EQ(stats.visible, 1u);
    EXPECT_EQ(f.painter.count(Kind::ImageQuad), 1u);
}

// Overlays depend on the item's box and state, not on its pixels, so a search ring and a selection
// outline still mark an image that has nothing to draw.
TEST(ItemDrawing, AnEmptyTextureDrawsNoMeshButKeepsItsOverlays) {
    support::PaintFixture f;
    support::push_image(f.state, {.id = 1, .x = 100, .y = 100});  // refused upload: empty GUI texture
    f.state.interaction.search_result_item_ids = {1};
    f.state.document.selected_item_ids = {1};
    canvas::render::paint_canvas_items(f.painter, f.context, f.canvas_rect, f.state, true);
    EXPECT_EQ(f.painter.sequence(), "RP");
}

// Rings are drawn as upright rectangles even around a turned image, while the selection outline
// follows the turned corners. On the batched path the overlays come after the images, rings before
// outlines, so a neighbouring image cannot cover them.
TEST(ItemDrawing, OverlaysRingSearchHitsAndOutlineTheRotatedSelection) {
    support::PaintFixture f;
    push_gui(f, {.id = 1, .width = 100, .height = 50, .x = 100, .y = 100});  // box (50..150, 75..125)
    push_gui(f, {.id = 2, .width = 100, .height = 50, .x = 400, .y = 300, .rotation = 0.5f});
    f.state.interaction.search_result_item_ids = {1, 2};
    f.state.interaction.search_focus_item_id = 1;
    f.state.document.selected_item_ids = {2};
    canvas::render::paint_canvas_items(f.painter, f.context, f.canvas_rect, f.state, true);
    EXPECT_EQ(f.painter.sequence(), "IIRRP");
    const auto& primary = f.painter.shapes[2];
    EXPECT_EQ(primary.rect, (Rect{{46.5f, 71.5f}, {153.5f, 128.5f}})) << "3 points outside the box grown by 2";
    EXPECT_EQ(primary.width, 3.0f);
    EXPECT_EQ(primary.color, (Color{255, 170, 72, 255}));
    EXPECT_EQ(f.painter.shapes[3].width, 2.0f);
    EXPECT_EQ(f.painter.shapes[3].color, (Color{255, 215, 140, 255}));
    const auto& outline = f.painter.shapes[4];
    EXPECT_EQ(outline.width, 1.0f);
    EXPECT_EQ(outline.color, (Color{0xF0, 0xF0, 0xF0, 255}));
    EXPECT_EQ(outline.points, f.painter.shapes[1].points) << "the same rotated corners as the image's mesh";
}

// Scale and rotation both act about the item's centre. The top-left offset (−100, −50) turned by
// 90° with y pointing down becomes (50, −100), so corner 0 lands at (150, 0). Corner 2 is the
// texture's bottom right and lands opposite, at (50, 200).
TEST(ItemDrawing, MeshCornersAreTheRotatedRectangleInTextureOrder) {
    support::PaintFixture f;
    const float quarter = 1.5707964f;
    push_gui(f, {.id = 1, .width = 100, .height = 50, .x = 100, .y = 100, .scale = 2.0f, .rotation = quarter});
    canvas::render::paint_canvas_items(f.painter, f.context, f.canvas_rect, f.state, true);
    const auto& corners = f.painter.of(Kind::ImageQuad).at(0)->points;
    ASSERT_EQ(corners.size(), 4u);
    // Half extents (100, 50) turned by 90°: the texture's top-left corner lands at the top right.
    EXPECT_NEAR(corners[0].x, 150.0f, 1e-3f);
    EXPECT_NEAR(corners[0].y, 0.0f, 1e-3f);
    EXPECT_NEAR(corners[2].x, 50.0f, 1e-3f);
    EXPECT_NEAR(corners[2].y, 200.0f, 1e-3f);
}

// A preview is not in the document, yet it goes through the same culling: the one at x = 5000 gets
// neither a mesh nor an outline. The outline lies 2.5 points outside the box from 280 to 320.
TEST(ItemDrawing, SearchDragPreviewsAreMeshesWithAnOutline) {
    support::PaintFixture f;
    canvas::SearchDragPreview preview;
    auto texture = f.textures.upload("p", 2, 2, std::vector<std::uint8_t>(16, 3));
    preview.images.push_back({support::make_record({.id = 9, .width = 40, .height = 40, .x = 300, .y = 300}),
                              std::nullopt, {CanvasTexture::Gui{*texture}}, 1});
    preview.images.push_back({support::make_record({.id = 10, .x = 5000, .y = 300}), std::nullopt,
                              {CanvasTexture::Gui{*texture}}, 1});  // off screen
    f.state.interaction.search_drag_preview = std::move(preview);
    canvas::render::paint_canvas_items(f.painter, f.context, f.canvas_rect, f.state, true);
    ASSERT_EQ(f.painter.sequence(), "IR");
    EXPECT_EQ(f.painter.shapes[1].rect, (Rect{{277.5f, 277.5f}, {322.5f, 322.5f}}));
}

TEST(ItemDrawing, AnimationFramesOfTheTextureSizeAreWrittenIntoTheSameTexture) {
    support::PaintFixture f;
    auto& image = push_gui(f, {.id = 1, .x = 100, .y = 100}, 2);
    const std::uint64_t id = std::get<CanvasTexture::Gui>(image.texture.value).texture.id();
    const canvas::PixelBytes second(16, 0xAB);
    image.animation = canvas::AnimatedCanvasImage{{{canvas::PixelBytes(16, 1), 0.1f}, {second, 0.1f}}, 0, 2, 2};
    auto& wrong = push_gui(f, {.id = 2, .x = 300, .y = 100}, 2);
    wrong.animation = canvas::AnimatedCanvasImage{{{canvas::PixelBytes(36, 1), 0.1f}, {canvas::PixelBytes(36, 2), 0.1f}}, 0, 3, 3};

    f.context.time = 0.15;  // the second frame of both
    canvas::render::paint_canvas_items(f.painter, f.context, f.canvas_rect, f.state, true);
    ASSERT_EQ(f.textures.updates.size(), 1u) << "the 3 × 3 frame does not fit its 2 × 2 texture and is dropped";
    EXPECT_EQ(f.textures.updates[0].id, id);
    EXPECT_EQ(f.textures.updates[0].rgba, std::vector<std::uint8_t>(second.begin(), second.end()));
    // The frame index is advanced even though the pixels were dropped, so the mismatched frame is
    // not tried again on the following paint.
    EXPECT_EQ(f.state.document.images[1].animation->current_frame, 1u) << "the animation still moves on";

    f.textures.updates.clear();
    // The time has not moved, so the same frame is still current and the texture must not be
    // uploaded again.
    canvas::render::paint_canvas_items(f.painter, f.context, f.canvas_rect, f.state, true);
    EXPECT_TRUE(f.textures.updates.empty()) << "only a changed frame is written";
}

// Tier 0 asks for tier 1 whatever its size on screen. Tier 1 asks for tier 2 once the box's larger
// side reaches 0.85 of the texture's: 0.85 × 2000 = 1700, with the limit itself included. An empty
// texture offers no size to compare with, and tier 2 has nothing above it.
TEST(TierNeeds, OverviewAsksForWorkingAndWorkingForDetailNearTheTextureSize) {
    struct Case {
        const char* label;
        std::uint8_t tier;
        std::uint32_t texture_side;  // 0: an empty texture
        float on_screen;             // the box's larger side
        std::optional<std::uint8_t> wanted;
    };
    const Case cases[] = {
        {"overview", 0, 2000, 10, 1},
        {"overview, empty texture", 0, 0, 10, 1},
        {"working, reached 0.85", 1, 2000, 1700, 2},
        {"working, just below", 1, 2000, 1699.9f, std::nullopt},
        {"working, empty texture", 1, 0, 5000, std::nullopt},
        {"detail", 2, 2000, 5000, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        support::PaintFixture f;
        // The image is 100 wide and 40 high, so its larger side on screen is 100 × zoom; 1700
        // points need a zoom of 17.
        f.state.zoom = c.on_screen / 100.0f;
        auto& image = support::push_image(f.state, {.id = 1, .width = 100, .height = 40}, c.tier);
        if (c.texture_side != 0) image.texture = {CanvasTexture::Native{native(3, c.texture_side)}};
        EXPECT_EQ(canvas::render::desired_image_tier(f.state, f.canvas_rect, 1), c.wanted);
        // Painting has to reach the same decision as the direct query and leave it in the state,
        // keyed by item id, for loading to pick up.
        canvas::render::paint_canvas_items(f.painter, f.context, f.canvas_rect, f.state, true);
        if (c.wanted) {
            EXPECT_EQ(f.state.render.pending_tier_loads, (std::map<std::int64_t, std::uint8_t>{{1, *c.wanted}}));
        } else {
            EXPECT_TRUE(f.state.render.pending_tier_loads.empty());
        }
    }
    support::PaintFixture f;
    EXPECT_EQ(canvas::render::desired_image_tier(f.state, f.canvas_rect, 99), std::nullopt) << "no such image";
}

TEST(TierNeeds, SvgImagesCompareWithTheirRasterSize) {
    support::PaintFixture f;
    auto& image = support::push_image(f.state, {.id = 1, .width = 100, .height = 100}, 1);
    image.texture = {CanvasTexture::Svg{"bytes://asset-svg-1.svg", nullptr, 100, 100}};
    f.state.zoom = 0.85f;
    EXPECT_EQ(canvas::render::desired_image_tier(f.state, f.canvas_rect, 1), 2);
    f.state.zoom = 0.8f;
    EXPECT_EQ(canvas::render::desired_image_tier(f.state, f.canvas_rect, 1), std::nullopt);
}

// These counts work from records alone, with no painter or textures. The flag turns culling on:
// seven records are considered either way, but records 3 and 7 lie far outside the view and drop
// out of the drawn count.
TEST(ReportCounts, ConsideredDrawnAndTextureGroups) {
    std::vector<data::board_item::BoardItemWithAsset> records{
        support::make_record({.id = 1, .asset_id = 5, .x = 0, .y = 0}),
        support::make_record({.id = 2, .asset_id = 5, .x = 50, .y = 0}),
        support::make_record({.id = 3, .asset_id = 5, .x = 10000, .y = 0}),  // invisible: the run goes on
        support::make_record({.id = 4, .asset_id = 5, .x = 100, .y = 0}),
        support::make_record({.id = 5, .asset_id = 6, .x = 150, .y = 0}),
        support::make_record({.id = 6, .asset_id = 5, .x = 200, .y = 0, .rotation = 0.7f}),
        support::make_record({.id = 7, .asset_id = 6, .x = -10000, .y = 0}),
    };
    const Rect view{{-480, -320}, {480, 320}};
    EXPECT_EQ(canvas::render::image_paint_stats_for_records(records, view, false, 0, 0, 1),
              (canvas::render::ImagePaintCounts{7, 7}));
    EXPECT_EQ(canvas::render::image_paint_stats_for_records(records, view, true, 0, 0, 1),
              (canvas::render::ImagePaintCounts{7, 5}));
    // A group is a run of visible records with one asset: 1, 2 and 4 form the first, 5 the second
    // and 6 the third. Record 3 is skipped without ending the run, and record 6 counts despite its
    // rotation, unlike in the drawing itself.
    EXPECT_EQ(canvas::render::image_texture_group_count_for_records(records, view, 0, 0, 1), 3u);
    // The pan moves record 3 to 10000 − 9950 = 50, while the others move far off to the left.
    EXPECT_EQ(canvas::render::image_texture_group_count_for_records(records, view, -9950, 0, 1), 1u)
        << "panned so that only the third is visible";
    EXPECT_EQ(canvas::render::image_texture_group_count_for_records({}, view, 0, 0, 1), 0u);
}

}  // namespace
