// Images and annotations on the canvas: shared textures, removal, placeholders, restacking, bounds, focus,
// tier requests, animation frames and the board-switch clearing.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "canvas/canvas.hpp"
#include "support/canvas_fixtures.hpp"
#include "support/fake_texture_factory.hpp"

namespace {

using canvas::CanvasState;
using canvas::geometry::Point;
using canvas::geometry::Rect;
using data::board_item::CanvasStackItem;
using support::FakeTextureFactory;
using support::make_line;
using support::make_record;
using support::make_textbox;
using support::push_image;
using Ids = std::vector<std::int64_t>;

canvas::SharedPixels shared(std::initializer_list<std::uint8_t> bytes) {
    return std::make_shared<const canvas::PixelBytes>(bytes);
}

// An image and an annotation may have the same id, so a stack entry carries its kind as well: P(2)
// and A(2) are different entries.
constexpr auto P = CanvasStackItem::placement;
constexpr auto A = CanvasStackItem::annotation;

canvas::PixelBytes bytes(std::initializer_list<std::uint8_t> values) {
    return canvas::PixelBytes(std::span<const std::uint8_t>(values.begin(), values.size()));
}

// Each frame is a single RGBA pixel followed by the seconds it is shown. The two frames hold
// different bytes, so a test can tell them apart.
canvas::AnimatedCanvasImage two_frame_animation() {
    return {{{bytes({1, 2, 3, 4}), 0.05f}, {bytes({5, 6, 7, 8}), 0.1f}}, 0, 1, 1};
}

TEST(CanvasItems, CopiesOfAnImageShareTheTextureAndOwnTheirFrames) {
    // The factory is declared outside the inner block so that it outlives both images and can
    // record the release made when the copy is destroyed.
    FakeTextureFactory textures;
    {
        canvas::CanvasImage image{make_record({.id = 1}), two_frame_animation(), {}, 2};
        image.texture.value = canvas::CanvasTexture::Gui{*textures.upload("asset-100-item-1", 1, 1, {{0, 0, 0, 255}})};
        canvas::CanvasImage copy = image;
        EXPECT_EQ(std::get<canvas::CanvasTexture::Gui>(copy.texture.value).texture.id(),
                  std::get<canvas::CanvasTexture::Gui>(image.texture.value).texture.id());
        copy.animation->frames[0].rgba[0] = 99;
        EXPECT_EQ(image.animation->frames[0].rgba[0], 1) << "frames are deep copies";
        EXPECT_EQ(copy.tier, 2);
        image = {};
        EXPECT_TRUE(textures.releases.empty()) << "the copy still holds the texture";
    }
    EXPECT_EQ(textures.releases, std::vector<std::uint64_t>{1}) << "released once, by the last copy";
}

TEST(CanvasItems, AddReferenceItemSharesTheSourceTextureAtTheWorkingTier) {
    FakeTextureFactory textures;
    CanvasState state;
    // This reference is used only until add_reference_item runs. That call inserts the new image
    // in front, so the source is read as images[1] afterwards.
    auto& source = push_image(state, {.id = 1, .asset_id = 100, .z_index = 5}, /*tier=*/0);
    source.texture.value = canvas::CanvasTexture::Gui{*textures.upload("asset-100-item-1", 1, 1, {{0, 0, 0, 255}})};
    source.animation = two_frame_animation();
    // A frame other than the first shows that the new image takes over the source's current frame
    // instead of starting again.
    source.animation->current_frame = 1;
    state.document.stack_order = {P(1)};

    ASSERT_TRUE(state.add_reference_item(make_record({.id = 8, .asset_id = 100, .z_index = 2})));
    ASSERT_EQ(state.document.images.size(), 2u);
    const auto& added = state.document.images[0];  // z 2 sorts before z 5
    EXPECT_EQ(added.id(), 8);
    EXPECT_EQ(added.tier, 1) << "working tier whatever the source's";
    EXPECT_EQ(added.animation->current_frame, 1u);
    EXPECT_EQ(std::get<canvas::CanvasTexture::Gui>(added.texture.value).texture.id(),
              std::get<canvas::CanvasTexture::Gui>(state.document.images[1].texture.value).texture.id());
    // The two orders differ on purpose: images is sorted by z and now reads 8, 1, while the stack
    // order appends the new placement at its end and reads 1, 8.
    EXPECT_EQ(state.document.stack_order, (std::vector<CanvasStackItem>{P(1), P(8)}));
    EXPECT_EQ(textures.uploads.size(), 1u) << "no second upload";

    // A failed call must leave no half-added item behind, so both the image count and the stack
    // order are compared with their earlier sizes.
    const auto before = state.document.images.size();
    const auto missing = state.add_reference_item(make_record({.id = 9, .asset_id = 77}));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "missing source texture for asset 77");
    EXPECT_EQ(state.document.images.size(), before);
    EXPECT_EQ(state.document.stack_order.size(), 2u);
}

