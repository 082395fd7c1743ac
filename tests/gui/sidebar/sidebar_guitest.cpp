// The sidebar on a headless ImGui context, driven through the window shell's real input path: tabs, board rows,
// the in-place rename, "+  New board", the disabled panel, the reopen chip, the input shield and the shortcut help.
#include "sidebar/sidebar.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <vector>

#include "canvas/canvas.hpp"
#include "gui_support/headless.hpp"

namespace {

using data::board_item::BoardSummary;
using sidebar::SidebarAction;
using sidebar::SidebarResponse;
using sidebar::SidebarTab;

// The panel over a 960 x 640 window: (0, 40)-(268, 624). The tab strip is 33 points tall, the body starts 8
// points below it, and the list 12 points into the body, inset 8 points on each side: the first row spans
// (8, 93)-(260, 141), its name area starts at (52, 101) and its delete area at (200, 105); rows are 52 apart.
constexpr float kFirstRowTop = 93;
constexpr float kRowPitch = 52;
ImVec2 row_point(int row) { return {130, kFirstRowTop + kRowPitch * row + 40}; }  // right of the badge, below the name
ImVec2 name_point(int row) { return {60, kFirstRowTop + kRowPitch * row + 12}; }
ImVec2 delete_point(int row) { return {230, kFirstRowTop + kRowPitch * row + 24}; }

bool window_drawn_this_frame(const char* name_part) {
    for (ImGuiWindow* window : GImGui->Windows) {
        if (std::strstr(window->Name, name_part) != nullptr && window->LastFrameActive == ImGui::GetFrameCount()) {
            return true;
        }
    }
    return false;
}

class SidebarGui : public ::testing::Test {
protected:
    gui_support::InputHarness harness;
    SidebarTab tab = SidebarTab::Boards;
    data::session::WorkspaceSettings settings;
    canvas::CanvasState canvas;
    std::vector<BoardSummary> boards = {{1, "Moodboard", false, 1}, {2, "References", false, 0}};
    std::int64_t active = 1;
    bool visible = true;
    bool interactive = true;
    bool canvas_widget = false;  // a widget over the whole window drawn before the sidebar, as the canvas is
    const canvas::geometry::Rect window{{0, 0}, {960, 640}};

    SidebarResponse frame() {
        SidebarResponse response;
        harness.frame([&](const portlatch::FrameInput& input) {
            if (canvas_widget) {
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(960, 640));
                ImGui::Begin("canvas host", nullptr, ImGuiWindowFlags_NoDecoration |
                                                         ImGuiWindowFlags_NoBringToFrontOnFocus |
                                                         ImGuiWindowFlags_NoBackground);
                ImGui::InvisibleButton("##canvas", ImVec2(960, 640));
                ImGui::End();
            }
            response = sidebar::show_sidebar(input, window, visible, interactive, tab, settings, canvas, boards, active);
        });
        return response;
    }
    // Frames until every queued event has been applied; the actions reported on the way.
    std::vector<SidebarAction> run() {
        std::vector<SidebarAction> actions;
        do {
            if (auto response = frame(); response.action) actions.push_back(*response.action);
        } while (harness.state.has_pending_input());
        return actions;
    }
    std::vector<SidebarAction> click(ImVec2 at) {
        harness.motion(static_cast<int>(at.x), static_cast<int>(at.y));
        harness.button(SDL_BUTTON_LEFT, true, static_cast<int>(at.x), static_cast<int>(at.y));
        harness.button(SDL_BUTTON_LEFT, false, static_cast<int>(at.x), static_cast<int>(at.y));
        return run();
    }
    void type(const std::string& text) {
        // Select the stored name, then replace it.
        harness.key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
        harness.tap(SDLK_a, SDL_SCANCODE_A, KMOD_LCTRL);
        harness.key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, false, KMOD_NONE);
        run();
        harness.text(text);
        run();
    }
    // A double click on the first row's name: the first click switches, the second opens the rename field.
    void start_rename() {
        const std::vector<SidebarAction> actions = [&] {
            auto first = click(name_point(0));
            auto second = click(name_point(0));
            first.insert(first.end(), second.begin(), second.end());
            return first;
        }();
        ASSERT_EQ(actions, (std::vector<SidebarAction>{sidebar::SwitchBoard{1}}));
        // Without further input: the panel asks for frames until ImGui has handed the field the focus.
        int frames = 0;
        while (frame().awaiting_focus) ASSERT_LT(++frames, 4) << "the focus never arrived";
        ASSERT_NE(ImGui::GetActiveID(), 0u) << "the field has the focus";
    }
};

