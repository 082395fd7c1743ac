// A text layouter with a fixed advance per character and a row height equal to the font size, so that tests
// can compute every layout by hand. Counts its layouts.
#pragma once

#include "canvas/render_text_layout.hpp"

namespace support {

class FakeTextLayouter : public canvas::render::TextLayouter {
public:
    explicit FakeTextLayouter(float advance = 10.0f) : advance_(advance) {}

    // Greedy word wrap: a row ends at a line feed, or before the first word that would pass the wrap width;
    // the blanks before that word stay on the earlier row. A single word wider than the row stands alone.
    canvas::render::TextLayout layout(std::string_view text, float font_size, float wrap_width) override;
    float row_height(float font_size) const override { return font_size; }

    int layout_calls = 0;
    float last_font_size = 0.0f;
    float last_wrap_width = 0.0f;

private:
    float advance_;
};

}  // namespace support
