// The text layouter of the GUI: lays text out with one of Dear ImGui's fonts. The shell passes the theme's
// proportional font at its largest baked size; the font is a baked bitmap, so text at a large zoom is a scaled
// bitmap (soft edges), a known limit of ImGui 1.86 fonts. Main (UI) thread only, like every ImGui call.
#pragma once

#include "canvas/render_text_layout.hpp"

struct ImFont;

namespace canvas::render {

class ImGuiTextLayouter : public TextLayouter {
public:
    // The font must outlive the layouter (it lives in the ImGui context's font atlas).
    explicit ImGuiTextLayouter(const ImFont* font) : font_(font) {}

    // Splits at line feeds, then wraps each paragraph at max(wrap width, 24) points. A row is never empty
    // of progress: a first character wider than the row still takes a row of its own.
    TextLayout layout(std::string_view text, float font_size, float wrap_width) override;
    float row_height(float font_size) const override { return font_size; }
    // What the text is measured with: the painter and the text box editor draw with the same font.
    const ImFont* font() const { return font_; }

private:
    const ImFont* font_;
};

}  // namespace canvas::render