TEST(CanvasItems, DeleteItemsWithAnEmptyListChangesNothing) {
    CanvasState state;
    push_image(state, {.id = 1});
    // The move drag is a probe: a call with an empty list must return before the step that ends
    // gestures.
    state.interaction.move_drag = canvas::MoveDragState{};
    EXPECT_TRUE(state.delete_items({}).empty());
    EXPECT_TRUE(state.interaction.move_drag);
    EXPECT_EQ(state.document.images.size(), 1u);
}

TEST(CanvasItems, DeleteItemsRemovesEveryTraceAndEndsGestures) {
    CanvasState state;
    // Each image gets an asset of its own, 101 to 103, so the cached pixels can be traced back to
    // a single image.
    for (std::int64_t id : {1, 2, 3}) push_image(state, {.id = id, .asset_id = 100 + id});
    state.document.annotations = {make_line(2, 0, 0, 1, 1)};
    state.document.stack_order = {P(3), A(2), P(2), P(1)};
    // The lists name the images to be removed, 1 and 3, and some also name 2, which must survive.
    // That catches both a leftover and a removal that goes too far.
    state.document.selected_item_ids = {1, 3};
    state.document.dirty_item_ids = {3, 2};
    state.interaction.crop_pending_ids = {3};
    state.render.pending_tier_loads = {{1, 2}, {3, 1}};
    state.render.cached_preview_pixels = {{101, shared({1})}, {102, shared({2})}, {103, shared({3})}};

    EXPECT_EQ(state.delete_items(Ids{3, 1, 44}), (Ids{1, 3})) << "images order; unknown ids not reported";
    EXPECT_EQ(state.document.images.size(), 1u);
    EXPECT_TRUE(state.document.selected_item_ids.empty());
    EXPECT_EQ(state.document.stack_order, (std::vector<CanvasStackItem>{A(2), P(2)})) << "annotation 2 stays";
    EXPECT_EQ(state.document.dirty_item_ids, Ids{2});
    EXPECT_TRUE(state.interaction.crop_pending_ids.empty());
    EXPECT_TRUE(state.render.pending_tier_loads.empty());
    EXPECT_EQ(state.render.cached_preview_pixels.size(), 1u) << "pixels of assets no image shows are dropped";
    EXPECT_TRUE(state.render.cached_preview_pixels.contains(102));

    // Any non-empty list ends the gestures, even when it removes nothing.
    state.interaction.move_drag = canvas::MoveDragState{};
    state.interaction.marquee = canvas::Marquee{};
    state.interaction.crop_drag = canvas::CropDragState{};
    state.interaction.draft_kind = data::annotation::CanvasAnnotationKind::Arrow;
    state.interaction.pending_crop_request = canvas::CropRequest{};
    state.interaction.annotation_drag = canvas::AnnotationDragState{};
    // No image has id 404, so the result is empty, yet each gesture set above must still be gone.
    // Callers cannot take an empty result to mean that nothing changed.
    EXPECT_TRUE(state.delete_items(Ids{404}).empty());
    EXPECT_FALSE(state.interaction.move_drag);
    EXPECT_FALSE(state.interaction.marquee);
    EXPECT_FALSE(state.interaction.crop_drag);
    EXPECT_FALSE(state.interaction.draft_kind);
    EXPECT_FALSE(state.interaction.pending_crop_request);
    EXPECT_FALSE(state.interaction.annotation_drag);
}