TEST_F(SidebarGui, HiddenPanelDrawsNothingAndReportsNothing) {
    visible = false;
    const SidebarResponse response = frame();
    EXPECT_FALSE(response.action.has_value());
    EXPECT_FALSE(response.panel_rect.has_value());
    EXPECT_FALSE(response.settings_changed);
    EXPECT_EQ(ImGui::FindWindowByName("##sidebar-panel"), nullptr);
}

TEST_F(SidebarGui, ShownPanelReportsItsRectangle) {
    EXPECT_EQ(frame().panel_rect, (canvas::geometry::Rect{{0, 40}, {268, 624}}));
}

TEST_F(SidebarGui, ATabClickShowsItsBodyInTheSameFrame) {
    frame();
    harness.motion(190, 56);
    harness.button(SDL_BUTTON_LEFT, true, 190, 56);
    run();
    ASSERT_EQ(tab, SidebarTab::Boards) << "a press alone does not switch";
    harness.button(SDL_BUTTON_LEFT, false, 190, 56);
    bool options_drawn = false;
    bool boards_drawn = true;
    harness.frame([&](const portlatch::FrameInput& input) {
        sidebar::show_sidebar(input, window, visible, interactive, tab, settings, canvas, boards, active);
        options_drawn = window_drawn_this_frame("sidebar-options-scroll");
        boards_drawn = window_drawn_this_frame("sidebar-boards-scroll");
    });
    EXPECT_EQ(tab, SidebarTab::Settings);
    EXPECT_TRUE(options_drawn);
    EXPECT_FALSE(boards_drawn);

    click({190, 56});  // the current tab again: nothing changes
    EXPECT_EQ(tab, SidebarTab::Settings);
    click({60, 56});
    EXPECT_EQ(tab, SidebarTab::Boards);
}

