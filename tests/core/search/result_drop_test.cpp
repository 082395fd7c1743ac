// Search results dropped on the board, on a real library: duplicates of placed results around the drop point,
// new placements with a reservation and a load of their working tier, selection, packing, status, and where a
// failure stops.
#include "search/result_drop.hpp"

#include <gtest/gtest.h>

#include "support/canvas_fixtures.hpp"
#include "support/fake_import_worker.hpp"
#include "support/test_library.hpp"

namespace {

using canvas::geometry::Point;

struct DropFixture {
    support::TestLibrary library;
    support::FakeImportWorker worker;
    import_intake::ImportIntake intake;
    canvas::CanvasState canvas;
    data::session::WorkspaceSettings settings;
    std::int64_t board = 1;

    DropFixture() { settings.import_gap = 30.0f; }

    // A stored placement shown on the canvas.
    std::int64_t placed(std::uint32_t width, std::uint32_t height, float x, float y) {
        const auto asset = library.add_asset(width, height);
        const auto item = library.add_item(board, asset, 0, x, y, 1.0f);
        support::push_image(canvas, {.id = item, .asset_id = asset, .width = width, .height = height, .x = x, .y = y});
        return item;
    }

    std::optional<search::ResultDropOutcome> drop(const search::SearchDropRequest& request,
                                                  bool with_library = true) {
        const search::ResultDropContext context{
            .library = with_library ? &library.library() : nullptr,
            .worker = with_library ? &worker : nullptr,
            .intake = intake,
            .canvas = canvas,
            .active_board_id = board,
            .settings = settings,
            .max_texture_side = 4096,
            .window_rect = {{0, 0}, {800, 600}},
        };
        return search::place_search_results(context, request);
    }
};

TEST(SearchResultDrop, OnePlacedResultIsCopiedOntoTheDropPointSelectedAndNotPacked) {
    DropFixture f;
    const auto item = f.placed(200, 100, -500, -500);
    // Screen (500, 400) in an 800 × 600 window at pan 0, zoom 1 is the world point (100, 100).
    const auto outcome = f.drop({.item_ids = {item}, .asset_ids = {}, .pointer = {500, 400}});
    ASSERT_TRUE(outcome && outcome->placed) << (outcome ? outcome->status : "none");
    EXPECT_EQ(outcome->status, "Added 1 search image");
    ASSERT_EQ(outcome->new_ids.size(), 1u);
    const auto copy = f.canvas.record_for_item_id(outcome->new_ids[0]);
    ASSERT_TRUE(copy);
    EXPECT_EQ((Point{copy->item.x, copy->item.y}), (Point{100, 100}));
    EXPECT_EQ(f.canvas.selected_item_ids(), outcome->new_ids);
    EXPECT_TRUE(f.worker.requests.empty());
}

TEST(SearchResultDrop, PlacedAndUnplacedResultsAreAllSelectedWithLoadsForTheNewPlacements) {
    DropFixture f;
    const auto item = f.placed(100, 100, 0, 0);
    const auto wide = f.library.add_asset(4000, 2000);
    const auto empty = f.library.add_asset(0, 0);
    f.canvas.interaction.search_drag_preview = canvas::SearchDragPreview{.images = {}, .target = {800, 0}, .snap_rect = std::nullopt};
    f.canvas.interaction.hover_preview_placeholders.push_back({});

    const auto outcome = f.drop({.item_ids = {item}, .asset_ids = {wide, empty}, .pointer = {0, 0}});
    ASSERT_TRUE(outcome && outcome->placed) << (outcome ? outcome->status : "none");
    EXPECT_EQ(outcome->status, "Added 3 search images");
    ASSERT_EQ(outcome->new_ids.size(), 3u);
    // The new placements join the selection as far as the canvas shows them: the copy now, the loads later.
    EXPECT_EQ(f.canvas.selected_item_ids(), std::vector<std::int64_t>{outcome->new_ids[0]});
    EXPECT_FALSE(f.canvas.interaction.search_drag_preview);

    // The previewed target, not the pointer, is where the copy lands.
    const auto copy = f.canvas.record_for_item_id(outcome->new_ids[0]);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->item.x, 800.0f);