TEST(CanvasItems, PreviewPixelsStayWhileAnImageOfTheAssetRemains) {
    CanvasState state;
    push_image(state, {.id = 1, .asset_id = 100});
    push_image(state, {.id = 2, .asset_id = 100});
    push_image(state, {.id = 3, .asset_id = 200});
    // Cached pixels are keyed by asset id, not by image id, so the entry for asset 100 serves
    // images 1 and 2 together.
    state.render.cached_preview_pixels = {{100, shared({1, 2, 3, 4})}, {200, shared({5, 6, 7, 8})}};

    state.delete_items(Ids{1});
    EXPECT_TRUE(state.render.cached_preview_pixels.contains(100)) << "image 2 still shows asset 100";
    // Image 2 is the last one showing asset 100. Deleting it through the selection must drop the
    // pixels just as delete_items does.
    state.document.selected_item_ids = {2};
    state.delete_selected_images();
    EXPECT_FALSE(state.render.cached_preview_pixels.contains(100));
    // The argument is a list of asset ids, while the result lists the images that went with them:
    // asset 200 was shown by image 3.
    EXPECT_EQ(state.remove_assets(Ids{200}), Ids{3});
    EXPECT_TRUE(state.render.cached_preview_pixels.empty());
    EXPECT_TRUE(state.remove_assets({}).empty());
}

TEST(CanvasItems, AddAnnotationReplacesAndSelectsTextBoxesOutsideAnEdit) {
    CanvasState state;
    state.document.selected_item_ids = {4};
    state.add_annotation(make_line(1, 0, 0, 5, 5));
    EXPECT_TRUE(state.document.selected_annotation_ids.empty()) << "lines are not selected";
    state.add_annotation(make_textbox(2, 0, 0, 10, 10, "old"));
    // This stands for a layout measured from the old text. Replacing the box has to drop it, or
    // the new text would be drawn with stale measurements.
    state.render.textbox_layout_cache[2] = {};
    // Adding an id that already exists replaces the annotation where it stands, so there are still
    // two annotations and the stack order gains no second A(2).
    state.add_annotation(make_textbox(2, 0, 0, 10, 10, "new"));

    ASSERT_EQ(state.document.annotations.size(), 2u);
    EXPECT_EQ(state.document.annotations[1].text, "new");
    EXPECT_EQ(state.document.stack_order, (std::vector<CanvasStackItem>{A(1), A(2)}));
    EXPECT_FALSE(state.render.textbox_layout_cache.contains(2));
    EXPECT_EQ(state.document.selected_annotation_ids, Ids{2});
    EXPECT_EQ(state.document.selected_item_ids, Ids{4}) << "image selection left alone";

    // Selecting the new box here would move the selection away from the one being typed in, so box
    // 2 must stay selected.
    state.interaction.editing_textbox_id = 2;
    state.add_annotation(make_textbox(3, 0, 0, 10, 10));
    EXPECT_EQ(state.document.selected_annotation_ids, Ids{2}) << "no selection change during an edit";
}

TEST(CanvasItems, AddAnnotationsReplacesTheListAndCompletesTheOrder) {
    CanvasState state;
    state.document.annotations = {make_line(9, 0, 0, 1, 1)};
    state.document.stack_order = {A(6)};
    state.document.selected_annotation_ids = {9};
    state.render.textbox_layout_cache[9] = {};
    state.add_annotations({make_line(5, 0, 0, 1, 1), make_line(6, 0, 0, 1, 1)});
    EXPECT_EQ(state.document.annotations.size(), 2u);
    EXPECT_EQ(state.document.stack_order, (std::vector<CanvasStackItem>{A(6), A(5)}));
    EXPECT_TRUE(state.render.textbox_layout_cache.empty());
    // The selection is not filtered by this call: it still names 9 after that line has gone, so a
    // caller that needs a valid selection must set it itself.
    EXPECT_EQ(state.document.selected_annotation_ids, Ids{9}) << "selection untouched";
}

