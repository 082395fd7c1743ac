// The status line: its text fitted to the space it has, and its place beside the reopen chip or past the open
// sidebar, in the real frame.
#include "app/status_line.hpp"

#include <gtest/gtest.h>

#include <string>

#include "gui_support/app_frames.hpp"
#include "gui_support/headless.hpp"
#include "ui_kit.hpp"
#include "util/text.hpp"

namespace {

using theme::TextStyle;

float width_of(const std::string& text) { return ui_kit::text_size(TextStyle::small, text).x; }

TEST(StatusLineText, FitsTheSpaceWithAnEllipsisAtACharacterBoundary) {
    gui_support::HeadlessContext imgui(true);
    EXPECT_EQ(app::fit_status_text("Library ready", 1000, TextStyle::small), "Library ready");
    EXPECT_EQ(app::fit_status_text("a\nb\tc\rd", 1000, TextStyle::small), "a b c d") << "one line";

    const std::string long_text = "/home/u/Pictures/ÉtéÉtéÉté/" + std::string(200, 'x') + ".png: not a regular file";
    for (const float width : {300.0f, 120.0f, 31.0f}) {
        SCOPED_TRACE(width);
        const std::string fitted = app::fit_status_text(long_text, width, TextStyle::small);
        ASSERT_FALSE(fitted.empty());
        EXPECT_TRUE(fitted.ends_with("\xE2\x80\xA6"));
        EXPECT_LE(width_of(fitted), width);
        EXPECT_TRUE(util::is_valid_utf8(fitted));
        EXPECT_EQ(long_text.rfind(fitted.substr(0, fitted.size() - 3), 0), 0u) << "a prefix of the text";
    }
    // Each cut in the accented run keeps whole characters.
    for (float width = 60; width < 140; width += 1) {
        EXPECT_TRUE(util::is_valid_utf8(app::fit_status_text(long_text, width, TextStyle::small))) << width;
    }
    EXPECT_EQ(app::fit_status_text(long_text, 1, TextStyle::small), "") << "not even the ellipsis fits";
}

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
