// The nominal view mapped through the camera, and the choice of the screen point a paste lands on.
#include "app/app_view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using app::view::nominal_view_world_rect;
using app::view::preferred_screen_point;
using canvas::geometry::Point;
using canvas::geometry::Rect;

TEST(AppView, NominalViewIsMappedThroughTheCameraAndLeavesOutTheSidebarWhenAsked) {
    struct Case {
        const char* label;
        Point pan;
        float zoom;
        bool leave_out_sidebar;
        Rect expected;
    };
    // The expected corners follow (screen - window centre - pan) / zoom for a 960 x 640 window.
    // With pan (100, -40) and zoom 2 the left edge is (-480 - 100) / 2 = -290 and the top is (-320
    // + 40) / 2 = -140. The sidebar takes 268 off the left before the division: (-212 - 100) / 2 =
    // -156.
    const Case cases[] = {
        {"identity", {0, 0}, 1, false, {{-480, -320}, {480, 320}}},
        {"sidebar", {0, 0}, 1, true, {{-212, -320}, {480, 320}}},
        {"pan and zoom", {100, -40}, 2, false, {{-290, -140}, {190, 180}}},
        {"sidebar, pan and zoom", {100, -40}, 2, true, {{-156, -140}, {190, 180}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(nominal_view_world_rect(c.pan, c.zoom, c.leave_out_sidebar), c.expected);
    }
}

TEST(AppView, PointerInsideTheVisibleAreaEdgesIncludedElseItsCentre) {
    const Rect visible{{268, 0}, {960, 640}};
    // The centre of the visible area, not of the window: (268 + 960) / 2 = 614 across and 640 / 2
    // = 320 down.
    const Point centre{614, 320};
    // Ordered comparisons with NaN are false, so a check that only looks for a pointer beyond an
    // edge would let this one through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* label;
        std::optional<Point> pointer;
        Point expected;
    };
    const Case cases[] = {
        {"inside", Point{500, 200}, {500, 200}},
        {"left edge", Point{268, 10}, {268, 10}},
        {"bottom-right corner", Point{960, 640}, {960, 640}},
        {"on the sidebar", Point{100, 200}, centre},
        {"below the window", Point{500, 641}, centre},
        {"unknown", std::nullopt, centre},
        {"not a number", Point{nan, 200}, centre},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(preferred_screen_point(c.pointer, visible), c.expected);
    }
}

}  // namespace