TEST(CanvasItems, RemoveAnnotationLocallyRecordsNothingForTheLibrary) {
    CanvasState state;
    state.document.annotations = {make_textbox(4, 0, 0, 1, 1), make_line(5, 0, 0, 1, 1)};
    state.document.stack_order = {A(4), A(5)};
    state.document.selected_annotation_ids = {5, 4};
    state.document.dirty_annotation_ids = {4};
    state.render.textbox_layout_cache[4] = {};
    state.interaction.editing_textbox_id = 4;
    state.interaction.focus_textbox_editor = true;
    state.interaction.textbox_transform = canvas::TextboxTransformState{};

    // Box 4 is also open for editing with a transform under way. Removing it has to end both, as
    // either would otherwise point at an annotation that no longer exists.
    state.remove_annotation_locally(4);
    EXPECT_EQ(state.document.annotations.size(), 1u);
    EXPECT_EQ(state.document.stack_order, (std::vector<CanvasStackItem>{A(5)}));
    EXPECT_EQ(state.document.selected_annotation_ids, Ids{5});
    EXPECT_TRUE(state.document.dirty_annotation_ids.empty());
    // The list of removed ids stays empty, which is what sets a local removal apart: the box
    // leaves the canvas without being noted for deletion elsewhere.
    EXPECT_TRUE(state.document.removed_annotation_ids.empty());
    EXPECT_FALSE(state.render.textbox_layout_cache.contains(4));
    EXPECT_FALSE(state.interaction.editing_textbox_id);
    EXPECT_FALSE(state.interaction.focus_textbox_editor);
    EXPECT_FALSE(state.interaction.textbox_transform);

    EXPECT_EQ(state.delete_selected_annotations(), Ids{5});
    EXPECT_TRUE(state.document.annotations.empty());
}

TEST(CanvasItems, PlaceholdersAndPreviews) {
    CanvasState state;
    state.add_import_placeholder(7, "cat.png", 1, 2, 30, 40);
    state.add_import_placeholder(8, "dog.png", 0, 0, 10, 10);
    // A repeated request id drops the earlier placeholder and appends the new one, so the order
    // becomes 8, 7 and not 7, 8.
    state.add_import_placeholder(7, "cat again.png", 5, 6, 70, 80);
    ASSERT_EQ(state.interaction.import_placeholders.size(), 2u);
    EXPECT_EQ(state.interaction.import_placeholders[0].request_id, 8u);
    EXPECT_EQ(state.interaction.import_placeholders[1],
              (import_intake::CanvasImportPlaceholder{"cat again.png", 7, {5, 6}, {70, 80}}));
    state.remove_import_placeholder(8);
    // An unknown request id is ignored, so the count falls by one over the two calls.
    state.remove_import_placeholder(12345);
    EXPECT_EQ(state.interaction.import_placeholders.size(), 1u);

    // Each entry is a position followed by a size. The placeholders made from them have an empty
    // name and request id 0, as no import stands behind them.
    state.set_hover_preview_placeholders({{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}});
    ASSERT_EQ(state.interaction.hover_preview_placeholders.size(), 2u);
    EXPECT_EQ(state.interaction.hover_preview_placeholders[1],
              (import_intake::CanvasImportPlaceholder{"", 0, {5, 6}, {7, 8}}));

    state.interaction.move_preview_placeholders = state.interaction.hover_preview_placeholders;
    state.clear_move_preview_placeholders();
    EXPECT_TRUE(state.interaction.move_preview_placeholders.empty());

    state.interaction.search_drag_preview = canvas::SearchDragPreview{};
    state.clear_search_drag_preview();
    EXPECT_FALSE(state.interaction.search_drag_preview);
}

