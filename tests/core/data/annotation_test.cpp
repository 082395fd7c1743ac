// The annotation style enumerations and the texts they are stored as.
#include "data/annotation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace data::annotation;

// Every member's stored text, in member order: the texts the database holds and the numbers the painter indexes.
TEST(AnnotationEnums, StoredTextsRoundTripInMemberOrder) {
    // The list position is cast to the enum, so each list must follow the member order: "textbox"
    // at index 2 is checked against the member whose value is 2. A member added at the end of an
    // enum needs its text added here too, as the loop covers just the listed ones.
    const std::vector<std::string> kinds = {"line", "arrow", "textbox"};
    for (int i = 0; i < static_cast<int>(kinds.size()); ++i) {
        const auto member = static_cast<CanvasAnnotationKind>(i);
        EXPECT_EQ(as_str(member), kinds[i]);
        // The parse result may be empty, and an empty one equals no member, so an unrecognised
        // text fails here just as a wrong member does.
        EXPECT_EQ(canvas_annotation_kind_from_str(kinds[i]), member);
    }
    const std::vector<std::string> sizes = {"s", "m", "l", "xl"};
    for (int i = 0; i < static_cast<int>(sizes.size()); ++i) {
        const auto member = static_cast<CanvasAnnotationTextSize>(i);
        EXPECT_EQ(as_str(member), sizes[i]);
        EXPECT_EQ(canvas_annotation_text_size_from_str(sizes[i]), member);
    }
    const std::vector<std::string> widths = {"s", "m", "l"};
    for (int i = 0; i < static_cast<int>(widths.size()); ++i) {
        const auto member = static_cast<CanvasAnnotationStrokeWidth>(i);
        EXPECT_EQ(as_str(member), widths[i]);
        EXPECT_EQ(canvas_annotation_stroke_width_from_str(widths[i]), member);
    }
    const std::vector<std::string> colors = {"default", "coral", "gold", "mint", "sky"};
    for (int i = 0; i < static_cast<int>(colors.size()); ++i) {
        const auto member = static_cast<CanvasAnnotationColor>(i);
        EXPECT_EQ(as_str(member), colors[i]);
        EXPECT_EQ(canvas_annotation_color_from_str(colors[i]), member);
    }
}

TEST(AnnotationEnums, UnknownTextsHaveNoFallback) {
    // Each text misses a stored one by case, extra letters or a blank at either end, or is empty,
    // so matching must take the whole text exactly, without trimming.
    for (const char* text : {"", "Sky", "skyblue", "SKY", " sky", "sky "}) {
        EXPECT_FALSE(canvas_annotation_color_from_str(text)) << '"' << text << '"';
    }
    for (const char* text : {"Arrow", "circle", ""}) {
        EXPECT_FALSE(canvas_annotation_kind_from_str(text)) << text;
    }
    // "xl" is a text size but not a stroke width.
    EXPECT_EQ(canvas_annotation_text_size_from_str("xl"), CanvasAnnotationTextSize::ExtraLarge);
    EXPECT_FALSE(canvas_annotation_stroke_width_from_str("xl"));
    // The lower-case "m" is a stored size, so case alone makes this one fail.
    EXPECT_FALSE(canvas_annotation_text_size_from_str("M"));
}

}  // namespace
