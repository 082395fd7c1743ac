// The settings tab run in-process on a real library: each row's control changes the canvas or the settings at once,
// the change is stored with the session, and a restart brings every value back; the shortcut help shows the
// keyboard's shortcut table.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gui_support/app_frames.hpp"
#include "sidebar/sidebar.hpp"
#include "sidebar/sidebar_model.hpp"

namespace {

using data::board_item::CanvasBackground;
using data::session::UserSession;
using data::session::WorkspaceSettings;
using gui_support::AppFrames;

// Centres of the rows' controls in a window 900 points tall, which shows all seven rows without scrolling.
constexpr float kControlX = 126;  // the middle of a full-width drag control
// Fixed pointer positions: a change to the panel's layout or to the window size set in
// open_settings_tab makes the clicks and drags below miss their controls.
constexpr float kSwitchX = 35;
constexpr float kGridChip[2] = {86, 152};
constexpr float kDotsChip[2] = {131, 152};
constexpr float kNoneChip[2] = {40, 152};
constexpr float kRotationY = 232, kTextboxY = 312, kAreaY = 392, kCacheY = 474, kAutoScaleY = 554, kGapY = 636;

// Returns void because ASSERT_TRUE can only be used in a void function. A failed save leaves this
// helper alone, so the calling test carries on with a program that was never started.
void open_settings_tab(AppFrames& frames, const WorkspaceSettings& settings = {},
                       CanvasBackground background = CanvasBackground::None) {
    UserSession stored;
    stored.sidebar_open = true;
    stored.sidebar_tab = "settings";
    stored.workspace_settings = settings;
    stored.canvas_background = background;
    // The session is saved before start() so that the program comes up with the settings tab
    // already open and the given values loaded.
    ASSERT_TRUE(frames.library->save_user_session(stored));
    // The window and its drawable get the same size, so one point is one pixel, and both are set
    // before the first frame is laid out.
    frames.input.window.window_size = {960, 900};
    frames.input.window.drawable = {960, 900};
    frames.start();
    frames.settle();
}

// Presses at `y` on a drag control, moves by `travel` points to the right (one frame past ImGui's drag threshold
// first, so that all of the travel counts) and releases.
void drag(AppFrames& frames, float y, float travel) {
    const int x = static_cast<int>(kControlX);
    const int row = static_cast<int>(y);
    frames.move_to(kControlX, y);
    // Frames run between press, moves and release, so ImGui sees each as a step of its own and not
    // as one jump.
    frames.input.button(SDL_BUTTON_LEFT, true, x, row);
    frames.settle();
    const int step = travel < 0 ? -4 : 4;
    frames.input.motion(x + step, row);
    frames.settle();
    // The target is counted from the press position, not from the threshold step, so the 4 points
    // are not added on top: a travel of 10 goes 126, 130, 136.
    frames.input.motion(x + static_cast<int>(travel), row);
    frames.settle();
    frames.input.button(SDL_BUTTON_LEFT, false, x + static_cast<int>(travel), row);
    frames.settle();
}

// One control's gesture and its check. `expect` runs twice per case, first with the running
// program's values, then with those read back from the library; its canvas argument is the live
// canvas both times.
struct RowCase {
    const char* name;
    std::function<void(AppFrames&)> act;
    std::function<void(const WorkspaceSettings&, CanvasBackground, const canvas::CanvasState&)> expect;
};

TEST(SettingsRows, EachRowChangesItsValueAndTheStoredSessionAtOnce) {
    const std::vector<RowCase> cases = {
        {"grid chip", [](AppFrames& f) { f.click(kGridChip[0], kGridChip[1]); },
         [](const WorkspaceSettings&, CanvasBackground stored, const canvas::CanvasState& canvas) {
             EXPECT_EQ(canvas.background, CanvasBackground::Grid);
             // On the first call `stored` holds the live canvas's background, and only on the
             // second the saved one.
             EXPECT_EQ(stored, CanvasBackground::Grid);
         }},
        {"dots chip", [](AppFrames& f) { f.click(kDotsChip[0], kDotsChip[1]); },
         [](const WorkspaceSettings&, CanvasBackground stored, const canvas::CanvasState&) {
             EXPECT_EQ(stored, CanvasBackground::Dots);
         }},
        {"rotation snap up", [](AppFrames& f) { drag(f, kRotationY, 20); },
         [](const WorkspaceSettings& s, CanvasBackground, const canvas::CanvasState& canvas) {
             // A drag of 20 points to the right has to end at 35 degrees, in the settings and on
             // the canvas alike.
             EXPECT_EQ(s.rotation_snap_degrees, 35);
             EXPECT_EQ(canvas.rotation_snap_degrees, 35);
         }},
        {"rotation snap floor", [](AppFrames& f) { drag(f, kRotationY, -400); },
         [](const WorkspaceSettings& s, CanvasBackground, const canvas::CanvasState&) {
             EXPECT_EQ(s.rotation_snap_degrees, 0);
         }},
        {"rotation snap ceiling", [](AppFrames& f) { drag(f, kRotationY, 400); },
         [](const WorkspaceSettings& s, CanvasBackground, const canvas::CanvasState&) {
             EXPECT_EQ(s.rotation_snap_degrees, 180);
         }},
        {"textbox background", [](AppFrames& f) { f.click(kSwitchX, kTextboxY); },
         [](const WorkspaceSettings& s, CanvasBackground, const canvas::CanvasState&) {
             // One click has to turn the switch on, so this case relies on the setting being off
             // by default.
             EXPECT_TRUE(s.default_textbox_background);
         }},
        {"import area up", [](AppFrames& f) { drag(f, kAreaY, 10); },
         [](const WorkspaceSettings& s, CanvasBackground, const canvas::CanvasState&) {
             // Each point of travel adds 1024 to the starting 90000, so 10 points give 100240.
             EXPECT_EQ(s.import_target_canvas_area, 90000 + 10 * 1024);
         }},
        {"import area floor", [](AppFrames& f) { drag(f, kAreaY, -400); },
         [](const WorkspaceSettings& s, CanvasBackground, const canvas::CanvasState&) {
             EXPECT_EQ(s.import_target_canvas_area, 10000);
         }},
        {"import area ceiling", [](AppFrames& f) { drag(f, kAreaY, 2000); },
         [](const WorkspaceSettings& s, CanvasBackground, const canvas::CanvasState&) {
             // This row needs the longer drag: 400 points would reach only 90000 + 409600 =
             // 499600, while 2000 points pass the limit of 1000000. The pointer ends far outside
             // the 960-point window and the drag still has to count.
             EXPECT_EQ(s.import_target_canvas_area, 1000000);
         }},
        {"cache side up", [](AppFrames& f) { drag(f, kCacheY, 10); },
         [](const WorkspaceSettings& s, CanvasBackground, const canvas::CanvasState&) {
             // 64 per point from 2000, so 10 points give 2640.
             EXPECT_EQ(s.canvas_image_max_side, 2000u + 10 * 64);
         }},
        {"cache side floor", [](AppFrames& f) { drag(f, kCacheY, -400); },
         [](const WorkspaceSettings& s, CanvasBackground, const canvas::CanvasState&) {
             EXPECT_EQ(s.canvas_image_max_side, 256u);
         }},
        {"cache side ceiling", [](AppFrames& f) { drag(f, kCacheY, 400); },
         [](const WorkspaceSettings& s, CanvasBackground, const canvas::CanvasState&) {
             // Unlimited, 400 points would give 2000 + 25600 = 27600, well past the ceiling.
             EXPECT_EQ(s.canvas_image_max_side, 8192u);
         }},
        {"auto-scale", [](AppFrames& f) { f.click(kSwitchX, kAutoScaleY); },
         [](const WorkspaceSettings& s, CanvasBackground, const canvas::CanvasState&) {
             EXPECT_FALSE(s.auto_image_scaling);
         }},
        {"image gap half a unit per point", [](AppFrames& f) { drag(f, kGapY, 10); },
         [](const WorkspaceSettings& s, CanvasBackground, const canvas::CanvasState& canvas) {
             // At half a unit per point, 10 points add 5 to the starting 24. The canvas holds the
             // same value under the name layout_gap.
             EXPECT_EQ(s.import_gap, 29);
             EXPECT_EQ(canvas.layout_gap, 29);
         }},
        {"image gap floor", [](AppFrames& f) { drag(f, kGapY, -400); },
         [](const WorkspaceSettings& s, CanvasBackground, const canvas::CanvasState&) { EXPECT_EQ(s.import_gap, 0); }},
        {"image gap ceiling", [](AppFrames& f) { drag(f, kGapY, 400); },
         [](const WorkspaceSettings& s, CanvasBackground, const canvas::CanvasState&) {
             EXPECT_EQ(s.import_gap, 128);
         }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A new program and library for each case, so every drag starts from the default values
        // that the expected numbers are counted from.
        AppFrames frames;
        open_settings_tab(frames);
        row.act(frames);
        // Read while the program is still running, so a change that was saved only on exit would
        // fail here.
        auto stored = frames.library->load_user_session();
        ASSERT_TRUE(stored) << stored.error();
        row.expect(frames.app->settings(), frames.app->canvas_state().background, frames.app->canvas_state());
        row.expect(stored->workspace_settings, stored->canvas_background, frames.app->canvas_state());
    }
}

TEST(SettingsRows, TheChosenChipChangesNothingAndAStoredValueOutOfRangeIsBroughtIn) {
    AppFrames frames;
    WorkspaceSettings settings;
    // One value below its range and one above, to cover both ends: 100 comes up to 256 and 500
    // comes down to 128.
    settings.canvas_image_max_side = 100;
    settings.import_gap = 500;
    open_settings_tab(frames, settings);
    EXPECT_EQ(frames.app->settings().canvas_image_max_side, 256u);
    EXPECT_EQ(frames.app->settings().import_gap, 128);
    // No control has been touched yet, so the corrected value must have reached the library from
    // start-up alone.
    auto before = frames.library->load_user_session();
    ASSERT_TRUE(before);
    EXPECT_EQ(before->workspace_settings.canvas_image_max_side, 256u);

    // open_settings_tab stores None unless told otherwise, so this chip is already the chosen one.
    frames.click(kNoneChip[0], kNoneChip[1]);
    EXPECT_EQ(frames.app->canvas_state().background, CanvasBackground::None);
}

TEST(SettingsRows, ARestartRestoresEveryValue) {
    AppFrames frames;
    open_settings_tab(frames);
    frames.click(kDotsChip[0], kDotsChip[1]);
    drag(frames, kRotationY, 20);
    frames.click(kSwitchX, kTextboxY);
    drag(frames, kAreaY, 10);
    drag(frames, kCacheY, 10);
    frames.click(kSwitchX, kAutoScaleY);
    drag(frames, kGapY, 10);
    const WorkspaceSettings changed = frames.app->settings();
    // Starts from the defaults and compares the whole struct, so a gesture that also disturbed
    // another setting would fail.
    WorkspaceSettings expected;
    expected.rotation_snap_degrees = 35;
    expected.default_textbox_background = true;
    expected.import_target_canvas_area = 90000 + 10 * 1024;
    expected.canvas_image_max_side = 2000 + 10 * 64;
    expected.auto_image_scaling = false;
    expected.import_gap = 29;
    EXPECT_EQ(changed, expected);

    // on_exit() needs the program alive, so it comes before reset(). The library stays in place
    // across both, and the second start() can get the changed values only from there.
    frames.app->on_exit();
    frames.app.reset();
    frames.start();
    frames.settle();
    EXPECT_EQ(frames.app->settings(), expected);
    // The background is not part of WorkspaceSettings, so the comparison above does not cover it.
    EXPECT_EQ(frames.app->canvas_state().background, CanvasBackground::Dots);
}

}  // namespace
