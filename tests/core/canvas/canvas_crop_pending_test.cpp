// Ending a placement's pending crop on the canvas: the original back in place, or dropped with its image.
#include <gtest/gtest.h>

#include "canvas/canvas.hpp"
#include "support/canvas_fixtures.hpp"

namespace {

TEST(ClearCropPending, PutsTheOriginalBackOrDropsItWithItsImage) {
    canvas::CanvasState state;
    support::push_image(state, {.id = 4, .width = 100});
    support::push_image(state, {.id = 5, .width = 100});
    canvas::PendingCropPreview entry{state.document.images[0], std::make_shared<const canvas::PixelBytes>(16, 1)};
    state.render.pending_crop_previews.emplace(4, entry);
    state.render.pending_crop_previews.emplace(5, entry);
    state.document.images[0].record.asset.width = 30;  // the cropped preview shown meanwhile
    state.interaction.crop_pending_ids = {4, 9, 4, 5};

    state.clear_crop_pending(4);
    EXPECT_EQ(state.document.images[0].record.asset.width, 100u);
    EXPECT_FALSE(state.render.pending_crop_previews.contains(4));
    EXPECT_EQ(state.interaction.crop_pending_ids, (std::vector<std::int64_t>{9, 5}));

    // Image 5 has left the canvas: its kept original goes too, and nothing is added back.
    state.delete_items(std::vector<std::int64_t>{5});
    state.clear_crop_pending(5);
    EXPECT_TRUE(state.render.pending_crop_previews.empty());
    EXPECT_EQ(state.document.images.size(), 1u);

    // A placement with nothing pending only leaves the list.
    state.clear_crop_pending(9);
    EXPECT_TRUE(state.interaction.crop_pending_ids.empty());
}

}  // namespace
