// Annotation looks and toolbars without a display: arrow heads, stroke bytes and their straight-alpha form, the
// recorded shapes of lines, arrows, text boxes and drafts, text boxes growing to their text, the toolbar
// rectangles with their visibility, and the one change a toolbar applies per frame.
#include "canvas/render_annotation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/canvas_fixtures.hpp"
#include "support/paint_fixture.hpp"

namespace {

using canvas::geometry::Point;
using canvas::geometry::Rect;
using canvas::render::Color;
using data::annotation::CanvasAnnotationColor;
using data::annotation::CanvasAnnotationKind;
using data::annotation::CanvasAnnotationStrokeWidth;
using data::annotation::CanvasAnnotationTextSize;
using util::premultiplied::Rgba8;
using Kind = support::Painted::Kind;

// The coordinates are compared one by one with a small tolerance, because the head corners come
// out of a normalised direction and need not hit the expected floats exactly. The checks don't end
// the test, so a wrong corner reports both of its coordinates along with the table row named by
// the text.
void expect_near(Point actual, Point expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
}

// The table pins a head of length h = 2 × width + 8, measured back from the end point, with
// corners h / 2 to either side of the shaft. A segment needs more than 1 point of length to get a
// head, which also keeps a zero-length segment, having no direction to normalise, out of the
// arithmetic.
TEST(AnnotationArrowHead, LengthAndBaseWidthFollowTheStrokeAndShortSegmentsHaveNone) {
    struct Case {
        Point start, end;
        float width;
        std::optional<std::pair<Point, Point>> corners;
        const char* what;
    };
    // The left corner comes first. With d the unit direction, it lies at base + (−d.y, d.x) × h /
    // 2: pointing down, d = (0, 1) and h = 12 put the base at (0, 38) and the left corner at (−6,
    // 38). Swapping the two corners would fail the rows that have a head.
    const std::vector<Case> cases{
        // h = 6 × 2 + 8 = 20: base at x = 80, corners 10 either side.
        {{0, 0}, {100, 0}, 6.0f, {{{80, 10}, {80, -10}}}, "large arrow pointing right"},
        {{0, 0}, {0, 50}, 2.0f, {{{-6, 38}, {6, 38}}}, "small arrow pointing down, h = 12"},
        // d = (0.6, 0.8), base (20.4, 27.2), half base 8 × (−0.8, 0.6).
        {{0, 0}, {30, 40}, 4.0f, {{{14, 32}, {26.8f, 22.4f}}}, "diagonal, h = 16"},
        {{0, 0}, {1, 0}, 6.0f, std::nullopt, "exactly 1 point long"},
        {{5, 5}, {5.5f, 5.5f}, 2.0f, std::nullopt, "shorter than 1 point"},
        {{5, 5}, {5, 5}, 2.0f, std::nullopt, "no length at all"},
    };
    for (const Case& c : cases) {
        const auto head = canvas::render::arrow_head(c.start, c.end, c.width);
        // Presence has to match before anything is read. Once this holds, a present head means the
        // row has corners too, so both optionals can be dereferenced below.
        ASSERT_EQ(head.has_value(), c.corners.has_value()) << c.what;
        if (!head) continue;
        expect_near(head->left, c.corners->first, c.what);
        expect_near(head->right, c.corners->second, c.what);
    }
    // The distance runs from (80, 10) to (80, −10), so the base is as wide as the head is long at
    // this width.
    const auto large = canvas::render::arrow_head({0, 0}, {100, 0}, 6.0f);
    EXPECT_FLOAT_EQ(canvas::geometry::distance(large->left, large->right), 20.0f) << "20 wide at its base";
}

// The shaft is recorded first and then the two sides of the head, as three open segments rather
// than a filled triangle. The 100-point shaft is well past the limit; the second half of the test
// sits right on it.
TEST(AnnotationArrowHead, ArrowSegmentDrawsTheHeadFromTheEndPointOnlyWhenLongerThanOnePoint) {
    support::RecordingPainter painter;
    const canvas::render::Stroke stroke{4.0f, Color{1, 2, 3, 4}};
    canvas::render::paint_arrow_segment(painter, stroke, {10, 10}, {110, 10});
    // Stops the test if a segment is missing, since shapes 0 to 2 are indexed below.
    ASSERT_EQ(painter.sequence(), "SSS");
    EXPECT_EQ(painter.shapes[0].points, (std::vector<Point>{{10, 10}, {110, 10}}));
    for (const auto& shape : painter.shapes) {
        EXPECT_EQ(shape.width, 4.0f);
        EXPECT_EQ(shape.color, stroke.color);
    }
    // Both sides start at the tip, so they meet the shaft's end there; the other ends are the
    // corners that arrow_head gives.
    EXPECT_EQ(painter.shapes[1].points.front(), (Point{110, 10}));
    EXPECT_EQ(painter.shapes[2].points.front(), (Point{110, 10}));

    // A fresh painter keeps the three shapes recorded above out of this sequence. From x = 10 to x
    // = 11 is exactly 1 point, the longest arrow that still has no head.
    support::RecordingPainter bare;
    canvas::render::paint_arrow_segment(bare, stroke, {10, 10}, {11, 10});
    EXPECT_EQ(bare.sequence(), "S") << "a 1-point arrow is a bare segment";
}

// The colour channels are not multiplied by the alpha: 240 stays 240 beside an alpha of 220,
// although a premultiplied channel would normally be no larger than its alpha. Emphasis moves the
// alpha from 220 to 255 and leaves red, green and blue as they are. What this means once painted
// is covered by the straight-alpha tests below.
TEST(AnnotationStroke, BytesAreThePaletteRgbWithOnlyTheAlphaSet) {
    struct Case {
        CanvasAnnotationColor color;
        bool emphasised;
        Rgba8 bytes;
    };
    const std::vector<Case> cases{
        {CanvasAnnotationColor::Default, false, {240, 240, 240, 220}},
        {CanvasAnnotationColor::Default, true, {240, 240, 240, 255}},
        {CanvasAnnotationColor::Coral, false, {0xE8, 0x89, 0x73, 220}},
        {CanvasAnnotationColor::Gold, true, {0xE0, 0xB4, 0x56, 255}},
        {CanvasAnnotationColor::Mint, false, {0x7A, 0xC6, 0xA5, 220}},
        {CanvasAnnotationColor::Sky, true, {0x7E, 0xB8, 0xE8, 255}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(canvas::render::annotation_stroke_bytes(c.color, c.emphasised), c.bytes)
            << data::annotation::as_str(c.color) << (c.emphasised ? " emphasised" : " plain");
    }
}

// Selection and editing are two separate pieces of state, and either one is enough to make a
// stroke opaque. The arrow is emphasised through the selection list and the text box through the
// editing id, while the line has neither and keeps alpha 220.
TEST(AnnotationStroke, SelectedAndEditedAnnotationsAreOpaqueAndWidthsIgnoreTheZoom) {
    support::PaintFixture f;
    f.state.add_annotation(support::make_line(1, 0, 0, 10, 10));
    f.state.add_annotation(support::make_arrow(2, 0, 0, 10, 10));
    f.state.add_annotation(support::make_textbox(3, 0, 0, 300, 100));
    f.state.document.annotations[0].stroke_width = CanvasAnnotationStrokeWidth::Small;
    f.state.document.annotations[2].stroke_width = CanvasAnnotationStrokeWidth::Large;
    // Assigning the list replaces whatever selection adding the annotations left behind, so the
    // line is certain to be unselected and the text box is emphasised by its editing id alone.
    f.state.document.selected_annotation_ids = {2};
    f.state.interaction.editing_textbox_id = 3;

    // The zooms span a factor of 160, yet the widths stay at 2, 4 and 6: stroke widths are in
    // screen points, not world units. The arrow's 4 is the width it has without one being set
    // here.
    for (const float zoom : {0.05f, 1.0f, 8.0f}) {
        f.state.zoom = zoom;
        const auto& a = f.state.document.annotations;
        const auto plain = canvas::render::annotation_stroke(f.state, a[0]);
        EXPECT_EQ(plain.width, 2.0f);
        EXPECT_EQ(plain.color, (Color{255, 255, 255, 220})) << "240 at alpha 220 saturates in straight alpha";
        const auto selected = canvas::render::annotation_stroke(f.state, a[1]);
        EXPECT_EQ(selected.width, 4.0f);
        EXPECT_EQ(selected.color, (Color{240, 240, 240, 255}));
        const auto edited = canvas::render::annotation_stroke(f.state, a[2]);
        EXPECT_EQ(edited.width, 6.0f);
        EXPECT_EQ(edited.color, (Color{240, 240, 240, 255}));
    }
}

// A straight channel is the premultiplied one × 255 / alpha, rounded and capped at 255. For alpha
// 220, 0x89 = 137 gives 158.8 and so 159, while 0xE8 = 232 would give 268.9 and is capped. Alpha 0
// has to give plain zeros without dividing.
TEST(AnnotationStroke, PremultipliedColoursBecomeStraightAlpha) {
    struct Case {
        Rgba8 premultiplied;
        Color straight;
    };
    const std::vector<Case> cases{
        {{240, 240, 240, 220}, {255, 255, 255, 220}},  // channels above the alpha saturate
        {{0xE8, 0x89, 0x73, 220}, {255, 159, 133, 220}},
        {{0x7A, 0xC6, 0xA5, 255}, {0x7A, 0xC6, 0xA5, 255}},  // opaque stays as it is
        {{20, 20, 20, 20}, {255, 255, 255, 20}},
        {{10, 10, 10, 184}, {14, 14, 14, 184}},
        {{10, 10, 10, 112}, {23, 23, 23, 112}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(canvas::render::straight_color(c.premultiplied), c.straight)
            << int(c.premultiplied.r) << "," << int(c.premultiplied.a);
    }
    // The two fills are the straight forms of the rows with 10 at alpha 184 and 112: 10 × 255 /
    // 184 rounds to 14 and 10 × 255 / 112 to 23. A selected box therefore differs mainly in being
    // less transparent.
    EXPECT_EQ(canvas::render::textbox_background_fill(true), (Color{14, 14, 14, 184}));
    EXPECT_EQ(canvas::render::textbox_background_fill(false), (Color{23, 23, 23, 112}));
}

// Positions scale with the zoom while widths and head sizes do not. In this fixture the world
// origin lands at screen (0, 0), so at zoom 2 the point (30, 40) is expected at (60, 80).
TEST(AnnotationPainting, LinesAndArrowsAreStrokedBetweenTheirScreenPoints) {
    support::PaintFixture f;
    f.state.zoom = 2.0f;
    auto arrow = support::make_arrow(2, 10, 20, 60, 20);
    arrow.color = CanvasAnnotationColor::Sky;
    arrow.stroke_width = CanvasAnnotationStrokeWidth::Large;
    f.state.add_annotation(support::make_line(1, 10, 20, 30, 40));
    f.state.add_annotation(arrow);
    // Selecting the arrow makes it opaque, and at alpha 255 the straight colour equals the palette
    // bytes, which is why its expected colour needs no conversion.
    f.state.document.selected_annotation_ids = {2};

    canvas::render::paint_annotation(f.painter, f.context, f.canvas_rect, f.state, f.state.document.annotations[0]);
    canvas::render::paint_annotation(f.painter, f.context, f.canvas_rect, f.state, f.state.document.annotations[1]);
    ASSERT_EQ(f.painter.sequence(), "SSSS");
    const auto& s = f.painter.shapes;
    EXPECT_EQ(s[0].points, (std::vector<Point>{{20, 40}, {60, 80}}));
    // Still 4 at zoom 2, where a width in world units would have become 8.
    EXPECT_EQ(s[0].width, 4.0f);
    EXPECT_EQ(s[1].points, (std::vector<Point>{{20, 40}, {120, 40}}));
    EXPECT_EQ(s[1].color, (Color{0x7E, 0xB8, 0xE8, 255}));
    // The arrow's width of 6 gives h = 20 in screen points. From the end point (120, 40) the base
    // falls at x = 100, with corners 10 above and below. Building the head in world units and
    // scaling it afterwards would put the base at x = 80.
    expect_near(s[2].points[1], {100, 50}, "head corner 20 back from the end point");
    expect_near(s[3].points[1], {100, 30}, "the other head corner");
}

// One row of the layer table. The sequence has a letter per recorded shape in paint order: F for
// the filled background, R for the outline and T for the text.
struct TextboxCase {
    std::string text;
    bool background;
    bool selected;
    bool editing;
    std::string sequence;
    const char* what;
};

// Order matters because later shapes cover earlier ones: the background has to come first or it
// would hide the text. Editing removes the text layer and leaves the other two, so the box keeps
// its look behind the editor. Text made of spaces and line feeds counts as blank.
TEST(AnnotationPainting, TextBoxLayersFollowBackgroundSelectionEditingAndBlankText) {
    const std::vector<TextboxCase> cases{
        {"note", false, false, false, "T", "plain: text only"},
        {"note", true, false, false, "FT", "background under the text"},
        {"note", true, true, false, "FRT", "selected: background, outline, text"},
        {"note", true, true, true, "FR", "the editor shows the text being edited"},
        {"   \n ", true, true, false, "FR", "blank text paints no text"},
        {"", false, false, false, "", "empty and plain: nothing"},
    };
    for (const TextboxCase& c : cases) {
        // A new fixture per row starts the recording empty, so the sequence holds shapes of this
        // row alone.
        support::PaintFixture f;
        auto box = support::make_textbox(7, 10, 20, 310, 120, c.text);
        box.background_enabled = c.background;
        f.state.add_annotation(box);
        // The selection is set in both directions, since an unselected row must not depend on what
        // adding the box did to it.
        f.state.document.selected_annotation_ids = c.selected ? std::vector<std::int64_t>{7} : std::vector<std::int64_t>{};
        if (c.editing) f.state.interaction.editing_textbox_id = 7;
        canvas::render::paint_annotation(f.painter, f.context, f.canvas_rect, f.state, f.state.document.annotations[0]);
        EXPECT_EQ(f.painter.sequence(), c.sequence) << c.what;
        // The loop checks whichever shapes are there; the sequence check above is what proves that
        // the right ones are. The fill colour follows the selection, so the row giving FT expects
        // alpha 112 and the one giving FRT alpha 184.
        for (const auto& shape : f.painter.shapes) {
            if (shape.kind == Kind::FillRect) {
                EXPECT_EQ(shape.rect, (Rect{{10, 20}, {310, 120}})) << c.what;
                EXPECT_EQ(shape.radius, 8.0f) << c.what;
                EXPECT_EQ(shape.color, canvas::render::textbox_background_fill(c.selected)) << c.what;
            }
            if (shape.kind == Kind::StrokeRect) {
                EXPECT_EQ(shape.rect, (Rect{{10, 20}, {310, 120}})) << "centred on the box: " << c.what;
                EXPECT_EQ(shape.radius, 8.0f) << c.what;
                EXPECT_EQ(shape.width, 4.0f) << c.what;
            }
        }
    }
}

// The 8-point inset is in screen points and is not scaled by the zoom: the box is halved first and
// then inset. With the inset taken in world units, the text area would start at (14, 24) instead
// of (18, 28).
TEST(AnnotationPainting, TextRowsStartAtTheTextAreaAndAreClippedToIt) {
    support::PaintFixture f;  // the fake layouter: 10 points per character
    f.state.zoom = 0.5f;
    auto box = support::make_textbox(7, 20, 40, 620, 400, "alpha beta\ngamma");
    box.color = CanvasAnnotationColor::Coral;
    box.text_size = CanvasAnnotationTextSize::Large;
    f.state.add_annotation(box);
    // Without a selection or a background the text is the one layer left, so shape 0 can be read
    // as the text.
    f.state.clear_selection();
    canvas::render::paint_annotation(f.painter, f.context, f.canvas_rect, f.state, f.state.document.annotations[0]);

    ASSERT_EQ(f.painter.sequence(), "T");
    const auto& text = f.painter.shapes[0];
    // Screen box (10, 20)-(310, 200); text area inset by 8.
    EXPECT_EQ(text.rect, (Rect{{18, 28}, {302, 192}}));
    EXPECT_FLOAT_EQ(text.width, 40.000004f * 0.5f) << "font size = factor × zoom";
    EXPECT_EQ(text.color, (Color{0xE8, 0x89, 0x73, 255})) << "text at full alpha";
    // For a text shape the recorded width holds the font size, here about 20. The fake layouter
    // makes rows as tall as the font, so the second row starts near y = 28 + 20 = 48.
    const float row = text.width;
    const std::vector<std::pair<Point, std::string>> rows{{{18, 28}, "alpha beta"}, {{18, 28 + row}, "gamma"}};
    EXPECT_EQ(text.text_rows, rows) << "the line feed is not drawn";
    // 302 − 18 = 284, the width after the inset. Wrapping at the box's full 300 would let rows run
    // into the clipped margin.
    EXPECT_EQ(f.layouter.last_wrap_width, 284.0f) << "wrapped at the text area's width";

    // The box is huge in world units so that it still covers 300 × 100 points at zoom 0.001 and
    // its text gets painted. The font size then uses 0.01 in place of the zoom, giving about 0.2
    // rather than 0.02.
    support::PaintFixture tiny;
    tiny.state.zoom = 0.001f;
    tiny.state.add_annotation(support::make_textbox(8, 0, 0, 300000, 100000, "x"));
    tiny.state.clear_selection();
    canvas::render::paint_annotation(tiny.painter, tiny.context, tiny.canvas_rect, tiny.state,
                                     tiny.state.document.annotations[0]);
    ASSERT_EQ(tiny.painter.count(Kind::Text), 1u);
    EXPECT_FLOAT_EQ(tiny.painter.shapes[0].width, 20.000002f * 0.01f) << "below zoom 0.01 the text keeps that size";
}

// A draft takes its look from fixed values, not from the annotation palette or widths: 1 point
// wide in the outline colour, whatever the kind. Its corners are world coordinates, so at zoom 2
// the line from x = 10 to 50 is drawn from 20 to 100.
TEST(AnnotationPainting, DraftsAreOnePointLightStrokes) {
    using canvas::render::kOutline;
    // With no draft kind set there is nothing in progress, and the call has to return without
    // recording a shape.
    support::PaintFixture none;
    canvas::render::paint_annotation_draft(none.painter, none.canvas_rect, none.state);
    EXPECT_TRUE(none.painter.shapes.empty());

    struct Case {
        CanvasAnnotationKind kind;
        Point start, end;
        std::string sequence;
    };
    // The text box is dragged from its lower right to its upper left, so its corners have to be
    // sorted before the minimum size is applied. Growing from the sorted top-left corner (40, 80)
    // gives (280, 136) as the other corner, which zoom 2 turns into (560, 272).
    for (const Case& c : std::vector<Case>{{CanvasAnnotationKind::Line, {10, 10}, {50, 10}, "S"},
                                           {CanvasAnnotationKind::Arrow, {10, 10}, {50, 10}, "SSS"},
                                           {CanvasAnnotationKind::Textbox, {100, 90}, {40, 80}, "R"}}) {
        support::PaintFixture f;
        f.state.zoom = 2.0f;
        f.state.interaction.draft_kind = c.kind;
        f.state.interaction.draft_start = c.start;
        f.state.interaction.draft_end = c.end;
        canvas::render::paint_annotation_draft(f.painter, f.canvas_rect, f.state);
        ASSERT_EQ(f.painter.sequence(), c.sequence);
        for (const auto& shape : f.painter.shapes) {
            EXPECT_EQ(shape.width, 1.0f);
            EXPECT_EQ(shape.color, kOutline);
        }
        if (c.kind == CanvasAnnotationKind::Line) {
            EXPECT_EQ(f.painter.shapes[0].points, (std::vector<Point>{{20, 20}, {100, 20}}));
        }
        if (c.kind == CanvasAnnotationKind::Textbox) {
            // World (40, 80)-(100, 90) grows to 240 × 56, then doubles on screen.
            EXPECT_EQ(f.painter.shapes[0].rect, (Rect{{80, 160}, {560, 272}}));
            EXPECT_EQ(f.painter.shapes[0].radius, 8.0f);
        }
    }
}

// The needed height is compared with the present one, and the box changes when the excess is above
// 0.5. That slack keeps tiny differences in measured text height from marking the box dirty again
// and again. Growth sets the bottom to top + needed: 10 + 300 = 310.
TEST(ExpandTextbox, GrowsOnlyPastHalfAUnitKeepingTheTopAndNeverShrinks) {
    struct Case {
        float needed;
        bool grows;
        float end_y;
        const char* what;
    };
    // Box from y = 10 to 110: height 100.
    const std::vector<Case> cases{
        {100.5f, false, 110, "exactly half a unit more"},
        {100.6f, true, 110.6f, "more than half a unit"},
        {60.0f, false, 110, "smaller: never shrinks"},
        {300.0f, true, 310, "much taller"},
        {std::numeric_limits<float>::quiet_NaN(), false, 110, "no height at all"},
    };
    // NaN compares false with every number. A check phrased as "needed is larger" refuses it,
    // whereas one phrased as "not at most half a unit larger" would let it through and write NaN
    // into end_y.
    for (const Case& c : cases) {
        canvas::CanvasState state;
        state.add_annotation(support::make_textbox(5, 0, 10, 300, 110));
        EXPECT_EQ(canvas::render::expand_textbox_to_height(state, 0, c.needed), c.grows) << c.what;
        const auto& box = state.document.annotations[0];
        EXPECT_FLOAT_EQ(box.start_y, 10.0f) << c.what;
        EXPECT_FLOAT_EQ(box.end_y, c.end_y) << c.what;
        // The dirty list doubles as proof that a refused growth leaves no trace. Adding the box
        // does not list it either, or the rows without growth would find id 5 here.
        EXPECT_EQ(state.document.dirty_annotation_ids, c.grows ? std::vector<std::int64_t>{5}
                                                               : std::vector<std::int64_t>{})
            << c.what;
    }
}

// Heights are compared after the box has been sorted and raised to its minimum size, not as
// stored. The stored corners (200, 50) and (100, 30) stand for a box from (100, 30) to (340, 86).
TEST(ExpandTextbox, NormalisesTheBoxAndMarksOnlyLibraryRowsDirtyOnce) {
    canvas::CanvasState state;
    state.add_annotation(support::make_textbox(5, 200, 50, 100, 30));  // reversed, 100 × 20 (drawn 240 × 56)
    state.add_annotation(support::make_textbox(-3, 0, 0, 300, 56));
    state.add_annotation(support::make_line(9, 0, 0, 10, 10));
    // Id 5 is listed beforehand, so a growth that appended without looking would leave it there
    // twice.
    state.document.dirty_annotation_ids = {5};

    // 56.4 is 0.4 above the minimum height of 56 and so within the slack. Measured against the
    // stored height of 20 it would have grown.
    EXPECT_FALSE(canvas::render::expand_textbox_to_height(state, 0, 56.4f)) << "measured at its minimum height";
    ASSERT_TRUE(canvas::render::expand_textbox_to_height(state, 0, 80.0f));
    const auto& box = state.document.annotations[0];
    // A growth writes the whole sorted box back: the end x becomes 100 + 240 = 340 from the
    // minimum width, and the end y 30 + 80 = 110. A box that does not grow keeps its stored
    // corners.
    EXPECT_EQ((std::array{box.start_x, box.start_y, box.end_x, box.end_y}), (std::array{100.f, 30.f, 340.f, 110.f}));

    // The box with the negative id does grow, from 56 to 90, and reports it; it is just left out
    // of the dirty list. The return value and the list therefore answer different questions.
    EXPECT_TRUE(canvas::render::expand_textbox_to_height(state, 1, 90.0f));
    EXPECT_FALSE(canvas::render::expand_textbox_to_height(state, 2, 90.0f)) << "a line never grows";
    EXPECT_FALSE(canvas::render::expand_textbox_to_height(state, 3, 90.0f)) << "no such index";
    EXPECT_EQ(state.document.dirty_annotation_ids, (std::vector<std::int64_t>{5})) << "not listed twice; −3 never";
}

// The toolbar is 28 high with a gap of 8, so over a box at y = 200 its top is 200 − 8 − 28 = 164.
// A margin of 8 is kept from the canvas's left, right and top edges: 800 − 300 − 8 = 492 is the
// furthest right a 300-wide toolbar may start.
TEST(AnnotationToolbars, RectangleSitsAboveTheBoxPushedInsideTheCanvas) {
    struct Case {
        Rect box;
        Rect canvas;
        float width;
        Rect expected;
        const char* what;
    };
    const std::vector<Case> cases{
        {{{100, 200}, {400, 300}}, {{0, 0}, {800, 600}}, 388, {{100, 164}, {488, 192}}, "8 points above, left-aligned"},
        {{{-50, 200}, {400, 300}}, {{0, 0}, {800, 600}}, 300, {{8, 164}, {308, 192}}, "pushed right of the left edge"},
        {{{700, 200}, {900, 300}}, {{0, 0}, {800, 600}}, 300, {{492, 164}, {792, 192}}, "pushed left of the right edge"},
        {{{150, 20}, {400, 300}}, {{0, 10}, {800, 600}}, 300, {{150, 18}, {450, 46}}, "kept below the top, over the box"},
        {{{150, 200}, {400, 300}}, {{20, 0}, {320, 600}}, 388, {{28, 164}, {416, 192}}, "narrow canvas: overhangs right"},
    };
    // In the narrow row the right limit is 320 − 388 − 8 = −76, left of the left limit 28. The
    // left margin has to win, and std::clamp must not be given such reversed limits, as its result
    // is then undefined.
    for (const Case& c : cases) {
        EXPECT_EQ(canvas::render::toolbar_rect_above(c.box, c.canvas, c.width), c.expected) << c.what;
    }
}

// The style toolbar needs a selection of exactly one annotation that is a line or an arrow. The
// text box toolbar needs an editing id that names an existing text box; selecting the box is not
// enough. No row shows both toolbars.
TEST(AnnotationToolbars, WhichToolbarShowsForWhichSelection) {
    const Rect canvas_rect{{0, 0}, {800, 600}};
    struct Case {
        std::vector<std::int64_t> selected;
        std::optional<std::int64_t> editing;
        bool textbox_toolbar;
        bool style_toolbar;
        const char* what;
    };
    // 1 line, 2 arrow, 3 text box; 99 names nothing.
    const std::vector<Case> cases{
        {{1}, std::nullopt, false, true, "a line alone"},
        {{2}, std::nullopt, false, true, "an arrow alone"},
        {{3}, std::nullopt, false, false, "a text box alone"},
        {{1, 3}, std::nullopt, false, false, "a line and a text box"},
        {{1, 2}, std::nullopt, false, false, "two lines"},
        {{99}, std::nullopt, false, false, "a missing id"},
        {{3}, 3, true, false, "the text box being edited"},
        {{}, 99, false, false, "editing a missing box"},
        {{}, 1, false, false, "editing id naming a line"},
    };
    for (const Case& c : cases) {
        canvas::CanvasState state;
        // The canvas centre is (400, 300), so this pan puts the world origin at its top-left
        // corner and lets world coordinates be read as screen coordinates at zoom 1.
        state.pan = {-400, -300};
        state.add_annotation(support::make_line(1, 100, 300, 300, 400));
        state.add_annotation(support::make_arrow(2, 100, 300, 300, 400));
        state.add_annotation(support::make_textbox(3, 100, 300, 400, 400));
        state.document.selected_annotation_ids = c.selected;
        state.interaction.editing_textbox_id = c.editing;
        const auto textbox = canvas::render::editing_textbox_toolbar_rect(state, canvas_rect);
        const auto style = canvas::render::annotation_style_toolbar_rect(state, canvas_rect);
        EXPECT_EQ(textbox.has_value(), c.textbox_toolbar) << c.what;
        EXPECT_EQ(style.has_value(), c.style_toolbar) << c.what;
        if (textbox) {
            // The box starts at (100, 300): the toolbar is 388 wide and its top is 300 − 36 = 264.
            EXPECT_EQ(*textbox, (Rect{{100, 264}, {488, 292}})) << c.what;
        }
        // A line's screen box reaches 10 points past its end points.
        if (style) {
            // The 10-point margin moves the line's box to (90, 290), so the top is 290 − 36 = 254.
            // The style toolbar is 300 wide, against 388 for the text box one.
            EXPECT_EQ(*style, (Rect{{90, 254}, {390, 282}})) << c.what;
        }
    }
}

// The other button's stroke is the straight form of the premultiplied grey 20 at alpha 20, which
// saturates to white at alpha 20. Taking the grey channels unconverted would give a much darker
// edge.
TEST(AnnotationToolbars, ButtonLookForCurrentAndOtherValues) {
    const auto current = canvas::render::toolbar_button_look(true);
    EXPECT_EQ(current.fill, (Color{0x22, 0x21, 0x1F, 255}));
    EXPECT_EQ(current.stroke, (Color{0xF0, 0xF0, 0xF0, 255}));
    const auto other = canvas::render::toolbar_button_look(false);
    EXPECT_EQ(other.fill, (Color{0x16, 0x15, 0x14, 255}));
    EXPECT_EQ(other.stroke, (Color{255, 255, 255, 20}));
}

// Clicks are tried in the order size, colour, background, and the first one present uses up the
// frame even when it names the current value. A click on the current size together with a colour
// thus changes nothing and returns false, rather than falling through to the colour.
TEST(AnnotationToolbars, TextboxToolbarAppliesOneChangePerFrameInItsOrder) {
    using Clicks = canvas::render::TextboxToolbarClicks;
    struct Case {
        Clicks clicks;
        bool changed;
        CanvasAnnotationTextSize size;
        CanvasAnnotationColor color;
        bool background;
        const char* what;
    };
    const auto M = CanvasAnnotationTextSize::Medium;
    const auto XL = CanvasAnnotationTextSize::ExtraLarge;
    const auto Default = CanvasAnnotationColor::Default;
    const auto Gold = CanvasAnnotationColor::Gold;
    const std::vector<Case> cases{
        {{XL, Gold, true}, true, XL, Default, false, "size wins over colour and background"},
        {{std::nullopt, Gold, true}, true, M, Gold, false, "colour wins over background"},
        {{std::nullopt, std::nullopt, true}, true, M, Default, true, "background alone"},
        {{M, Gold, true}, false, M, Default, false, "the current size still takes the frame's one change"},
        {{}, false, M, Default, false, "no click"},
    };
    for (const Case& c : cases) {
        canvas::CanvasState state;
        state.add_annotation(support::make_textbox(4, 0, 0, 300, 100));
        // The apply call takes no annotation id; it finds its target through the editing state set
        // here.
        state.begin_textbox_edit(4);
        // The flag is lowered after the edit has begun, so a raised flag at the end can have come
        // from the toolbar call alone.
        state.interaction.focus_textbox_editor = false;
        EXPECT_EQ(canvas::render::apply_textbox_toolbar_clicks(state, c.clicks), c.changed) << c.what;
        const auto& box = state.document.annotations[0];
        EXPECT_EQ(box.text_size, c.size) << c.what;
        EXPECT_EQ(box.color, c.color) << c.what;
        EXPECT_EQ(box.background_enabled, c.background) << c.what;
        EXPECT_EQ(state.interaction.focus_textbox_editor, c.changed) << "the editor takes the keyboard back: " << c.what;
    }
}

// Unlike the text box toolbar, a single call here applies both a width and a colour. The target is
// found through the selection, and two changes still list the arrow once in the dirty list.
TEST(AnnotationToolbars, StyleToolbarAppliesWidthThenColourToTheSelectedArrow) {
    canvas::CanvasState state;
    state.add_annotation(support::make_arrow(6, 0, 0, 100, 0));
    state.document.selected_annotation_ids = {6};
    EXPECT_TRUE(canvas::render::apply_style_toolbar_clicks(
        state, {CanvasAnnotationStrokeWidth::Large, CanvasAnnotationColor::Mint}));
    EXPECT_EQ(state.document.annotations[0].stroke_width, CanvasAnnotationStrokeWidth::Large);
    EXPECT_EQ(state.document.annotations[0].color, CanvasAnnotationColor::Mint);
    EXPECT_EQ(state.document.dirty_annotation_ids, (std::vector<std::int64_t>{6}));
    // A missing value means no click on that row of buttons, so the width set before stays Large.
    // The next call relies on that: Large is then the current width and counts as no change.
    EXPECT_TRUE(canvas::render::apply_style_toolbar_clicks(state, {std::nullopt, CanvasAnnotationColor::Sky}));
    EXPECT_FALSE(canvas::render::apply_style_toolbar_clicks(state, {CanvasAnnotationStrokeWidth::Large, std::nullopt}))
        << "the current width changes nothing";
}

}  // namespace
