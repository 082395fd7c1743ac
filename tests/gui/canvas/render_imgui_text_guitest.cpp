// The ImGui text layouter in a headless ImGui context (no window, no renderer) with ImGui's default font.
#include "canvas/render_imgui_text.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "canvas/render_textbox.hpp"

namespace {

using canvas::render::ImGuiTextLayouter;
using canvas::render::TextLayout;

class ImGuiTextLayouterTest : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        ImGui::NewFrame();
        font_ = ImGui::GetFont();
    }
    void TearDown() override {
        ImGui::Render();
        ImGui::DestroyContext(context_);
    }

    float width_of(std::string_view text, float size) const {
        return font_->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
    }

    // Every byte in exactly one row, rows in order and one font size apart.
    static void expect_covers(const TextLayout& layout, std::string_view text, float size) {
        ASSERT_FALSE(layout.rows.empty());
        std::size_t next = 0;
        for (std::size_t i = 0; i < layout.rows.size(); ++i) {
            EXPECT_EQ(layout.rows[i].begin, next) << "row " << i;
            EXPECT_GE(layout.rows[i].end, layout.rows[i].begin) << "row " << i;
            EXPECT_FLOAT_EQ(layout.rows[i].top, static_cast<float>(i) * size) << "row " << i;
            next = layout.rows[i].end;
        }
        EXPECT_EQ(next, text.size());
        EXPECT_FLOAT_EQ(layout.height, static_cast<float>(layout.rows.size()) * size);
    }

    ImGuiContext* context_ = nullptr;
    ImFont* font_ = nullptr;
};

TEST_F(ImGuiTextLayouterTest, WrapsWithinTheWidthAndBreaksAtLineFeeds) {
    ImGuiTextLayouter layouter(font_);
    const std::string text = "the quick brown fox jumps over the lazy dog\nand runs away\n\nend";
    const float size = 20.0f;
    const float wrap = width_of("the quick brown", size) + 1.0f;
    const auto layout = layouter.layout(text, size, wrap);
    expect_covers(layout, text, size);
    for (const auto& row : layout.rows) {
        EXPECT_LE(row.width, wrap) << text.substr(row.begin, row.end - row.begin);
        // No line feed inside a row; one may end it.
        const auto inner = text.substr(row.begin, row.end - row.begin);
        const auto feed = inner.find('\n');
        EXPECT_TRUE(feed == std::string::npos || feed + 1 == inner.size()) << inner;
    }
    // The first row is "the quick brown " with its blank kept at the end.
    EXPECT_EQ(text.substr(layout.rows[0].begin, layout.rows[0].end - layout.rows[0].begin), "the quick brown ");
    EXPECT_FLOAT_EQ(layout.rows[0].width, width_of("the quick brown", size));
    // "and runs away\n", then the empty paragraph's row "\n", then "end".
    const auto& last = layout.rows.back();
    EXPECT_EQ(text.substr(last.begin), "end");
    EXPECT_EQ(text.substr(layout.rows[layout.rows.size() - 2].begin, 1), "\n");
}

// ImGui 1.86 cuts a word wider than the row between characters, so rows still keep to the width.
TEST_F(ImGuiTextLayouterTest, OverWideWordsAreCutAndShortWordsKeptWhole) {
    ImGuiTextLayouter layouter(font_);
    const std::string words = "ab supercalifragilistic cd";
    const float wrap = width_of("supercal", 20.0f);
    const auto layout = layouter.layout(words, 20.0f, wrap);
    expect_covers(layout, words, 20.0f);
    std::vector<std::string> rows;
    for (const auto& row : layout.rows) {
        rows.push_back(words.substr(row.begin, row.end - row.begin));
        EXPECT_LE(row.width, wrap) << rows.back();
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"ab ", "supercal", "ifragili", "stic cd"}));
}

// At 64 points every glyph is wider than the 24-point floor of the wrap width: ImGui's wrap makes no
// progress there, and each character takes a row of its own, multi-byte ones whole.
TEST_F(ImGuiTextLayouterTest, AGlyphWiderThanTheRowStillTakesARow) {
    ImGuiTextLayouter layouter(font_);
    const std::string text = "ab \xc3\xa9";  // "ab é"
    const auto layout = layouter.layout(text, 64.0f, 0.0f);
    expect_covers(layout, text, 64.0f);
    std::vector<std::string> rows;
    for (const auto& row : layout.rows) rows.push_back(text.substr(row.begin, row.end - row.begin));
    EXPECT_EQ(rows, (std::vector<std::string>{"a", "b ", "\xc3\xa9"}));
}

TEST_F(ImGuiTextLayouterTest, EmptyTextIsOneRowAndTrailingFeedAddsOne) {
    ImGuiTextLayouter layouter(font_);
    const auto empty = layouter.layout("", 16.0f, 200.0f);
    expect_covers(empty, "", 16.0f);
    ASSERT_EQ(empty.rows.size(), 1u);
    EXPECT_EQ(empty.width, 0.0f);

    const auto feed = layouter.layout("x\n", 16.0f, 200.0f);
    expect_covers(feed, "x\n", 16.0f);
    ASSERT_EQ(feed.rows.size(), 2u);
    EXPECT_EQ(feed.rows[1].begin, 2u);
}

TEST_F(ImGuiTextLayouterTest, FontSizeIsTheFactorTimesTheFlooredZoom) {
    ImGuiTextLayouter layouter(font_);
    struct Case {
        data::annotation::CanvasAnnotationTextSize size;
        float zoom;
        float font_size;
    };
    const Case cases[] = {
        {data::annotation::CanvasAnnotationTextSize::Small, 2.0f, 32.0f},
        {data::annotation::CanvasAnnotationTextSize::ExtraLarge, 0.5f, 32.0f},
        {data::annotation::CanvasAnnotationTextSize::Small, 0.0f, 0.16f},
    };
    for (const auto& c : cases) {
        const auto layout =
            canvas::render::layout_textbox_galley(layouter, "Hello", c.size, {}, 1000.0f, c.zoom);
        EXPECT_FLOAT_EQ(layout->height, c.font_size);
        EXPECT_FLOAT_EQ(layouter.row_height(c.font_size), c.font_size);
        EXPECT_NEAR(layout->width, width_of("Hello", c.font_size), 1e-4);
    }
}

}  // namespace