TEST_F(SidebarGui, RowsNamesDeleteAndCreateReportTheirActions) {
    frame();
    struct Case {
        const char* what;
        ImVec2 at;
        SidebarAction expected;
    };
    const Case cases[] = {
        {"inactive row", row_point(1), sidebar::SwitchBoard{2}},
        {"active row", row_point(0), sidebar::SwitchBoard{1}},
        {"name", name_point(1), sidebar::SwitchBoard{2}},
        {"delete", delete_point(1), sidebar::DeleteBoard{2}},
        {"delete of the active row", delete_point(0), sidebar::DeleteBoard{1}},
        // The list ends 4 + 48 points after the second row's top, the button 12 points further down.
        {"create", {130, kFirstRowTop + kRowPitch + 48 + 12 + 18}, sidebar::CreateBoard{}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(click(c.at), (std::vector<SidebarAction>{c.expected})) << c.what;
    }
    // Below the caption and beside the panel nothing is reported.
    EXPECT_TRUE(click({130, 500}).empty());
    EXPECT_TRUE(click({600, 300}).empty());
}

TEST_F(SidebarGui, AnEmptyListStillOffersTheCreateButton) {
    boards.clear();
    frame();
    EXPECT_EQ(click({130, kFirstRowTop + 18}), (std::vector<SidebarAction>{sidebar::CreateBoard{}}));
}

TEST_F(SidebarGui, RenameCommitsOnEnter) {
    frame();
    start_rename();
    type("Renamed");
    harness.tap(SDLK_RETURN, SDL_SCANCODE_RETURN);
    EXPECT_EQ(run(), (std::vector<SidebarAction>{sidebar::RenameBoard{1, "Renamed"}}));
    EXPECT_EQ(ImGui::GetActiveID(), 0u) << "the field let go of the focus";
    EXPECT_TRUE(run().empty()) << "reported once";
}

TEST_F(SidebarGui, RenameCommitsOnAClickAwayAndKeepsBlanksAsTyped) {
    frame();
    start_rename();
    type("   ");
    // The press elsewhere takes the focus; the rename is reported then, before the click's release.
    EXPECT_EQ(click({600, 300}), (std::vector<SidebarAction>{sidebar::RenameBoard{1, "   "}}));
}

TEST_F(SidebarGui, APressOnAWidgetDrawnBeforeTheSidebarCommitsTheRename) {
    // The canvas takes the focus on the press before the row is drawn; the field must still see the loss.
    canvas_widget = true;
    frame();
    frame();
    start_rename();
    type("From the canvas");
    EXPECT_EQ(click({600, 300}), (std::vector<SidebarAction>{sidebar::RenameBoard{1, "From the canvas"}}));
}

TEST_F(SidebarGui, ClickOnAnotherRowWhileRenamingCommitsTheRename) {
    frame();
    start_rename();
    type("Other name");
    const auto actions = click(row_point(1));
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions.front(), SidebarAction(sidebar::RenameBoard{1, "Other name"}));
}

TEST_F(SidebarGui, EscapeOrAnUnchangedNameReportsNothing) {
    frame();
    start_rename();
    type("Discarded");
    harness.tap(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(run().empty());
    EXPECT_EQ(ImGui::GetActiveID(), 0u) << "the field let go of the focus";

    // The next rename starts again from the current name, not from the discarded text.
    start_rename();
    harness.tap(SDLK_RETURN, SDL_SCANCODE_RETURN);
    EXPECT_TRUE(run().empty());
}

TEST_F(SidebarGui, NothingReactsWhileADialogIsPending) {
    interactive = false;
    frame();
    for (ImVec2 at : {row_point(1), name_point(1), delete_point(1), ImVec2{190, 56},
                      ImVec2{130, kFirstRowTop + kRowPitch + 48 + 12 + 18}}) {
        EXPECT_TRUE(click(at).empty());
    }
    EXPECT_EQ(tab, SidebarTab::Boards);
    EXPECT_TRUE(frame().panel_rect.has_value()) << "still drawn";
}

TEST_F(SidebarGui, SwitchFlipsOnAClickAndReportsAChange) {
    bool value = false;
    sidebar::WidgetResponse response;
    auto draw = [&] {
        harness.frame([&](const portlatch::FrameInput&) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::Begin("switch host", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::SetCursorScreenPos(ImVec2(10, 10));
            response = sidebar::paint_switch(value);
            ImGui::End();
        });
    };
    draw();
    draw();  // a new window takes a frame to appear
    for (bool expected : {true, false}) {
        harness.motion(20, 20);
        harness.button(SDL_BUTTON_LEFT, true, 20, 20);
        harness.button(SDL_BUTTON_LEFT, false, 20, 20);
        bool changed = false;
        do {
            draw();
            changed = changed || response.changed;
        } while (harness.state.has_pending_input());
        EXPECT_TRUE(changed);
        EXPECT_EQ(value, expected);
        draw();
        EXPECT_FALSE(response.changed) << "only in the frame of the click";
    }
}

class ReopenChipGui : public ::testing::Test {
protected:
    gui_support::InputHarness harness;
    std::vector<BoardSummary> boards = {{1, "Moodboard", false, 1}};
    const canvas::geometry::Rect window{{0, 0}, {960, 640}};

    bool clicked_at(ImVec2 at) {
        harness.motion(static_cast<int>(at.x), static_cast<int>(at.y));
        harness.button(SDL_BUTTON_LEFT, true, static_cast<int>(at.x), static_cast<int>(at.y));
        harness.button(SDL_BUTTON_LEFT, false, static_cast<int>(at.x), static_cast<int>(at.y));
        bool clicked = false;
        do {
            harness.frame([&](const portlatch::FrameInput& input) {
                clicked = sidebar::show_reopen_chip(input, window, boards, 1) || clicked;
            });
        } while (harness.state.has_pending_input());
        return clicked;
    }
};

TEST_F(ReopenChipGui, SitsInTheBottomLeftCornerAndReportsClicksOnItsText) {
    EXPECT_FALSE(clicked_at({600, 300}));
    ImGuiWindow* chip = ImGui::FindWindowByName("##sidebar-reopen-chip");
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->Pos.x, 16);
    EXPECT_EQ(chip->Pos.y + chip->Size.y, 624);
    EXPECT_TRUE(clicked_at({30, 624 - 6 - 4}));
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
    EXPECT_FALSE(clicked_at({600, 300}));
}