TEST(CanvasItems, MoveSelectedItemsToFrontAndBack) {
    CanvasState state;
    for (std::int64_t id : {1, 2}) push_image(state, {.id = id});
    state.document.annotations = {make_line(3, 0, 0, 1, 1)};
    state.document.selected_annotation_ids = {3};

    // The stored order is complete and the selection already frontmost: nothing to do.
    state.document.stack_order = {P(1), P(2), A(3)};
    // The stack order runs from back to front, so its last entry is frontmost. The argument false
    // moves the selection to the front and true moves it to the back.
    EXPECT_FALSE(state.move_selected_canvas_items(false));
    EXPECT_FALSE(state.document.stack_order_dirty);

    // An incomplete stored order is completed and stored, even though the item was frontmost already.
    state.document.stack_order = {P(1)};
    EXPECT_TRUE(state.move_selected_canvas_items(false));
    EXPECT_EQ(state.document.stack_order, (std::vector<CanvasStackItem>{P(1), P(2), A(3)}));
    EXPECT_TRUE(state.document.stack_order_dirty);

    state.document.selected_item_ids = {2, 99};
    EXPECT_TRUE(state.move_selected_canvas_items(true));
    EXPECT_EQ(state.document.stack_order, (std::vector<CanvasStackItem>{P(2), A(3), P(1)}));

    state.document.selected_item_ids = {99};
    state.document.selected_annotation_ids.clear();
    EXPECT_FALSE(state.move_selected_canvas_items(true)) << "nothing selected is present";
}

TEST(CanvasItems, SelectionBoundsInWorldAndOnScreen) {
    CanvasState state;
    // 100 × 50 at scale 2, rotated a quarter turn, centred at (0, 0).
    push_image(state, {.id = 1, .width = 100, .height = 50, .scale = 2.0f, .rotation = std::numbers::pi_v<float> / 2});
    // Scale below 0.01 counts as 0.01.
    push_image(state, {.id = 2, .width = 1000, .height = 1000, .x = 500, .y = 0, .scale = 0.0f});
    state.document.annotations = {make_line(3, -300, 10, -250, 20), make_textbox(4, 0, 200, 0, 200)};
    state.document.selected_item_ids = {1, 2};
    state.document.selected_annotation_ids = {3, 4};

    // Image 1 spans 200 x 100 around the origin. Image 2 is 1000 x 0.01 = 10 wide around x 500,
    // which gives the right edge 505. The line gives the left edge -300, image 1 the top -50, and
    // the text box the bottom, 200 + 56 = 256.
    const auto world = state.selected_world_bounds();
    ASSERT_TRUE(world);
    EXPECT_EQ(*world, (Rect{{-300, -50}, {505, 256}})) << "rotation ignored; text box 240 × 56";

    state.document.selected_item_ids = {1};
    state.document.selected_annotation_ids = {3};
    state.zoom = 2.0f;
    const Rect viewport{{0, 0}, {800, 600}};  // centre (400, 300)
    // Unlike the world bounds, this rectangle follows the rotation. At zoom 2 the image covers 200
    // x 400 points around (400, 300), and the line's left end lands at 400 - 600 = -200 before its
    // padding.
    const auto screen = state.selection_screen_rect(viewport);
    ASSERT_TRUE(screen);
    // The rotated image spans 100 × 200 world units; the line's screen end points are padded by 10 points.
    EXPECT_NEAR(screen->min.x, 400 - 600 - 10, 1e-3);
    EXPECT_NEAR(screen->max.x, 400 + 100, 1e-3);
    EXPECT_NEAR(screen->min.y, 300 - 200, 1e-3);
    EXPECT_NEAR(screen->max.y, 300 + 200, 1e-3);

    // An id with no image behind it counts as no selection, so both functions return nothing
    // instead of an empty rectangle.
    state.document.selected_item_ids = {77};
    state.document.selected_annotation_ids.clear();
    EXPECT_FALSE(state.selected_world_bounds());
    EXPECT_FALSE(state.selection_screen_rect(viewport));
}

