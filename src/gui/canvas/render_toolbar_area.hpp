// The areas that float over the canvas (the two toolbars and the text box editor) and the toolbar buttons' look,
// on ImGui. ImGui 1.86 has no foreground order for interactive windows, so each area is a window brought to the
// front every frame. Part of the GUI library; main (UI) thread only.
#pragma once

#include <imgui.h>

#include "canvas/geometry.hpp"
#include "canvas/render_painter.hpp"
#include "data/annotation.hpp"

namespace canvas::render {

class TextLayouter;

inline ImU32 imgui_color(Color c) { return IM_COL32(c.r, c.g, c.b, c.a); }
inline ImVec2 imgui_point(geometry::Point p) { return {p.x, p.y}; }

// A window exactly over `rect`: no background, border, rounding or padding, 4 points between items, content at
// least the rectangle's size, in front of every other window. Ends the window when it goes out of scope.
class FrontArea {
public:
    FrontArea(const char* name, const geometry::Rect& rect);
    ~FrontArea();
    FrontArea(const FrontArea&) = delete;
    FrontArea& operator=(const FrontArea&) = delete;
};

// A toolbar button with a text label: fill and 1-point outline by whether it shows the current value. True when
// clicked.
bool toolbar_label_button(const char* label, float width, bool is_current, ImU32 label_color);

// A 28 × 28 button filled with the palette colour, outlined by whether it is the current colour. True when clicked.
bool paint_color_swatch_button(data::annotation::CanvasAnnotationColor color, bool is_current);

// The pointer lies on `rect` (edges included) while a pointer button is pressed, held or released this frame.
bool pointer_busy_over(const geometry::Rect& rect);

// The font the text layouter measures with, so that drawn text and caret positions match its rows; ImGui's
// current font for a layouter that is not ImGui's.
const ImFont* layouter_font(const TextLayouter& layouter);

}  // namespace canvas::render