TEST(SidebarShield, TakesThePointerOverThePanelAndIsLeftOutWithoutArea) {
    gui_support::InputHarness harness;
    harness.motion(100, 300);
    harness.frame([](const portlatch::FrameInput&) {
        sidebar::show_input_shield(sidebar::panel_rect({{0, 0}, {960, 640}}));
    });
    harness.frame([](const portlatch::FrameInput&) {
        sidebar::show_input_shield(sidebar::panel_rect({{0, 0}, {960, 640}}));
    });
    ASSERT_NE(GImGui->HoveredWindow, nullptr);
    EXPECT_STREQ(GImGui->HoveredWindow->Name, "##sidebar-input-shield");

    gui_support::InputHarness short_window;
    short_window.frame([](const portlatch::FrameInput&) {
        sidebar::show_input_shield(sidebar::panel_rect({{0, 0}, {960, 50}}));
    });
    EXPECT_EQ(ImGui::FindWindowByName("##sidebar-input-shield"), nullptr);
}


// The help block's text as ImGui's text capture records it, one drawn line per entry.
std::vector<std::string> captured_help_lines(gui_support::InputHarness& harness) {
    std::string captured;
    harness.frame([&](const portlatch::FrameInput&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(260, 900));
        ImGui::Begin("help host", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::LogToBuffer();
        sidebar::paint_supported_shortcuts_section();
        captured = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
    });
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < captured.size()) {
        std::size_t end = captured.find('\n', start);
        if (end == std::string::npos) end = captured.size();
        std::string line = captured.substr(start, end - start);
        line.erase(0, line.find_first_not_of(' '));
        line.erase(line.find_last_not_of(' ') + 1);
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

TEST_F(SidebarGui, ShortcutHelpShowsTheShortcutTableInTwoGroups) {
    std::vector<std::string> expected = {"Implemented", "Bindings grouped by task.", "Core actions"};
    for (std::size_t i = 0; i < app::SHORTCUTS.size(); ++i) {
        if (i == 8) expected.emplace_back("Layout + history");
        const auto& row = app::SHORTCUTS[i];
        // One drawn line per row: the label, then its pill.
        expected.push_back(std::string(row.label) + " " + sidebar::display_shortcut_label(app::shortcut_text(row)));
    }
    EXPECT_EQ(captured_help_lines(harness), expected);
    EXPECT_EQ(sidebar::core_action_shortcuts().back().label, "Focus selection");
    EXPECT_EQ(sidebar::layout_history_shortcuts().front().label, "Delete selection");
    EXPECT_EQ(sidebar::layout_history_shortcuts().back().label, "Undo crop");
}

}  // namespace
