// The "Delete board?" window on a headless ImGui context, driven through the window shell's input path: its
// place, size and stacking, and what its two buttons report.
#include "app/app_dialogs.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "gui_support/headless.hpp"
#include "theme.hpp"

namespace {

using app::DialogChoice;

class DeleteBoardDialog : public ::testing::Test {
protected:
    gui_support::InputHarness harness;
    bool other_window = false;  // a window that ImGui would stack above the dialog, being newer

    DeleteBoardDialog() { theme::apply_style(ImGui::GetStyle()); }

    DialogChoice frame() {
        DialogChoice choice = DialogChoice::None;
        harness.frame([&](const portlatch::FrameInput&) {
            if (other_window) {
                ImGui::SetNextWindowPos(ImVec2(300, 250));
                ImGui::Begin("other", nullptr, ImGuiWindowFlags_NoDecoration);
                ImGui::TextUnformatted("in the way");
                ImGui::End();
            }
            choice = app::show_delete_board_dialog("Moodboard");
        });
        return choice;
    }
    DialogChoice click(ImVec2 at) {
        harness.motion(static_cast<int>(at.x), static_cast<int>(at.y));
        harness.button(SDL_BUTTON_LEFT, true, static_cast<int>(at.x), static_cast<int>(at.y));
        harness.button(SDL_BUTTON_LEFT, false, static_cast<int>(at.x), static_cast<int>(at.y));
        DialogChoice choice = DialogChoice::None;
        do {
            if (const DialogChoice c = frame(); c != DialogChoice::None) choice = c;
        } while (harness.state.has_pending_input());
        return choice;
    }
    ImGuiWindow* dialog() const { return ImGui::FindWindowByName("Delete board?"); }

    // The button row is the body's last line: 12 points of body margin and 12 of window padding below it,
    // 12 + 12 in from the left; the buttons are 12 points apart.
    ImVec2 button_centre(int index) const {
        const ImGuiStyle& style = ImGui::GetStyle();
        const float height = ImGui::GetFontSize() + 2 * style.FramePadding.y;
        const float cancel_width = ImGui::CalcTextSize("Cancel").x + 2 * style.FramePadding.x;
        const float delete_width = ImGui::CalcTextSize("Delete board").x + 2 * style.FramePadding.x;
        const ImGuiWindow* window = dialog();
        const float y = window->Pos.y + window->Size.y - 24 - height / 2;
        const float left = window->Pos.x + 24;
        return index == 0 ? ImVec2(left + cancel_width / 2, y) : ImVec2(left + cancel_width + 12 + delete_width / 2, y);
    }
};

TEST_F(DeleteBoardDialog, IsCentredAtLeastItsMinimumWidthAndInFront) {
    frame();
    frame();
    other_window = true;
    frame();
    frame();
    const ImGuiWindow* window = dialog();
    ASSERT_NE(window, nullptr);
    EXPECT_NEAR(window->Pos.x + window->Size.x / 2, 480, 0.5);
    EXPECT_NEAR(window->Pos.y + window->Size.y / 2, 320, 0.5);
    EXPECT_GE(window->Size.x, 340 + 2 * 12);
    EXPECT_EQ(GImGui->Windows.back(), window) << "drawn last, so in front of the newer window";
}

TEST_F(DeleteBoardDialog, ButtonsReportTheirChoice) {
    frame();
    frame();
    EXPECT_EQ(frame(), DialogChoice::None);
    EXPECT_EQ(click(button_centre(0)), DialogChoice::Cancel);
    EXPECT_EQ(click(button_centre(1)), DialogChoice::Confirm);
    const ImGuiWindow* window = dialog();
    EXPECT_EQ(click(ImVec2(window->Pos.x + window->Size.x / 2, window->Pos.y + 20)), DialogChoice::None)
        << "the header is no button";
    EXPECT_EQ(click(ImVec2(40, 40)), DialogChoice::None);
}

}  // namespace
