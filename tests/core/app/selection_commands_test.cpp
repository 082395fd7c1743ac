// The arrangements and area commands on a canvas built in memory: their geometry and status texts.
#include "app/selection_commands.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/context_menu.hpp"
#include "canvas/canvas.hpp"
#include "support/canvas_fixtures.hpp"

namespace {

using app::ArrangementMode;
using canvas::CanvasState;
using support::push_image;

// The id must be on the canvas, since the lookup result is used unchecked. The scale counts twice,
// once per side, so doubling it makes the area four times as large.
float area_of(const CanvasState& state, std::int64_t id) {
    const auto* image = state.find_image(id);
    return static_cast<float>(image->record.asset.width) * image->record.item.scale *
           static_cast<float>(image->record.asset.height) * image->record.item.scale;
}

// Squares of side 100, 300 and 200 side by side; the first `selected` of them selected.
CanvasState squares(std::size_t selected) {
    CanvasState state;
    // x and y are centres, so this square spans -50 to 50 both ways.
    push_image(state, {.id = 1, .asset_id = 11, .width = 100, .height = 100, .x = 0, .y = 0});
    push_image(state, {.id = 2, .asset_id = 12, .width = 300, .height = 300, .x = 500, .y = 40});
    push_image(state, {.id = 3, .asset_id = 13, .width = 200, .height = 200, .x = 1000, .y = -40});
    // Ids 1 to 3 exist, so `selected` may be at most 3; ids are added in ascending order.
    for (std::int64_t id = 1; id <= static_cast<std::int64_t>(selected); ++id) state.add_to_selection(id);
    return state;
}

TEST(SelectionCommands, ArrangementsReportTheImagesTheyMovedWithAgreeingNouns) {
    struct Case {
        ArrangementMode mode;
        std::size_t selected;
        const char* status;
    };
    // A single image is still reported, with the singular noun, though one image has nothing to
    // line up with.
    const Case cases[] = {
        {ArrangementMode::Row, 2, "Arranged 2 images in a row"},
        {ArrangementMode::Column, 3, "Arranged 3 images in a column"},
        {ArrangementMode::Compact, 3, "Compacted 3 images"},
        {ArrangementMode::Row, 1, "Arranged 1 image in a row"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        auto state = squares(c.selected);
        std::string status;
        app::apply_arrangement_action(state, c.mode, status, 24);
        EXPECT_EQ(status, c.status);
    }
    // The row puts the two images one gap apart, bottom edges level.
    auto state = squares(2);
    std::string status;
    app::apply_arrangement_action(state, ArrangementMode::Row, status, 24);
    const auto& a = state.find_image(1)->record.item;
    const auto& b = state.find_image(2)->record.item;
    // Half sides turn centres into edges: the left edge of the 300 square is b.x - 150 and the
    // right edge of the 100 square is a.x + 50.
    EXPECT_FLOAT_EQ(b.x - 150, a.x + 50 + 24);
    EXPECT_FLOAT_EQ(a.y + 50, b.y + 150);
}

TEST(SelectionCommands, TheAverageAreaIsTheMeanOfTheSelectedImages) {
    // 100 x 100 and 300 x 300: (10000 + 90000) / 2 = 50000, applied to both.
    auto state = squares(2);
    std::string status;
    app::apply_average_selection_area(state, status);
    EXPECT_EQ(status, "Averaged area across 2 images");
    // The scales become sqrt(50000 / 10000) = 2.236 and sqrt(50000 / 90000) = 0.745. These are
    // rounded floats and get squared again here, hence the tolerance of 1.
    EXPECT_NEAR(area_of(state, 1), 50000, 1);
    EXPECT_NEAR(area_of(state, 2), 50000, 1);
    EXPECT_FLOAT_EQ(area_of(state, 3), 40000) << "not selected";

    auto none = squares(0);
    // A known text beforehand shows that the refusal writes its own message instead of leaving the
    // old one.
    status = "before";
    app::apply_average_selection_area(none, status);
    EXPECT_EQ(status, "Select 2 or more images to average their area");
}

TEST(SelectionCommands, TheDefaultAreaIsThatOfA300Square) {
    // The selected square has side 100, so it must grow to scale 3: 300 x 300 = 90000.
    auto state = squares(1);
    std::string status;
    app::apply_default_average_area_to_selection(state, status);
    EXPECT_EQ(status, "Applied default average area to 1 image");
    EXPECT_NEAR(area_of(state, 1), 90000, 1);
    // The count covers images whose scale changed, not images selected, so repeating the command
    // reports 0.
    app::apply_default_average_area_to_selection(state, status);
    EXPECT_EQ(status, "Applied default average area to 0 images") << "already at the area: nothing changed";
}

TEST(ContextMenuRows, EnableRulesFollowTheSelection) {
    using app::ContextMenuAction;
    struct Case {
        const char* label;
        app::SelectionCounts selection;
        bool image_search;
        std::vector<bool> enabled;  // in row order
    };
    // SelectionCounts holds images first, then text boxes. Row 1 stays enabled in each case. Row 6
    // needs exactly one image, nothing else selected and image search available; row 7 needs at
    // least one image, so a text box alone leaves both off.
    const Case cases[] = {
        {"nothing", {0, 0}, true, {false, true, false, false, false, false, false, false}},
        {"a text box", {0, 1}, true, {true, true, true, true, true, true, false, false}},
        {"one image", {1, 0}, true, {true, true, true, true, true, true, true, true}},
        {"one image, no search yet", {1, 0}, false, {true, true, true, true, true, true, false, true}},
        {"an image and a text box", {1, 1}, true, {true, true, true, true, true, true, false, true}},
        {"two images", {2, 0}, true, {true, true, true, true, true, true, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto items = app::context_menu_items(c.selection, c.image_search);
        // Stops the test on a wrong row count, because the loop indexes `enabled`, which has eight
        // entries, by row.
        ASSERT_EQ(items.size(), 8u);
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].enabled, c.enabled[i]) << items[i].label;
            // Rows and enumerators share one order: inserting or moving a row means changing
            // ContextMenuAction in the same way.
            EXPECT_EQ(items[i].action, static_cast<ContextMenuAction>(i));
        }
    }
    // Rows are listed even with nothing selected; they are disabled, not dropped, so fixed indexes
    // work here.
    const auto items = app::context_menu_items({}, false);
    EXPECT_EQ(items[0].shortcut, "Ctrl C");
    EXPECT_EQ(items[3].shortcut, "Del");
    EXPECT_TRUE(items[3].destructive());
    EXPECT_FALSE(items[7].shortcut);
    EXPECT_EQ(items[7].label, "Remove from Library...");
}

TEST(ContextMenuRows, TheRemovalListsEachSelectedAssetOnceInSelectionOrder) {
    CanvasState state;
    push_image(state, {.id = 1, .asset_id = 50});
    push_image(state, {.id = 2, .asset_id = 40});
    push_image(state, {.id = 3, .asset_id = 50});
    // Selection order differs from canvas order on purpose. Items 2, 3, 1 carry assets 40, 50, 50,
    // giving {40, 50}; walking the canvas would give {50, 40}.
    state.document.selected_item_ids = {2, 3, 1};
    EXPECT_EQ(app::selected_asset_ids(state), (std::vector<std::int64_t>{40, 50}));
    EXPECT_EQ(app::removal_dialog_title(1), "Remove asset from Library?");
    EXPECT_EQ(app::removal_dialog_title(2), "Remove assets from Library?");
    EXPECT_EQ(app::removal_status(1), "Removed 1 library asset");
    EXPECT_EQ(app::removal_status(2), "Removed 2 library assets");
}

}  // namespace
