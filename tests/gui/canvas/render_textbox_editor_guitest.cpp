// The text box editor and the style toolbars inside canvas::show, in a headless ImGui context fed by the window
// shell's own input path (synthetic SDL events through portlatch::State), with ImGui's default font behind the
// real ImGui text layouter.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/canvas_show.hpp"
#include "canvas/render_annotation.hpp"
#include "canvas/render_imgui_text.hpp"
#include "canvas/render_svg.hpp"
#include "canvas/render_textbox.hpp"
#include "gui_support/headless.hpp"
#include "support/canvas_fixtures.hpp"
#include "support/fake_texture_factory.hpp"
#include "support/recording_input_effects.hpp"

namespace {

using canvas::geometry::Point;
using canvas::geometry::Rect;
using data::annotation::CanvasAnnotation;
using data::annotation::CanvasAnnotationColor;
using data::annotation::CanvasAnnotationKind;
using data::annotation::CanvasAnnotationStrokeWidth;

class TextboxEditor : public ::testing::Test {
protected:
    gui_support::InputHarness harness;
    canvas::render::ImGuiTextLayouter layouter{ImGui::GetIO().Fonts->Fonts[0]};
    support::FakeTextureFactory textures;
    canvas::render::SvgRasterCache svg_rasters;
    support::RecordingInputEffects effects;
    canvas::CanvasState state;
    const Rect canvas_rect{{0, 0}, {960, 640}};
    std::function<void()> after_canvas;  // other widgets of the frame, shown after the canvas

    // The world origin sits at the canvas's top-left corner: screen = world at zoom 1.
    TextboxEditor() { state.pan = {-480, -320}; }

    void frame() {
        harness.frame([&](const portlatch::FrameInput& input) {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
            ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
            // As a host window should: a click on the canvas must not raise it over the toolbars.
            ImGui::Begin("canvas", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                             ImGuiWindowFlags_NoBringToFrontOnFocus);
            canvas::Ui ui{ImGui::GetCurrentContext(), ImGui::GetWindowDrawList(), input, layouter, textures,
                          svg_rasters, effects, 1.0f, 4096};
            canvas::show(ui, canvas_rect, canvas_rect, state, nullptr, false);
            if (after_canvas) after_canvas();
            ImGui::End();
            ImGui::PopStyleVar(2);
        });
    }
    // Frames until every queued event has reached a frame.
    void settle() {
        do frame();
        while (harness.state.has_pending_input());
    }

    // A 300 × 56 text box at (100, 100) being edited, after one frame in which the editor took the keyboard.
    CanvasAnnotation& edit_box(std::int64_t id = 7, std::string text = "") {
        auto box = support::make_textbox(id, 100, 100, 400, 156, std::move(text));
        box.color = CanvasAnnotationColor::Coral;
        state.add_annotation(box);
        state.begin_textbox_edit(id);
        frame();
        return *state.find_annotation(id);
    }
    const CanvasAnnotation& box(std::int64_t id = 7) { return *state.find_annotation(id); }

    void type(const std::string& text) {
        harness.text(text);
        settle();
    }
    void tap(SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod = KMOD_NONE) {
        harness.tap(sym, scancode, mod);
        settle();
    }
    // A Ctrl shortcut, then Ctrl let go: the shell takes no typed text while Ctrl is held.
    void shortcut(SDL_Keycode sym, SDL_Scancode scancode, Uint16 more = KMOD_NONE) {
        harness.tap(sym, scancode, static_cast<Uint16>(KMOD_LCTRL | more));
        harness.key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, false);
        settle();
    }
    void click(Point at) {
        harness.motion(static_cast<int>(at.x), static_cast<int>(at.y));
        harness.button(SDL_BUTTON_LEFT, true, static_cast<int>(at.x), static_cast<int>(at.y));
        harness.button(SDL_BUTTON_LEFT, false, static_cast<int>(at.x), static_cast<int>(at.y));
        settle();
    }

