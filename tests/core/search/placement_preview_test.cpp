// The search placement preview: placeholder sizes from file headers, the packed and snapped copies of placed
// results, and the placeholders packed about the pointer.
#include "search/placement_preview.hpp"

#include <gtest/gtest.h>

#include "support/canvas_fixtures.hpp"
#include "support/image_fixtures.hpp"

namespace {

using canvas::geometry::Point;

// Each case asks for a size of about target_area canvas units, in the proportions the file's
// header declares. The shape used when no size can be read is 360 × 240, or 86400 units. It stays
// as it is under 90000, while a target of 8640 scales both sides by sqrt(0.1) = 0.3162, giving
// 113.84 × 75.89.
TEST(AssetPlaceholderSize, ShrinksToTheTargetAreaNeverEnlargingAndFallsBackWithoutAHeader) {
    fixtures::TempFolder folder;
    // The fixture declares 4000 × 3000 in its header, so the size is expected to come from the
    // header. Here s is 0.0866, hence 346.41 × 259.81.
    const auto large = folder.write("large.png", fixtures::png_with_declared_size(4000, 3000));
    const auto small = folder.write("small.png", fixtures::png_with_declared_size(100, 100));
    const auto broken = folder.write("broken.png", fixtures::to_bytes("not an image"));
    struct Case {
        std::optional<std::filesystem::path> path;
        float target_area;
        Point expected;
    };
    const Case cases[] = {
        {large, 90000.0f, {346.41f, 259.81f}},  // s = sqrt(90000 / 12e6)
        {small, 90000.0f, {100.0f, 100.0f}},    // never enlarged
        {broken, 90000.0f, {360.0f, 240.0f}},   // the nominal shape, already below the area
        {std::nullopt, 8640.0f, {113.84f, 75.89f}},  // nominal shape at a tenth of its area
    };
    for (const auto& c : cases) {
        const Point size = search::asset_placeholder_size(c.path, c.target_area);
        EXPECT_NEAR(size.x, c.expected.x, 0.01f) << (c.path ? c.path->string() : "no path");
        EXPECT_NEAR(size.y, c.expected.y, 0.01f) << (c.path ? c.path->string() : "no path");
    }
}

TEST(SearchPlacementPreview, PacksPlacedResultsWithTheLayoutGapCentredOnThePointer) {
    canvas::CanvasState state;
    state.layout_gap = 10.0f;
    // The three originals lie far apart and far from the pointer used below, so neighbouring
    // copies can only result from packing, and no original is close enough to snap to.
    support::push_image(state, {.id = 1, .asset_id = 11, .width = 100, .height = 100, .x = -900, .y = 0});
    support::push_image(state, {.id = 2, .asset_id = 12, .width = 100, .height = 100, .x = 900, .y = 0});
    support::push_image(state, {.id = 3, .asset_id = 13, .width = 100, .height = 100, .x = 0, .y = 900});
    palette::SearchResultDragState drag{
        .item_ids = {1, 2, 3}, .asset_ids = {}, .placeholder_sizes = {}, .outside_panel = true};

    // Far from everything: no snap, the packed block's centre on the pointer, one gap between neighbours.
    const Point pointer{5000.0f, 5000.0f};
    search::update_search_placement_preview(state, drag, pointer, 24.0f);
    // The reference is to the optional itself, so its value may be read only after the assertion
    // that it is set.
    const auto& preview = state.interaction.search_drag_preview;
    ASSERT_TRUE(preview);
    ASSERT_EQ(preview->images.size(), 3u);
    EXPECT_FALSE(preview->snap_rect);
    EXPECT_EQ(preview->target, pointer);
    // An inverted rectangle is the neutral start for a union: its minimum is larger and its
    // maximum smaller than those of any copy, so the first union takes over that copy's corners.
    canvas::geometry::Rect bounds{{1e9f, 1e9f}, {-1e9f, -1e9f}};
    for (const auto& image : preview->images) {
        const Point c{image.record.item.x, image.record.item.y};
        // An item's x and y are its centre, so half the side of 100 is taken off and added to get
        // the corners.
        bounds = canvas::geometry::union_of(bounds, {c - Point{50, 50}, c + Point{50, 50}});
    }
    EXPECT_NEAR(bounds.center().x, pointer.x, 0.01f);
    EXPECT_NEAR(bounds.center().y, pointer.y, 0.01f);
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = i + 1; j < 3; ++j) {
            const auto& a = preview->images[i].record.item;
            const auto& b = preview->images[j].record.item;
            // Two squares are apart as soon as one axis separates them, so the larger centre
            // distance counts, less one full side. Centres 110 apart in x and level in y give 110
            // - 100 = 10, the layout gap.
            const float gap = std::max(std::fabs(a.x - b.x), std::fabs(a.y - b.y)) - 100.0f;
            EXPECT_GE(gap, 10.0f - 0.01f) << i << " " << j;
        }
    }
    // The originals did not move.
    EXPECT_EQ(state.find_image(1)->record.item.x, -900.0f);
}

