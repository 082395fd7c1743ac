// Laid-out text as plain data, and the interface that lays text out with the GUI toolkit's fonts.
// The core never sees a font: the GUI library implements `TextLayouter`, tests use a fixed-advance fake.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace canvas::render {

// One row of laid-out text: the bytes [begin, end) of the UTF-8 text, its width and its top edge,
// both in screen points from the layout's origin.
struct TextLayoutRow {
    std::size_t begin = 0;
    std::size_t end = 0;
    float width = 0.0f;
    float top = 0.0f;

    bool operator==(const TextLayoutRow&) const = default;
};

// Every byte of the text belongs to exactly one row, in order: the blanks at a wrap point stay at the end of
// the earlier row, and a line feed ends its row. So every caret position maps to a row. An empty text is
// one empty row.
struct TextLayout {
    std::vector<TextLayoutRow> rows;
    float width = 0.0f;   // the widest row
    float height = 0.0f;  // rows × row height

    bool operator==(const TextLayout&) const = default;
};

class TextLayouter {
public:
    virtual ~TextLayouter() = default;

    // The text in the proportional font at `font_size` points, wrapped at `wrap_width` points.
    virtual TextLayout layout(std::string_view text, float font_size, float wrap_width) = 0;
    // Height of one row at `font_size` points.
    virtual float row_height(float font_size) const = 0;
};

}  // namespace canvas::render