    // The centre of the toolbar's button at `index` (left to right), given the buttons' widths.
    static Point button_center(const Rect& toolbar, const std::vector<float>& widths, std::size_t index) {
        float x = toolbar.min.x;
        for (std::size_t i = 0; i < index; ++i) x += widths[i] + canvas::render::kToolbarSpacing;
        return {x + widths[index] / 2, toolbar.min.y + canvas::render::kToolbarHeight / 2};
    }
    static std::vector<float> textbox_toolbar_widths() { return {44, 44, 44, 44, 28, 28, 28, 28, 28, 36}; }
    static std::vector<float> style_toolbar_widths() { return {44, 44, 44, 28, 28, 28, 28, 28}; }

    // The laid-out rows of `text` as the painter lays them out for the test box.
    canvas::render::TextLayout painter_rows(const std::string& text) {
        return layouter.layout(text, canvas::render::textbox_font_size(box().text_size, state.zoom), 284.0f);
    }
};

TEST_F(TextboxEditor, TypedTextReachesTheAnnotationWholeAndMarksOnlyLibraryRowsDirty) {
    struct Case {
        std::int64_t id;
        std::string typed;
        bool dirty;
    } cases[] = {
        {7, "plain ascii", true},
        {-3, "pending box", false},           // not a library row yet
        {8, "h\xC3\xA9llo \xE2\x82\xAC", true},  // two- and three-byte characters
        {9, "\xF0\x9F\x98\x80 and \xF0\x9D\x84\x9E", true},  // above U+FFFF: ImGui's own queue would make these U+FFFD
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        edit_box(c.id);
        type(c.typed);
        EXPECT_EQ(box(c.id).text, c.typed);
        const auto& dirty = state.document.dirty_annotation_ids;
        EXPECT_EQ(std::find(dirty.begin(), dirty.end(), c.id) != dirty.end(), c.dirty);
        state.finish_textbox_edit();
    }
}

TEST_F(TextboxEditor, EditorAndPainterDrawTheSameRows) {
    // A word wider than the row, blanks at a wrap point and line feeds, one of them ending the text.
    const std::string text =
        "supercalifragilisticexpialidocious_and_more wraps here   and   here\n\nlast line of several words\n";
    auto textbox = support::make_textbox(7, 100, 100, 400, 156, text);
    textbox.color = CanvasAnnotationColor::Coral;
    state.add_annotation(textbox);
    // Edited without the keyboard, so the editor draws no caret: only the text.
    state.interaction.editing_textbox_id = 7;
    frame();

    // Glyph vertices in the box's colour inside its text area (its outline lies outside).
    auto glyphs = [&](std::string_view owner_prefix) {
        std::vector<std::pair<float, float>> points;
        const ImDrawData* data = ImGui::GetDrawData();
        const Rect area{{108, 108}, {392, box().end_y - 8}};
        for (int i = 0; i < data->CmdListsCount; ++i) {
            const ImDrawList& list = *data->CmdLists[i];
            if (!list._OwnerName || !std::string_view(list._OwnerName).starts_with(owner_prefix)) continue;
            for (const ImDrawVert& v : list.VtxBuffer) {
                if (v.col == IM_COL32(0xE8, 0x89, 0x73, 0xFF) && area.contains({v.pos.x, v.pos.y})) {
                    points.emplace_back(v.pos.x, v.pos.y);
                }
            }
        }
        std::sort(points.begin(), points.end());
        return points;
    };
    frame();
    const auto edited = glyphs("##textbox_editor_7");
    ASSERT_FALSE(edited.empty());
    EXPECT_EQ(*state.render.textbox_layout_cache.at(7).layout, painter_rows(text));

    state.interaction.editing_textbox_id.reset();
    frame();
    EXPECT_EQ(glyphs("canvas"), edited);
}

