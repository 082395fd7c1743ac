// Lines, arrows and text boxes on the canvas: their stroke widths and colours, the arrow head, the draft being
// drawn, a text box growing to its text, and the toolbars' rectangles, palette, button look and the one change
// a toolbar applies per frame. Pure except for the painting, which goes through `Painter`. Main (UI) thread only.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "canvas/geometry.hpp"
#include "canvas/render_painter.hpp"
#include "canvas/render_text_layout.hpp"
#include "data/annotation.hpp"
#include "util/premultiplied.hpp"

namespace canvas {
class CanvasState;
}

namespace canvas::render {

// --- Styles -----------------------------------------------------------------------------------------------------

// The swatches' order, left to right.
inline constexpr std::array<data::annotation::CanvasAnnotationColor, 5> kAnnotationPalette{
    data::annotation::CanvasAnnotationColor::Default, data::annotation::CanvasAnnotationColor::Coral,
    data::annotation::CanvasAnnotationColor::Gold, data::annotation::CanvasAnnotationColor::Mint,
    data::annotation::CanvasAnnotationColor::Sky};
inline constexpr std::array<data::annotation::CanvasAnnotationStrokeWidth, 3> kStrokeWidths{
    data::annotation::CanvasAnnotationStrokeWidth::Small, data::annotation::CanvasAnnotationStrokeWidth::Medium,
    data::annotation::CanvasAnnotationStrokeWidth::Large};
inline constexpr std::array<data::annotation::CanvasAnnotationTextSize, 4> kTextSizes{
    data::annotation::CanvasAnnotationTextSize::Small, data::annotation::CanvasAnnotationTextSize::Medium,
    data::annotation::CanvasAnnotationTextSize::Large, data::annotation::CanvasAnnotationTextSize::ExtraLarge};

// Screen points, the same at every zoom: 2, 4, 6.
float annotation_stroke_width(data::annotation::CanvasAnnotationStrokeWidth width);
// "S", "M", "L" and "S", "M", "L", "XL".
std::string_view stroke_width_label(data::annotation::CanvasAnnotationStrokeWidth width);
std::string_view text_size_label(data::annotation::CanvasAnnotationTextSize size);

// Selected, or the text box being edited: such annotations are drawn at full alpha and outlined.
bool annotation_is_emphasised(const CanvasState& state, const data::annotation::CanvasAnnotation& annotation);

// The stroke's colour bytes as the interface defines them: the palette RGB with only the alpha byte set, 0xFF
// when emphasised and 0xDC otherwise; the RGB is not multiplied by the alpha.
util::premultiplied::Rgba8 annotation_stroke_bytes(data::annotation::CanvasAnnotationColor color, bool emphasised);
// Interface colours are premultiplied and the painter takes straight alpha; the conversion saturates, so a channel
// above the alpha comes out slightly darker than the exact premultiplied blend.
Color straight_color(util::premultiplied::Rgba8 premultiplied);
// The palette colour, opaque: text box text and the swatches.
Color annotation_opaque_color(data::annotation::CanvasAnnotationColor color);

struct Stroke {
    float width = 1.0f;
    Color color;
};

// Width and painter colour of the annotation's stroke (lines, arrows, a text box's outline).
Stroke annotation_stroke(const CanvasState& state, const data::annotation::CanvasAnnotation& annotation);
// A text box's background fill, straight alpha: (10, 10, 10, 184) premultiplied when emphasised, else 112.
Color textbox_background_fill(bool emphasised);

inline constexpr float kTextboxCornerRadius = 8.0f;

// --- Painting ---------------------------------------------------------------------------------------------------

// The two far corners of an arrow head of length and base width stroke width × 2 + 8 at `end`; none when the
// segment is 1 point long or shorter.
struct ArrowHead {
    geometry::Point left;
    geometry::Point right;
};
std::optional<ArrowHead> arrow_head(geometry::Point start, geometry::Point end, float stroke_width);

// Screen points: the segment, then the head's two strokes from `end`.
void paint_arrow_segment(Painter& painter, const Stroke& stroke, geometry::Point start, geometry::Point end);
void paint_annotation(Painter& painter, PaintContext& context, const geometry::Rect& canvas_rect,
                      CanvasState& state, const data::annotation::CanvasAnnotation& annotation);
// The line, arrow or text box the input is drawing, at 1 point #F0F0F0.
void paint_annotation_draft(Painter& painter, const geometry::Rect& canvas_rect, const CanvasState& state);

// Laid-out rows of `text` at `origin` (the text area's corner), clipped to `clip` within the painter's clip. A
// row's line feed is not drawn. The text box editor draws its text through this as well.
void paint_text_rows(Painter& painter, std::string_view text, const TextLayout& layout, geometry::Point origin,
                     float font_size, Color color, const geometry::Rect& clip);

// --- Growing a text box -----------------------------------------------------------------------------------------

// Grows the text box at `index` of the document's annotations to `needed_height` world units when that exceeds
// its height (at least 56) by more than 0.5, keeping its top; the box is normalised and at least 240 wide
// afterwards. Never shrinks. Marks a library row dirty. Returns whether the box grew.
bool expand_textbox_to_height(CanvasState& state, std::size_t index, float needed_height);

// --- Toolbars ---------------------------------------------------------------------------------------------------

inline constexpr float kToolbarHeight = 28.0f;
inline constexpr float kToolbarMargin = 8.0f;   // from the box above which it sits and from the canvas's edges
inline constexpr float kToolbarSpacing = 4.0f;  // between buttons
inline constexpr float kToolbarButtonRounding = 8.0f;
inline constexpr float kToolbarLabelButtonWidth = 44.0f;  // text sizes and stroke widths
inline constexpr float kBackgroundButtonWidth = 36.0f;
inline constexpr float kSwatchSide = 28.0f;
// 4 × 44 + 5 × 28 + 36 + 9 × 4, and 3 × 44 + 5 × 28 + 7 × 4.
inline constexpr float kTextboxToolbarWidth = 388.0f;
inline constexpr float kStyleToolbarWidth = 300.0f;

// A `width` × 28 rectangle 8 points above `box`, left-aligned with it and pushed 8 points inside the canvas; on a
// canvas narrower than the toolbar it starts at the left edge + 8 and overhangs on the right.
geometry::Rect toolbar_rect_above(const geometry::Rect& box, const geometry::Rect& canvas_rect, float width);

// Shown while the edited text box exists (and is a text box).
std::optional<geometry::Rect> editing_textbox_toolbar_rect(const CanvasState& state,
                                                          const geometry::Rect& canvas_rect);
// Shown while exactly one annotation is selected and it is a line or an arrow.
std::optional<geometry::Rect> annotation_style_toolbar_rect(const CanvasState& state,
                                                           const geometry::Rect& canvas_rect);

// A toolbar button's fill and 1-point outline, straight alpha. The current value: #22211F with #F0F0F0;
// otherwise #161514 with (20, 20, 20, 20) premultiplied.
struct ToolbarButtonLook {
    Color fill;
    Color stroke;
};
ToolbarButtonLook toolbar_button_look(bool is_current);

// What the text box toolbar's buttons reported this frame.
struct TextboxToolbarClicks {
    std::optional<data::annotation::CanvasAnnotationTextSize> text_size;
    std::optional<data::annotation::CanvasAnnotationColor> color;
    bool background = false;
};
// At most one change per frame: a text size, else a colour, else the background toggle. Returns whether the
// edited box changed.
bool apply_textbox_toolbar_clicks(CanvasState& state, const TextboxToolbarClicks& clicks);

// What the style toolbar's buttons reported this frame.
struct StyleToolbarClicks {
    std::optional<data::annotation::CanvasAnnotationStrokeWidth> stroke_width;
    std::optional<data::annotation::CanvasAnnotationColor> color;
};
// The width first, then the colour, to the single selected line or arrow. Returns whether anything changed.
bool apply_style_toolbar_clicks(CanvasState& state, const StyleToolbarClicks& clicks);

}  // namespace canvas::render