TEST(CanvasItems, FocusSelectionInView) {
    CanvasState state;
    push_image(state, {.id = 1, .width = 1000, .height = 500, .x = 100, .y = 50});
    state.document.annotations = {make_line(2, 7, 7, 7, 7)};
    const Rect viewport{{0, 0}, {1364, 596}};
    const Rect fit{{268, 0}, {1364, 596}};  // 1096 × 596: the sidebar is open

    // With nothing selected the call fails and must leave the camera as it was.
    EXPECT_FALSE(state.focus_selection_in_view(viewport, fit));
    EXPECT_EQ(state.zoom, 1.0f);

    state.document.selected_item_ids = {1};
    // The margins take 96 off each side length of the fit rectangle, leaving 1000 x 500. That is
    // exactly the image's size, so both ratios are 1.
    ASSERT_TRUE(state.focus_selection_in_view(viewport, fit));
    EXPECT_EQ(state.zoom, 1.0f);
    // The bounds' centre lands on the fit rectangle's centre.
    EXPECT_EQ(state.world_to_screen(viewport, {100, 50}), fit.center());

    // A line whose points coincide has zero-size bounds: each divisor is 1 and min(1000, 500) clamps to 64.
    state.document.selected_item_ids.clear();
    state.document.selected_annotation_ids = {2};
    ASSERT_TRUE(state.focus_selection_in_view(viewport, fit));
    EXPECT_EQ(state.zoom, 64.0f);
    EXPECT_EQ(state.world_to_screen(viewport, {7, 7}), fit.center());

    // A fit rectangle narrower than its margins still gives a usable zoom.
    ASSERT_TRUE(state.focus_selection_in_view(viewport, Rect{{0, 0}, {10, 10}}));
    EXPECT_EQ(state.zoom, 1.0f);
}

TEST(CanvasItems, TierRequestsOnlyRaise) {
    CanvasState state;
    push_image(state, {.id = 1}, /*tier=*/1);
    state.request_image_tier_load(1, 1);
    EXPECT_TRUE(state.render.pending_tier_loads.empty()) << "not above the image's tier";
    state.request_image_tier_load(99, 2);
    EXPECT_TRUE(state.render.pending_tier_loads.empty()) << "no such image";
    state.request_image_tier_load(1, 2);
    // Pending loads are keyed by image id and hold one tier each, so a later request for the same
    // image competes with the stored one.
    EXPECT_EQ(state.render.pending_tier_loads.at(1), 2);

    push_image(state, {.id = 2}, /*tier=*/0);
    state.request_image_tier_load(2, 2);
    // The image is at tier 0, so a request for tier 1 would be valid by itself. It is dropped
    // because tier 2 is already pending.
    state.request_image_tier_load(2, 1);
    EXPECT_EQ(state.render.pending_tier_loads.at(2), 2) << "a lower request changes nothing";
}

TEST(CanvasItems, AnimationFramesFollowTheClock) {
    CanvasState state;
    // The reference is read up to the last frame check. The next push_image comes after that,
    // since adding an image may move the ones already stored.
    auto& image = push_image(state, {.id = 1});
    image.animation = canvas::AnimatedCanvasImage{{{bytes({0}), 0.0f}, {bytes({1}), 0.0f}, {bytes({2}), 0.1f}}, 0, 1, 1};

    // 0 and 0 count 0.01 each: at 0.115 the loop (0.12 long) is in frame 2.
    auto frame = state.advance_animated_image(1, 0.115);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->rgba, bytes({2}));
    EXPECT_EQ(image.animation->current_frame, 2u);
    // The clock went back from 0.115 to 0.05 here, but both times fall in frame 2. What counts is
    // whether the frame index changed, not how far the clock moved.
    EXPECT_FALSE(state.advance_animated_image(1, 0.05)) << "same frame: nothing to upload";
    ASSERT_TRUE(state.advance_animated_image(1, 0.125));  // 0.005 into the next loop
    EXPECT_EQ(image.animation->current_frame, 0u);
    // The wrap is -0.105 + 0.12 = 0.015. A plain remainder would stay negative and match no frame.
    ASSERT_TRUE(state.advance_animated_image(1, -0.105));  // negative clocks wrap forward: 0.015
    EXPECT_EQ(image.animation->current_frame, 1u);

    EXPECT_FALSE(state.advance_animated_image(2, 0.0)) << "no such image";
    push_image(state, {.id = 3});
    EXPECT_FALSE(state.advance_animated_image(3, 0.0)) << "not animated";
}