TEST_F(TextboxEditor, CaretMovesAcrossWrappedRowsAndEditsByWholeCharacters) {
    const std::string text = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu";
    edit_box(7, text);
    const auto rows = painter_rows(text).rows;
    ASSERT_GE(rows.size(), 3u) << "the text must wrap twice";

    // Down twice from the start lands at the third row's start; Up then End stops before the first wrap blank.
    shortcut(SDLK_HOME, SDL_SCANCODE_HOME);
    tap(SDLK_DOWN, SDL_SCANCODE_DOWN);
    tap(SDLK_DOWN, SDL_SCANCODE_DOWN);
    type("X");
    tap(SDLK_UP, SDL_SCANCODE_UP);
    tap(SDLK_END, SDL_SCANCODE_END);
    type("Y");
    std::string expected = text;
    expected.insert(rows[2].begin, "X");
    expected.insert(rows[1].end - 1, "Y");
    EXPECT_EQ(box().text, expected);

    // Enter is a line feed; Backspace takes a four-byte character whole.
    shortcut(SDLK_END, SDL_SCANCODE_END);
    tap(SDLK_RETURN, SDL_SCANCODE_RETURN);
    type("\xF0\x9F\x98\x80");
    tap(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
    EXPECT_EQ(box().text, expected + "\n");
}

TEST_F(TextboxEditor, ClickAndDragPlaceTheCaretAndSelectAcrossRows) {
    const std::string text = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu";
    edit_box(7, text);
    const auto rows = painter_rows(text).rows;
    ASSERT_GE(rows.size(), 2u);
    const float row = rows[1].top - rows[0].top;

    // A press on the left half of the second row's first character puts the caret before it.
    click({109, 108 + row * 1.5f});
    type("^");
    std::string expected = text;
    expected.insert(rows[1].begin, "^");
    EXPECT_EQ(box().text, expected);

    // Dragging from the first row's start to the second row's start selects the first row.
    harness.motion(109, 112);
    harness.button(SDL_BUTTON_LEFT, true, 109, 112);
    harness.motion(109, static_cast<int>(108 + row * 1.5f));
    harness.button(SDL_BUTTON_LEFT, false, 109, static_cast<int>(108 + row * 1.5f));
    settle();
    type("Z");
    EXPECT_EQ(box().text, "Z" + expected.substr(rows[1].begin));
    EXPECT_EQ(state.interaction.editing_textbox_id, 7) << "presses on the text keep the edit";
}

TEST_F(TextboxEditor, SelectAllCutCopyPasteAndUndoGoThroughImGuisClipboard) {
    edit_box(7, "first");
    shortcut(SDLK_a, SDL_SCANCODE_A);
    type("second");
    EXPECT_EQ(box().text, "second") << "typing replaces the selection";

    shortcut(SDLK_a, SDL_SCANCODE_A);
    shortcut(SDLK_c, SDL_SCANCODE_C);
    EXPECT_EQ(harness.clipboard->text, "second");
    EXPECT_EQ(box().text, "second");

    tap(SDLK_RIGHT, SDL_SCANCODE_RIGHT);
    tap(SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_LSHIFT);
    tap(SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_LSHIFT);
    shortcut(SDLK_x, SDL_SCANCODE_X);
    EXPECT_EQ(harness.clipboard->text, "nd");
    EXPECT_EQ(box().text, "seco");

    harness.clipboard->text = "\xF0\x9F\x98\x80 pasted";
    shortcut(SDLK_HOME, SDL_SCANCODE_HOME);
    shortcut(SDLK_v, SDL_SCANCODE_V);
    EXPECT_EQ(box().text, "\xF0\x9F\x98\x80 pastedseco");

    shortcut(SDLK_z, SDL_SCANCODE_Z);
    EXPECT_EQ(box().text, "seco");
    shortcut(SDLK_z, SDL_SCANCODE_Z, KMOD_LSHIFT);
    EXPECT_EQ(box().text, "\xF0\x9F\x98\x80 pastedseco");
}

TEST_F(TextboxEditor, TheBoxGrowsWithItsTextAndNeverShrinks) {
    edit_box(7, "one");
    const float row = canvas::render::textbox_font_size(box().text_size, state.zoom);
    for (int i = 0; i < 4; ++i) tap(SDLK_RETURN, SDL_SCANCODE_RETURN);
    frame();  // the box grows to the layout of the frame's text
    const float grown = box().end_y - box().start_y;
    EXPECT_NEAR(grown, 5 * row + 16, 1e-3) << "five rows and the 8-point insets";
    EXPECT_FLOAT_EQ(box().start_y, 100) << "the top stays";

    for (int i = 0; i < 4; ++i) tap(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
    frame();
    EXPECT_EQ(box().text, "one");
    EXPECT_FLOAT_EQ(box().end_y - box().start_y, grown);
}

TEST_F(TextboxEditor, WhileEditingToolKeysPickNoToolButACropStillStarts) {
    support::push_image(state, {.id = 1, .width = 100, .height = 100, .x = 700, .y = 400});
    edit_box(7, "text");
    frame();
    EXPECT_TRUE(ImGui::GetIO().WantTextInput);
    EXPECT_TRUE(ImGui::GetIO().WantCaptureKeyboard);

    const std::pair<SDL_Keycode, SDL_Scancode> tools[] = {
        {SDLK_t, SDL_SCANCODE_T}, {SDLK_l, SDL_SCANCODE_L}, {SDLK_a, SDL_SCANCODE_A}};
    for (const auto& [sym, scancode] : tools) {
        SCOPED_TRACE(scancode);
        harness.key(sym, scancode, true);
        harness.motion(600, 300);
        harness.button(SDL_BUTTON_LEFT, true, 600, 300);
        settle();
        EXPECT_FALSE(state.interaction.draft_kind) << "no tool while the editor has the keys";
        harness.button(SDL_BUTTON_LEFT, false, 600, 300);
        harness.key(sym, scancode, false);
        settle();
        EXPECT_FALSE(state.interaction.pending_annotation);
        edit_box(20 + scancode, "text");
    }

    harness.key(SDLK_c, SDL_SCANCODE_C, true);
    harness.motion(700, 400);
    harness.button(SDL_BUTTON_LEFT, true, 700, 400);
    settle();
    ASSERT_TRUE(state.interaction.crop_drag);
    EXPECT_EQ(state.interaction.crop_drag->item_id, 1);
}

TEST_F(TextboxEditor, ADoubleClickOnTheBodyStartsEditingWithTheKeyboardAndTheIme) {
    auto textbox = support::make_textbox(7, 100, 100, 400, 300, "body");
    state.add_annotation(textbox);
    state.clear_selection();
    frame();
    for (int i = 0; i < 2; ++i) {
        harness.motion(250, 250);
        harness.button(SDL_BUTTON_LEFT, true, 250, 250);
        harness.button(SDL_BUTTON_LEFT, false, 250, 250);
    }
    settle();
    ASSERT_EQ(state.interaction.editing_textbox_id, 7);
    frame();
    EXPECT_TRUE(ImGui::GetIO().WantTextInput);
    EXPECT_EQ(harness.window.count("set_text_input 1"), 1) << "the shell turned text input on";
    type("!");
    EXPECT_EQ(box().text, "body!");

    // The IME sits at the caret, after the text at the text area's corner.
    const float caret_x = 108 + ImGui::GetIO().Fonts->Fonts[0]->CalcTextSizeA(20.000002f, FLT_MAX, 0, "body!").x;
    ASSERT_FALSE(harness.window.calls.empty());
    EXPECT_EQ(harness.window.calls.back(),
              "set_text_input_rect " + std::to_string(std::lround(caret_x)) + ",108,1," +
                  std::to_string(std::lround(ImGui::GetFontSize())));

    click({800, 600});
    frame();
    EXPECT_EQ(harness.window.count("set_text_input 0"), 1) << "and off once the edit ended";
}

TEST_F(TextboxEditor, TheEnterThatStartsAnEditIsNoLineFeed) {
    state.add_annotation(support::make_textbox(7, 100, 100, 400, 300, "note"));
    frame();
    harness.motion(250, 250);
    tap(SDLK_RETURN, SDL_SCANCODE_RETURN);
    ASSERT_EQ(state.interaction.editing_textbox_id, 7);
    tap(SDLK_RETURN, SDL_SCANCODE_RETURN);
    EXPECT_EQ(box().text, "note\n") << "only the second Enter reached the text";
}

TEST_F(TextboxEditor, EscapeOrAClickElsewhereEndsTheEditButTheToolbarKeepsIt) {
    // Escape ends the edit; a blank stored box goes and is recorded for the commit.
    edit_box(7, "   ");
    tap(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(state.interaction.editing_textbox_id);
    EXPECT_EQ(state.find_annotation(7), nullptr);
    EXPECT_EQ(state.document.removed_annotation_ids, (std::vector<std::int64_t>{7}));

    // "BG" toggles the background, keeps the edit, and the keys come back next frame.
    edit_box(8, "kept");
    const auto toolbar = canvas::render::editing_textbox_toolbar_rect(state, canvas_rect);
    ASSERT_TRUE(toolbar);
    click(button_center(*toolbar, textbox_toolbar_widths(), 9));
    EXPECT_TRUE(box(8).background_enabled);
    EXPECT_EQ(state.interaction.editing_textbox_id, 8);
    frame();
    EXPECT_TRUE(ImGui::GetIO().WantTextInput);
    type("!");
    EXPECT_EQ(box(8).text, "kept!");

    // A text size and then a colour, one per click, each applied to the edited box.
    click(button_center(*toolbar, textbox_toolbar_widths(), 3));
    click(button_center(*toolbar, textbox_toolbar_widths(), 7));
    EXPECT_EQ(box(8).text_size, data::annotation::CanvasAnnotationTextSize::ExtraLarge);
    EXPECT_EQ(box(8).color, CanvasAnnotationColor::Mint);
    EXPECT_EQ(state.interaction.editing_textbox_id, 8);

    // A click on empty canvas ends it.
    click({800, 600});
    EXPECT_FALSE(state.interaction.editing_textbox_id);
    EXPECT_FALSE(ImGui::GetIO().WantTextInput);
    EXPECT_EQ(box(8).text, "kept!");
}

TEST_F(TextboxEditor, AnotherTextFieldTakingTheKeyboardEndsTheEdit) {
    edit_box(7, "note");
    bool focus_other = true;
    char buffer[16] = "";
    after_canvas = [&] {
        ImGui::SetCursorScreenPos({600, 600});
        if (std::exchange(focus_other, false)) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##other", buffer, sizeof buffer);
    };
    frame();  // ImGui focuses the field in the frame after the request
    frame();
    frame();
    EXPECT_FALSE(state.interaction.editing_textbox_id);
    type("x");
    EXPECT_EQ(std::string(buffer), "x") << "the keys went to the other field";
    EXPECT_EQ(box().text, "note");
}

TEST_F(TextboxEditor, TheStyleToolbarRestylesASelectedArrow) {
    state.add_annotation(support::make_annotation(5, CanvasAnnotationKind::Arrow, 100, 300, 400, 320));
    state.document.selected_annotation_ids = {5};
    frame();
    const auto toolbar = canvas::render::annotation_style_toolbar_rect(state, canvas_rect);
    ASSERT_TRUE(toolbar);
    click(button_center(*toolbar, style_toolbar_widths(), 2));
    click(button_center(*toolbar, style_toolbar_widths(), 7));
    const CanvasAnnotation& arrow = box(5);
    EXPECT_EQ(arrow.stroke_width, CanvasAnnotationStrokeWidth::Large);
    EXPECT_EQ(arrow.color, CanvasAnnotationColor::Sky);
    EXPECT_EQ(state.document.dirty_annotation_ids, (std::vector<std::int64_t>{5}));
    EXPECT_EQ(state.document.selected_annotation_ids, (std::vector<std::int64_t>{5})) << "the click kept the selection";
}

}  // namespace