    // Two working-tier loads in the background lane, each naming its reservation's placeholder.
    ASSERT_EQ(f.worker.requests.size(), 2u);
    const auto& load = std::get<jobs::import::LoadExistingRequest>(f.worker.requests[0]);
    EXPECT_EQ(load.record.item.id, outcome->new_ids[1]);
    EXPECT_EQ(load.tier, 1);
    EXPECT_TRUE(load.background);
    ASSERT_TRUE(load.request_id);
    EXPECT_EQ(f.canvas.interaction.import_placeholders.size(), 2u);
    // Shrunk to the target area; a zero-sized asset keeps scale 1.
    EXPECT_NEAR(load.record.item.scale, std::sqrt(90000.0f / 8e6f), 1e-5f);
    EXPECT_EQ(std::get<jobs::import::LoadExistingRequest>(f.worker.requests[1]).record.item.scale, 1.0f);
    EXPECT_EQ(f.library.scalar("SELECT COUNT(*) FROM board_items WHERE archived = 0"), 4);
}

TEST(SearchResultDrop, APlacementGoneFromTheCanvasIsStillCopiedWithTheTargetAsItsSourceCentre) {
    DropFixture f;
    const auto asset = f.library.add_asset(100, 100);
    const auto gone = f.library.add_item(f.board, asset, 0, -300, 40, 1.0f);
    // The canvas shows another placement of the asset, so the copy has a texture to share.
    support::push_image(f.canvas, {.id = 500, .asset_id = asset, .width = 100, .height = 100});
    const auto outcome = f.drop({.item_ids = {gone}, .asset_ids = {}, .pointer = {400, 300}});
    ASSERT_TRUE(outcome && outcome->placed) << (outcome ? outcome->status : "none");
    const auto copy = f.canvas.record_for_item_id(outcome->new_ids[0]);
    // Source and target coincide, so the copy keeps the stored position.
    EXPECT_EQ((Point{copy->item.x, copy->item.y}), (Point{-300, 40}));
}

TEST(SearchResultDrop, FailuresStopWhereTheyHappenAndKeepWhatWasMade) {
    {
        DropFixture f;
        const auto outcome = f.drop({.item_ids = {1}, .asset_ids = {}, .pointer = {}}, false);
        ASSERT_TRUE(outcome);
        EXPECT_FALSE(outcome->placed);
        EXPECT_EQ(outcome->status, "Storage unavailable");
    }
    {
        DropFixture f;
        EXPECT_FALSE(f.drop({.item_ids = {}, .asset_ids = {}, .pointer = {}}));
    }
    {
        // The worker refuses the load: the new placement stays in the library, its placeholder goes, the
        // selection is untouched.
        DropFixture f;
        const auto item = f.placed(100, 100, 0, 0);
        f.canvas.select_items(std::vector<std::int64_t>{item});
        const auto asset = f.library.add_asset(100, 100);
        f.worker.shutting_down = true;
        const auto outcome = f.drop({.item_ids = {}, .asset_ids = {asset}, .pointer = {}});
        ASSERT_TRUE(outcome);
        EXPECT_FALSE(outcome->placed);
        EXPECT_EQ(outcome->status, "import worker is shutting down");
        EXPECT_TRUE(f.canvas.interaction.import_placeholders.empty());
        EXPECT_TRUE(f.intake.placeholders_for_board(f.board).empty());
        EXPECT_EQ(f.canvas.selected_item_ids(), std::vector<std::int64_t>{item});
        EXPECT_EQ(f.library.scalar("SELECT COUNT(*) FROM board_items WHERE archived = 0"), 2);
    }
    {
        DropFixture f;
        const auto outcome = f.drop({.item_ids = {}, .asset_ids = {4242}, .pointer = {}});
        ASSERT_TRUE(outcome);
        EXPECT_FALSE(outcome->placed);
        EXPECT_FALSE(outcome->status.empty());
    }
}

}  // namespace
