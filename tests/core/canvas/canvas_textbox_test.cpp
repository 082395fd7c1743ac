// Text box editing, rectangles, the layout cache and the annotation style setters.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/render_textbox.hpp"
#include "support/canvas_fixtures.hpp"
#include "support/fake_text_layouter.hpp"

namespace {

using canvas::CanvasState;
using canvas::geometry::Rect;
using data::annotation::CanvasAnnotationColor;
using data::annotation::CanvasAnnotationKind;
using data::annotation::CanvasAnnotationStrokeWidth;
using data::annotation::CanvasAnnotationTextSize;
using data::board_item::CanvasStackItem;
using support::FakeTextLayouter;
using support::make_arrow;
using support::make_line;
using support::make_textbox;
using Ids = std::vector<std::int64_t>;

TEST(CanvasTextbox, FinishingAnEditRemovesBlankBoxes) {
    // The last member lists the ids expected in removed_annotation_ids, which can be empty
    // although the box was removed.
    struct Case {
        const char* text;
        std::int64_t id;
        bool removed;
        Ids recorded;
    };
    // Blank is decided by Unicode white space and not only by ASCII. Only ids above 0 are recorded
    // as removed: the boxes with ids 0 and -3 vanish without an entry.
    const Case cases[] = {
        {"  ", 5, true, {5}},
        {"\t\n \r", 5, true, {5}},
        {"\u00a0", 5, true, {5}},        // no-break space
        {"\u3000 \u2003", 5, true, {5}},  // ideographic and em spaces
        {"", 5, true, {5}},
        {"  ", 0, true, {}},   // never stored: leaves no trace
        {"  ", -3, true, {}},
        {" x ", 5, false, {}},
        {"\u200b", 5, false, {}},  // zero-width space is not white space
    };
    for (const auto& c : cases) {
        CanvasState state;
        state.document.annotations = {make_textbox(c.id, 0, 0, 10, 10, c.text)};
        state.document.stack_order = {CanvasStackItem::annotation(c.id)};
        state.document.removed_annotation_ids = {};
        state.begin_textbox_edit(c.id);
        // This is set after the edit has begun, so it is the finish that has to clear it.
        state.interaction.textbox_transform = canvas::TextboxTransformState{};
        state.finish_textbox_edit();

        EXPECT_FALSE(state.interaction.editing_textbox_id) << c.text;
        EXPECT_FALSE(state.interaction.focus_textbox_editor) << c.text;
        EXPECT_FALSE(state.interaction.textbox_transform) << c.text;
        // There is one annotation and one stack entry, so each list is empty exactly when the box
        // was removed.
        EXPECT_EQ(state.document.annotations.empty(), c.removed) << c.text;
        EXPECT_EQ(state.document.stack_order.empty(), c.removed) << c.text;
        // Beginning the edit selected the box. A removed box has to leave the selection too, or
        // the selection would name an annotation that is gone.
        EXPECT_EQ(state.document.selected_annotation_ids.empty(), c.removed) << c.text << ": non-blank stays selected";
        EXPECT_EQ(state.document.removed_annotation_ids, c.recorded) << c.text;
    }
}

// The id is in the list before the edit starts. Removing the box must not add it a second time.
TEST(CanvasTextbox, RemovedIdIsRecordedOnce) {
    CanvasState state;
    state.document.removed_annotation_ids = {5};
    state.document.annotations = {make_textbox(5, 0, 0, 1, 1, " ")};
    state.begin_textbox_edit(5);
    state.finish_textbox_edit();
    EXPECT_EQ(state.document.removed_annotation_ids, Ids{5});
}

// Changing the selection goes through the same clean-up as finishing the edit, so a blank box can
// disappear during a call that only seems to touch the selection.
TEST(CanvasTextbox, SelectingEndsAnEditAndCleansUp) {
    CanvasState state;
    state.document.annotations = {make_textbox(5, 0, 0, 1, 1, "")};
    state.begin_textbox_edit(5);
    state.clear_selection();
    EXPECT_TRUE(state.document.annotations.empty());
    EXPECT_EQ(state.document.removed_annotation_ids, Ids{5});
}

// The counterpart to finishing: the edit and its focus request end, but the text is not looked at,
// so even an empty box stays and nothing is recorded.
TEST(CanvasTextbox, StopWithoutCleanupKeepsAnEmptyBox) {
    CanvasState state;
    state.document.annotations = {make_textbox(5, 0, 0, 1, 1, "")};
    state.begin_textbox_edit(5);
    state.stop_textbox_edit_without_cleanup();
    EXPECT_FALSE(state.interaction.editing_textbox_id);
    EXPECT_FALSE(state.interaction.focus_textbox_editor);
    EXPECT_EQ(state.document.annotations.size(), 1u);
    EXPECT_TRUE(state.document.removed_annotation_ids.empty());
}

TEST(CanvasTextbox, BeginEditOnlyForTextBoxes) {
    CanvasState state;
    state.document.annotations = {make_arrow(1, 0, 0, 1, 1), make_textbox(2, 0, 0, 1, 1)};
    state.document.selected_item_ids = {9};
    // Id 1 is an arrow and id 3 does not exist. Both calls have to return without touching
    // anything, the item selection included.
    state.begin_textbox_edit(1);
    state.begin_textbox_edit(3);
    EXPECT_FALSE(state.interaction.editing_textbox_id);
    EXPECT_EQ(state.document.selected_item_ids, Ids{9});

    state.interaction.image_transform = canvas::ImageTransformState{canvas::ImageTransformState::Rotate{2, 0.0f, {}}};
    state.begin_textbox_edit(2);
    // An empty optional never equals a value, so this checks both that an edit is under way and
    // that it is the right one.
    EXPECT_EQ(state.interaction.editing_textbox_id, 2);
    EXPECT_TRUE(state.interaction.focus_textbox_editor);
    EXPECT_EQ(state.document.selected_annotation_ids, Ids{2});
    // Starting an edit makes the box the only selection: the selected image is let go and the
    // running image transform ends.
    EXPECT_TRUE(state.document.selected_item_ids.empty());
    EXPECT_FALSE(state.interaction.image_transform);

    // A finish with nothing being edited only drops the focus request.
    state.interaction.editing_textbox_id.reset();
    state.finish_textbox_edit();
    EXPECT_FALSE(state.interaction.focus_textbox_editor);
    EXPECT_EQ(state.document.selected_annotation_ids, Ids{2});
}

// The box disappears in the middle of its edit by other means. The finish only tidies the
// selection and records no removal, since it removed nothing itself.
TEST(CanvasTextbox, FinishingAnEditOfAVanishedBoxDropsItFromTheSelection) {
    CanvasState state;
    state.document.annotations = {make_textbox(2, 0, 0, 1, 1)};
    state.begin_textbox_edit(2);
    state.document.annotations.clear();
    state.finish_textbox_edit();
    EXPECT_TRUE(state.document.selected_annotation_ids.empty());
    EXPECT_TRUE(state.document.removed_annotation_ids.empty());
}

TEST(CanvasTextbox, SetWorldRectNormalisesAndAppliesTheMinimumSize) {
    CanvasState state;
    state.document.annotations = {make_textbox(4, 0, 0, 300, 100), make_line(6, 0, 0, 1, 1)};
    // An empty entry serves as a marker: the test only asks whether it is still there.
    state.render.textbox_layout_cache[4] = {};

    // Given from lower right to upper left, 100 × 20.
    EXPECT_TRUE(state.set_textbox_world_rect(4, Rect{{110, 60}, {10, 40}}));
    // This refers into the vector, so it must not be used after the push_back further down, which
    // may move the elements.
    const auto& box = state.document.annotations[0];
    // Sorting the corners gives (10, 40) to (110, 60). The size of 100 x 20 is then raised to 240
    // x 56 from the upper left corner, which gives 250 and 96.
    EXPECT_EQ((Rect{{box.start_x, box.start_y}, {box.end_x, box.end_y}}), (Rect{{10, 40}, {250, 96}}));
    EXPECT_FALSE(state.render.textbox_layout_cache.contains(4));
    EXPECT_EQ(state.document.dirty_annotation_ids, Ids{4});

    // The stored corners again: nothing changes and the cache entry stays.
    state.render.textbox_layout_cache[4] = {};
    // The comparison is with the corners as stored. A false result means that nothing had to be
    // redone or saved, so the entry stays and the id is not marked again.
    EXPECT_FALSE(state.set_textbox_world_rect(4, Rect{{10, 40}, {250, 96}}));
    EXPECT_TRUE(state.render.textbox_layout_cache.contains(4));
    EXPECT_EQ(state.document.dirty_annotation_ids, Ids{4});

    EXPECT_FALSE(state.set_textbox_world_rect(6, Rect{{0, 0}, {500, 500}})) << "not a text box";
    EXPECT_FALSE(state.set_textbox_world_rect(7, Rect{{0, 0}, {500, 500}})) << "no such annotation";

    state.document.annotations.push_back(make_textbox(0, 0, 0, 1, 1));
    // The result is still true for a box with id 0: it tells whether the rectangle changed and not
    // whether the box was marked for saving.
    EXPECT_TRUE(state.set_textbox_world_rect(0, Rect{{0, 0}, {500, 500}}));
    EXPECT_EQ(state.document.dirty_annotation_ids, Ids{4}) << "unsaved boxes are never marked";
}

TEST(CanvasTextbox, LayoutCacheIsReusedUntilAnyPartOfItsKeyChanges) {
    FakeTextLayouter layouter;
    CanvasState state;
    // All lookups use annotation id 1 and the same layouter, so the number of layout calls alone
    // tells a hit from a miss.
    auto lookup = [&](std::string_view text, CanvasAnnotationTextSize size, CanvasAnnotationColor color, float wrap,
                      float zoom) {
        return state.cached_textbox_layout(layouter, 1, text, size, color, wrap, zoom);
    };
    const auto first = lookup("hello", CanvasAnnotationTextSize::Medium, CanvasAnnotationColor::Default, 200, 1);
    EXPECT_EQ(layouter.layout_calls, 1);
    const auto again = lookup("hello", CanvasAnnotationTextSize::Medium, CanvasAnnotationColor::Default, 200, 1);
    EXPECT_EQ(layouter.layout_calls, 1);
    // The pointers are compared and not the contents: a hit hands out the same layout object
    // without copying it.
    EXPECT_EQ(again.layout, first.layout) << "the same shared layout";

    // Wrap widths below 24 are raised to 24, so 10 and 20 share a key.
    lookup("hello", CanvasAnnotationTextSize::Medium, CanvasAnnotationColor::Default, 10, 1);
    // The lookup with 10 is itself a miss, as the width went from 200 to 24. The count is
    // therefore taken after it and has to stand still for the lookup with 20.
    const int after_narrow = layouter.layout_calls;
    lookup("hello", CanvasAnnotationTextSize::Medium, CanvasAnnotationColor::Default, 20, 1);
    EXPECT_EQ(layouter.layout_calls, after_narrow);
    EXPECT_EQ(layouter.last_wrap_width, 24.0f);

    struct Change {
        const char* what;
        std::string_view text;
        CanvasAnnotationTextSize size;
        CanvasAnnotationColor color;
        float wrap;
        float zoom;
    };
    // The rows build on each other: from the second row on, each differs from the one before in a
    // single part, so a part missing from the key would show as a hit. The last two zooms are
    // equal as floats (0.0 == -0.0) and differ only in their bits, so the key has to compare bits.
    const Change changes[] = {
        {"text", "hello!", CanvasAnnotationTextSize::Medium, CanvasAnnotationColor::Default, 200, 1},
        {"size", "hello!", CanvasAnnotationTextSize::Large, CanvasAnnotationColor::Default, 200, 1},
        {"colour", "hello!", CanvasAnnotationTextSize::Large, CanvasAnnotationColor::Sky, 200, 1},
        {"wrap", "hello!", CanvasAnnotationTextSize::Large, CanvasAnnotationColor::Sky, 201, 1},
        {"zoom", "hello!", CanvasAnnotationTextSize::Large, CanvasAnnotationColor::Sky, 201, 2},
        {"zoom to +0", "hello!", CanvasAnnotationTextSize::Large, CanvasAnnotationColor::Sky, 201, 0.0f},
        {"zoom sign bit only", "hello!", CanvasAnnotationTextSize::Large, CanvasAnnotationColor::Sky, 201, -0.0f},
    };
    for (const auto& c : changes) {
        const int before = layouter.layout_calls;
        lookup(c.text, c.size, c.color, c.wrap, c.zoom);
        EXPECT_EQ(layouter.layout_calls, before + 1) << c.what;
    }
    // A NaN zoom still matches its own copy.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN is not equal to itself as a float. With an ordinary comparison the entry would never
    // match, and the text would be laid out again at each lookup.
    lookup("x", CanvasAnnotationTextSize::Small, CanvasAnnotationColor::Gold, 200, nan);
    const int before_nan = layouter.layout_calls;
    lookup("x", CanvasAnnotationTextSize::Small, CanvasAnnotationColor::Gold, 200, nan);
    EXPECT_EQ(layouter.layout_calls, before_nan);
}

TEST(CanvasTextbox, LayoutUsesFontSizeTimesZoomAndAnEmptyTextIsOneRow) {
    FakeTextLayouter layouter;
    CanvasState state;
    auto entry = state.cached_textbox_layout(layouter, 1, "", CanvasAnnotationTextSize::ExtraLarge,
                                             CanvasAnnotationColor::Default, 300, 0.5f);
    // ExtraLarge is 64 at zoom 1, so zoom 0.5 gives 32.
    EXPECT_EQ(layouter.last_font_size, 32.0f);
    ASSERT_EQ(entry.layout->rows.size(), 1u);
    // The empty text is laid out as a single blank so that there is one row.
    EXPECT_EQ(entry.layout->rows[0].end, 1u) << "laid out as one blank";

    state.cached_textbox_layout(layouter, 1, "a", CanvasAnnotationTextSize::Small, CanvasAnnotationColor::Default, 300,
                                0.0f);
    // 16 x 0.01 = 0.16 has no exact binary form, hence the comparison with a small tolerance.
    // Without the floor, zoom 0 would give a font size of 0.
    EXPECT_FLOAT_EQ(layouter.last_font_size, 0.16f) << "zoom floored at 0.01";

    // nextafter gives the very next float above 20 and above 40, so these two factors are not the
    // round numbers themselves. A comparison with 20.0f would fail.
    EXPECT_EQ(canvas::render::text_size_factor(CanvasAnnotationTextSize::Medium), std::nextafter(20.0f, 21.0f));
    EXPECT_EQ(canvas::render::text_size_factor(CanvasAnnotationTextSize::Large), std::nextafter(40.0f, 41.0f));
}

TEST(CanvasTextbox, CachedHeightIsTheLayoutPlusMarginsInWorldUnitsAtLeast56) {
    CanvasState state;
    // The layout is handed in ready made, 100 wide and 80 high with no rows, so no layouter is
    // needed: only the height matters here.
    auto layout = std::make_shared<const canvas::render::TextLayout>(canvas::render::TextLayout{{}, 100, 80});
    // Each call writes the entry of annotation 3 anew, so the map holds the result of the last
    // zoom at the end.
    auto cache = [&](float zoom) {
        return state.cache_textbox_layout(3, "t", CanvasAnnotationTextSize::Medium, CanvasAnnotationColor::Default,
                                          layout, 200, zoom);
    };
    // The margins add 16, so the height is (80 + 16) / 2 = 48, which lies below the minimum of 56.
    EXPECT_EQ(cache(2.0f).height, 56.0f);   // 48 raised
    EXPECT_EQ(cache(0.5f).height, 192.0f);  // (80 + 16) / 0.5
    // 96 / 0.01 = 9600. The floor also keeps zoom 0 from becoming a division by zero.
    EXPECT_EQ(cache(0.0f).height, 9600.0f);  // zoom floored at 0.01
    EXPECT_EQ(state.render.textbox_layout_cache.at(3).height, 9600.0f);
}

TEST(CanvasTextbox, StyleSettersOnTheEditedTextBox) {
    CanvasState state;
    state.document.annotations = {make_textbox(3, 0, 0, 1, 1, "t"), make_arrow(4, 0, 0, 1, 1)};
    EXPECT_FALSE(state.apply_color_to_editing_textbox(CanvasAnnotationColor::Coral)) << "nothing edited";
    EXPECT_FALSE(state.toggle_editing_textbox_background());

    state.begin_textbox_edit(3);
    // Beginning the edit already asked for the focus. Clearing the flag shows that the setter asks
    // for it again.
    state.interaction.focus_textbox_editor = false;
    state.render.textbox_layout_cache[3] = {};
    // Setting the value the box already has returns false and does nothing, so the cached layout
    // is kept.
    EXPECT_FALSE(state.apply_color_to_editing_textbox(CanvasAnnotationColor::Default)) << "unchanged";
    EXPECT_TRUE(state.render.textbox_layout_cache.contains(3));
    // The colour is part of the layout key, so a real change has to drop the cached layout.
    EXPECT_TRUE(state.apply_color_to_editing_textbox(CanvasAnnotationColor::Coral));
    EXPECT_EQ(state.document.annotations[0].color, CanvasAnnotationColor::Coral);
    EXPECT_FALSE(state.render.textbox_layout_cache.contains(3));
    EXPECT_TRUE(state.interaction.focus_textbox_editor);

    state.render.textbox_layout_cache[3] = {};
    EXPECT_FALSE(state.apply_text_size_to_editing_textbox(CanvasAnnotationTextSize::Medium));
    // The text size follows the same rule as the colour: Medium was the value already there, while
    // Small is a change and drops the layout again.
    EXPECT_TRUE(state.apply_text_size_to_editing_textbox(CanvasAnnotationTextSize::Small));
    EXPECT_EQ(state.document.annotations[0].text_size, CanvasAnnotationTextSize::Small);
    EXPECT_FALSE(state.render.textbox_layout_cache.contains(3));

    // The background does not change the layout: the cache entry stays. Twice restores the flag.
    state.render.textbox_layout_cache[3] = {};
    EXPECT_TRUE(state.toggle_editing_textbox_background());
    EXPECT_TRUE(state.toggle_editing_textbox_background());
    EXPECT_FALSE(state.document.annotations[0].background_enabled);
    EXPECT_TRUE(state.render.textbox_layout_cache.contains(3));
    // The colour, the text size and two toggles all marked the box, yet its id is listed once.
    EXPECT_EQ(state.document.dirty_annotation_ids, Ids{3}) << "marked once";

    // The edited id naming an arrow is not a text box edit.
    state.interaction.editing_textbox_id = 4;
    // The setters check the kind of the annotation and not only that the id exists, so the arrow
    // keeps its colour.
    EXPECT_FALSE(state.apply_color_to_editing_textbox(CanvasAnnotationColor::Mint));
}

TEST(CanvasTextbox, StyleSettersOnTheSelectedAnnotation) {
    CanvasState state;
    state.document.annotations = {make_textbox(3, 0, 0, 1, 1, "t"), make_arrow(4, 0, 0, 1, 1)};
    state.render.textbox_layout_cache[3] = {};

    state.document.selected_annotation_ids = {3, 4};
    // These setters act only when exactly one annotation is selected. With two, neither of them
    // changes.
    EXPECT_FALSE(state.apply_color_to_selected_annotation(CanvasAnnotationColor::Gold)) << "two selected";
    EXPECT_EQ(state.document.annotations[0].color, CanvasAnnotationColor::Default);

    state.document.selected_annotation_ids = {3};
    EXPECT_FALSE(state.apply_stroke_width_to_selected_annotation(CanvasAnnotationStrokeWidth::Large))
        << "text boxes have no stroke";
    EXPECT_TRUE(state.apply_color_to_selected_annotation(CanvasAnnotationColor::Gold));
    EXPECT_FALSE(state.render.textbox_layout_cache.contains(3));
    // Unlike the setters for the edited box, these leave the focus flag alone, since no text is
    // being edited.
    EXPECT_FALSE(state.interaction.focus_textbox_editor) << "no focus request from the selection toolbar";

    state.document.selected_annotation_ids = {4};
    // Medium is the width the arrow already has, so this call must not mark it.
    EXPECT_FALSE(state.apply_stroke_width_to_selected_annotation(CanvasAnnotationStrokeWidth::Medium)) << "unchanged";
    EXPECT_TRUE(state.apply_stroke_width_to_selected_annotation(CanvasAnnotationStrokeWidth::Large));
    EXPECT_EQ(state.document.annotations[1].stroke_width, CanvasAnnotationStrokeWidth::Large);
    // Id 3 was marked by the colour and id 4 by the width. The refused and unchanged calls in
    // between left no mark.
    EXPECT_EQ(state.document.dirty_annotation_ids, (Ids{3, 4}));

    // The selection may name an annotation that does not exist. The setter then returns false.
    state.document.selected_annotation_ids = {99};
    EXPECT_FALSE(state.apply_color_to_selected_annotation(CanvasAnnotationColor::Sky));
}

}  // namespace
