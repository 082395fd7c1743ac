// Session equality decides whether a snapshot is saved again, so its float and list rules matter.
#include "data/session.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using data::session::UserSession;

TEST(UserSession, DefaultsAndEquality) {
    const UserSession defaults;
    EXPECT_EQ(defaults.camera_zoom, 1.0F);
    EXPECT_EQ(defaults.canvas_background, data::board_item::CanvasBackground::None);
    EXPECT_EQ(defaults.active_board_id, 1);
    EXPECT_EQ(defaults.sidebar_tab, "settings");
    EXPECT_EQ(defaults.workspace_settings.canvas_image_max_side, 2000U);
    EXPECT_TRUE(defaults.workspace_settings.semantic_search_enabled);

    UserSession negative_zero;
    negative_zero.camera_pan_x = -0.0F;
    EXPECT_EQ(negative_zero, defaults);  // numeric equality: 0.0 equals -0.0

    UserSession with_nan;
    with_nan.workspace_settings.import_gap = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE(with_nan, with_nan);  // a NaN equals nothing, not even its own copy

    UserSession searches;
    searches.recent_searches = {"a", "b"};
    UserSession reordered;
    reordered.recent_searches = {"b", "a"};
    EXPECT_NE(searches, reordered);
    EXPECT_EQ(searches, UserSession(searches));

    UserSession tab;
    tab.sidebar_tab = "Settings";
    EXPECT_NE(tab, defaults);  // byte for byte
}

}  // namespace