TEST(CanvasItems, AnimationStillStepsAfterDaysOfUptime) {
    CanvasState state;
    auto& image = push_image(state, {.id = 1});
    image.animation = canvas::AnimatedCanvasImage{{{bytes({0}), 0.01f}, {bytes({1}), 0.01f}, {bytes({2}), 0.01f}}, 0, 1, 1};
    // Past 2^17 s a 32-bit clock moves in 1/64 s steps and would skip frames; the double clock does not.
    const double start = 131072.0 * 3 + 0.005;
    std::vector<std::size_t> seen;
    // Six steps of one frame each cover the loop of three frames twice, so the wrap from the last
    // frame to the first is included.
    for (int i = 0; i < 6; ++i) {
        state.advance_animated_image(1, start + 0.01 * i);
        seen.push_back(image.animation->current_frame);
    }
    for (std::size_t i = 1; i < seen.size(); ++i) {
        // Only the step from one frame to the next is checked. The first frame is left open
        // because 0.01f is not exactly 0.01, and over some 13 million loops that difference can
        // shift the phase by nearly a frame.
        EXPECT_EQ(seen[i], (seen[i - 1] + 1) % 3) << "step " << i;
    }
}

TEST(CanvasItems, ClearForBoardSwitchKeepsCameraSettingsGridAndCropPreviews) {
    CanvasState state;
    push_image(state, {.id = 1});
    // The text is blank on purpose: when the edit of such a box ends, the box is recorded as
    // removed.
    state.document.annotations = {make_textbox(2, 0, 0, 1, 1, "  ")};
    state.document.stack_order = {P(1), A(2)};
    state.document.stack_order_dirty = true;
    state.document.dirty_item_ids = {1};
    // With the box open for editing, the switch has to end the edit before it empties the
    // document. In the other order the recorded removal would be left behind in the cleared state.
    state.interaction.editing_textbox_id = 2;
    state.interaction.import_placeholders = {{"x", 1, {}, {}}};
    state.interaction.search_drag_preview = canvas::SearchDragPreview{};
    state.interaction.search_result_item_ids = {1};
    state.render.pending_tier_loads[1] = 2;
    state.render.textbox_layout_cache[2] = {};
    state.render.cached_preview_pixels[100] = shared({1});
    // This entry must outlive the switch, unlike the other render entries set above, which belong
    // to the images and boxes being cleared.
    state.render.pending_crop_previews[1] = {};
    state.render.grid_level = 3;
    state.pan = {4, 5};
    // A new state starts at zoom 1, so 2.5 would reveal a camera that had been reset along with
    // the document.
    state.zoom = 2.5f;
    state.layout_gap = 10;
    state.rotation_snap_degrees = 45;
    state.background = data::board_item::CanvasBackground::Grid;

    state.clear_for_board_switch();
    EXPECT_TRUE(state.document.images.empty());
    EXPECT_TRUE(state.document.annotations.empty());
    EXPECT_TRUE(state.document.stack_order.empty());
    EXPECT_FALSE(state.document.stack_order_dirty);
    EXPECT_TRUE(state.document.dirty_item_ids.empty());
    EXPECT_EQ(state.document.removed_annotation_ids, Ids{}) << "emptied after the blank box was recorded";
    EXPECT_FALSE(state.interaction.editing_textbox_id);
    EXPECT_TRUE(state.interaction.import_placeholders.empty());
    EXPECT_FALSE(state.interaction.search_drag_preview);
    EXPECT_TRUE(state.interaction.search_result_item_ids.empty());
    EXPECT_TRUE(state.render.pending_tier_loads.empty());
    EXPECT_TRUE(state.render.textbox_layout_cache.empty());
    EXPECT_TRUE(state.render.cached_preview_pixels.empty());
    EXPECT_EQ(state.render.pending_crop_previews.size(), 1u);
    EXPECT_EQ(state.render.grid_level, 3);
    EXPECT_EQ(state.pan, (Point{4, 5}));
    EXPECT_EQ(state.zoom, 2.5f);
    EXPECT_EQ(state.layout_gap, 10);
    EXPECT_EQ(state.rotation_snap_degrees, 45);
    EXPECT_EQ(state.background, data::board_item::CanvasBackground::Grid);
}

}  // namespace
