// The board enumerations (background pattern, stacking entry kind) and their stored texts.
#include "data/board_item.hpp"

#include <gtest/gtest.h>

namespace {

using namespace data::board_item;

TEST(BoardItemEnums, StoredTextsRoundTrip) {
    // Each member is paired with its text, so the order of this list carries no meaning; the
    // numeric values are checked separately below.
    const std::pair<CanvasBackground, const char*> backgrounds[] = {
        {CanvasBackground::Dots, "dots"}, {CanvasBackground::Grid, "grid"}, {CanvasBackground::None, "none"}};
    for (const auto& [member, text] : backgrounds) {
        EXPECT_EQ(as_str(member), text);
        EXPECT_EQ(canvas_background_from_str(text), member);
    }
    // Texts would still round-trip if the members were reordered, so the numbers of the first and
    // last are fixed here.
    EXPECT_EQ(static_cast<int>(CanvasBackground::Dots), 0);
    EXPECT_EQ(static_cast<int>(CanvasBackground::None), 2);
    // Wrong case, a trailing blank, an empty text and an unknown word give an empty result, not a
    // default pattern.
    for (const char* text : {"Grid", "GRID", "", "dots ", "lines"}) {
        EXPECT_FALSE(canvas_background_from_str(text)) << text;
    }

    EXPECT_EQ(as_str(CanvasStackItemKind::Placement), "placement");
    EXPECT_EQ(as_str(CanvasStackItemKind::Annotation), "annotation");
    EXPECT_EQ(canvas_stack_item_kind_from_str("annotation"), CanvasStackItemKind::Annotation);
    EXPECT_EQ(canvas_stack_item_kind_from_str("placement"), CanvasStackItemKind::Placement);
    EXPECT_FALSE(canvas_stack_item_kind_from_str("Placement"));
    EXPECT_FALSE(canvas_stack_item_kind_from_str("image"));
}

}  // namespace
