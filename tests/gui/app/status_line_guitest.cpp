// The status line: its place beside the reopen chip or past the open sidebar, in the real frame.
#include "app/status_line.hpp"

#include <gtest/gtest.h>

#include "gui_support/app_frames.hpp"

namespace {

TEST(StatusLinePlace, BesideTheChipAlongTheBottom) {
    gui_support::AppFrames frames;
    frames.start();
    frames.frame();
    frames.frame();  // ImGui reports a window as drawn from the frame after
    const auto chip = frames.window_rect("##sidebar-reopen-chip");
    ASSERT_TRUE(chip);
    const auto beside = frames.app->status_line_rect();
    EXPECT_GE(beside.min.x, chip->max.x);
    EXPECT_NEAR(beside.max.y, chip->max.y, 1.0f) << "one row with the chip";
    EXPECT_LE(beside.max.x, 960.0f);
    EXPECT_EQ(frames.app->shown_status_line(), "Library ready");
}

TEST(StatusLinePlace, PastTheOpenSidebar) {
    gui_support::AppFrames frames;
    data::session::UserSession session;
    session.sidebar_open = true;
    ASSERT_TRUE(frames.library->save_user_session(session));
    frames.start();
    frames.frame();
    frames.frame();  // ImGui reports a window as drawn from the frame after
    ASSERT_TRUE(frames.app->sidebar_open());
    const auto panel = frames.window_rect("##sidebar-panel");
    ASSERT_TRUE(panel);
    EXPECT_GE(frames.app->status_line_rect().min.x, panel->max.x) << "never under the sidebar";
    EXPECT_EQ(frames.app->shown_status_line(), frames.status());
}

}  // namespace