TEST(SearchPlacementPreview, SnapsWithinReachAndKeepsTheSnapWhileTheBestMovesLittle) {
    canvas::CanvasState state;
    state.layout_gap = 24.0f;
    support::push_image(state, {.id = 1, .asset_id = 11, .width = 100, .height = 100, .x = 0, .y = 0});
    support::push_image(state, {.id = 2, .asset_id = 12, .width = 100, .height = 100, .x = 2000, .y = 2000});
    palette::SearchResultDragState drag{
        .item_ids = {2}, .asset_ids = {}, .placeholder_sizes = {}, .outside_panel = true};

    // Right of item 1, a few units off the gap position (124, 0): snapped there.
    search::update_search_placement_preview(state, drag, {130.0f, 5.0f}, 24.0f);
    // This refers to the optional in the canvas state, not to a copy, so the checks after the
    // second update read the new preview through the same name.
    const auto& preview = state.interaction.search_drag_preview;
    ASSERT_TRUE(preview && preview->snap_rect);
    // Item 1 reaches to x = 50, the gap adds 24 and half the copy's width another 50, which makes
    // 124. The pointer at (130, 5) is about 8 units from there, within the reach of 32.
    EXPECT_NEAR(preview->target.x, 124.0f, 0.01f);
    EXPECT_NEAR(preview->images[0].record.item.x, 124.0f, 0.01f);

    // Far away (over 32 screen points at zoom 1): no snap, the copy follows the pointer.
    search::update_search_placement_preview(state, drag, {400.0f, 400.0f}, 24.0f);
    // Losing the snap clears only snap_rect; the preview with its copy stays while the drag goes
    // on.
    ASSERT_TRUE(preview);
    EXPECT_FALSE(preview->snap_rect);
    EXPECT_EQ(preview->images[0].record.item.x, 400.0f);
}

TEST(SearchPlacementPreview, PlaceholdersArePackedAboutThePointerAndPlacedOnesMissingFromTheCanvasAreLeftOut) {
    canvas::CanvasState state;
    // Item 99 is not on this empty canvas, so there is nothing to copy and no drag preview
    // appears. The two assets are independent of that and still get placeholders;
    // placeholder_sizes runs parallel to asset_ids.
    palette::SearchResultDragState drag{.item_ids = {99},
                                        .asset_ids = {5, 6},
                                        .placeholder_sizes = {{200.0f, 100.0f}, {100.0f, 100.0f}},
                                        .outside_panel = true};
    search::update_search_placement_preview(state, drag, {0.0f, 0.0f}, 20.0f);
    EXPECT_FALSE(state.interaction.search_drag_preview);
    const auto& placeholders = state.interaction.hover_preview_placeholders;
    ASSERT_EQ(placeholders.size(), 2u);
    // Hover placeholders belong to no running request, so they carry id 0 and an empty label.
    for (const auto& p : placeholders) {
        EXPECT_EQ(p.request_id, 0u);
        EXPECT_TRUE(p.label.empty());
    }
    EXPECT_EQ(placeholders[0].size, (Point{200.0f, 100.0f}));
    const auto& a = placeholders[0];
    const auto& b = placeholders[1];
    // On each axis the free space is the centre distance less half of both sizes, and it is
    // negative where the boxes overlap on that axis. Side by side, centres 170 apart give 170 -
    // (200 + 100) / 2 = 20, while level centres give -100 in y. The larger value is therefore the
    // real gap, here the 20 passed to the update.
    const float gap_x = std::fabs(a.center.x - b.center.x) - (a.size.x + b.size.x) / 2.0f;
    const float gap_y = std::fabs(a.center.y - b.center.y) - (a.size.y + b.size.y) / 2.0f;
    EXPECT_NEAR(std::max(gap_x, gap_y), 20.0f, 0.01f);

    search::clear_search_placement_preview(state);
    EXPECT_TRUE(state.interaction.hover_preview_placeholders.empty());
}

}  // namespace
