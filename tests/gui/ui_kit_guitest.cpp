// Text fitted to the space it has: one line, cut at a character boundary with an ellipsis.
#include "ui_kit.hpp"

#include <gtest/gtest.h>

#include <string>

#include "gui_support/headless.hpp"
#include "util/text.hpp"

namespace {

using theme::TextStyle;

// Exercises fitting from both ends: text that has ample room, then one long path squeezed into
// ever smaller widths until nothing fits. Widths are measured here in the same text style that the
// fitting is asked to use, so the two can be compared directly.
float width_of(const std::string& text) { return ui_kit::text_size(TextStyle::small, text).x; }

TEST(FitOneLine, FitsTheSpaceWithAnEllipsisAtACharacterBoundary) {
    gui_support::HeadlessContext imgui(true);
    EXPECT_EQ(ui_kit::fit_one_line("Library ready", 1000, TextStyle::small), "Library ready");
    // Each control character becomes one space, so the length stays the same.
    EXPECT_EQ(ui_kit::fit_one_line("a\nb\tc\rd", 1000, TextStyle::small), "a b c d") << "one line";

    const std::string long_text = "/home/u/Pictures/ÉtéÉtéÉté/" + std::string(200, 'x') + ".png: not a regular file";
    for (const float width : {300.0f, 120.0f, 31.0f}) {
        SCOPED_TRACE(width);
        const std::string fitted = ui_kit::fit_one_line(long_text, width, TextStyle::small);
        ASSERT_FALSE(fitted.empty());
        EXPECT_TRUE(fitted.ends_with("\xE2\x80\xA6"));
        EXPECT_LE(width_of(fitted), width);
        EXPECT_TRUE(util::is_valid_utf8(fitted));
        // The ellipsis takes three bytes in UTF-8. Removing them must leave the untouched start of
        // the text.
        EXPECT_EQ(long_text.rfind(fitted.substr(0, fitted.size() - 3), 0), 0u) << "a prefix of the text";
    }
    // Each cut in the accented run keeps whole characters.
    for (float width = 60; width < 140; width += 1) {
        // É and é take two bytes each, so a cut between them would leave invalid UTF-8. Moving the
        // width one pixel at a time shifts the cut through the text.
        EXPECT_TRUE(util::is_valid_utf8(ui_kit::fit_one_line(long_text, width, TextStyle::small))) << width;
    }
    EXPECT_EQ(ui_kit::fit_one_line(long_text, 1, TextStyle::small), "") << "not even the ellipsis fits";
}

}  // namespace
