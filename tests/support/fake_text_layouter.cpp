// The fixed-advance layouter of the canvas tests.
#include "support/fake_text_layouter.hpp"

namespace support {

namespace {

// Breaks text into rows in one pass over its bytes, measuring with a fixed advance per code point:
// UTF-8 continuation bytes and line feeds add no width. One lambda measures a byte range, the
// other appends a row and keeps the widest width, and the total height follows from the row count.
// The call count and the last arguments are kept for the tests.
bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// With an advance of 10 and a wrap width of 50, "ab cd ef" gives row [0, 6) of width 50 and row
// [6, 8) of width 20: "ab cd" just fits, and the blank before "ef" belongs to the first row
// without widening it.
canvas::render::TextLayout FakeTextLayouter::layout(std::string_view text, float font_size, float wrap_width) {
    ++layout_calls;
    last_font_size = font_size;
    last_wrap_width = wrap_width;

    canvas::render::TextLayout out;
    auto chars = [&](std::size_t begin, std::size_t end) {
        float n = 0.0f;
        for (std::size_t i = begin; i < end; ++i) {
            if (!is_utf8_continuation(text[i]) && text[i] != '\n') n += 1.0f;
        }
        return n * advance_;
    };
    auto push_row = [&](std::size_t begin, std::size_t end, float width) {
        // The size is read before the row is added, so the first row gets 0 and the third twice
        // the font size.
        out.rows.push_back({begin, end, width, static_cast<float>(out.rows.size()) * font_size});
        if (width > out.width) out.width = width;
    };

    std::size_t row_begin = 0;
    std::size_t i = 0;
    while (true) {
        if (i == text.size()) {
            // Reached for empty text and after a final line feed too, so there is at least one
            // row, and "a\n" gives a second, empty one.
            push_row(row_begin, i, chars(row_begin, i));
            break;
        }
        if (text[i] == '\n') {
            push_row(row_begin, i + 1, chars(row_begin, i));
            row_begin = ++i;
            continue;
        }
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        // A word: [i, word_end).
        std::size_t word_end = i;
        while (word_end < text.size() && text[word_end] != ' ' && text[word_end] != '\n') ++word_end;
        if (i > row_begin && chars(row_begin, word_end) > wrap_width) {
            // The word starts a new row; the blanks before it end the earlier one.
            std::size_t content_end = i;
            while (content_end > row_begin && text[content_end - 1] == ' ') --content_end;
            push_row(row_begin, i, chars(row_begin, content_end));
            row_begin = i;
        }
        i = word_end;
    }
    out.height = static_cast<float>(out.rows.size()) * font_size;
    return out;
}

}  // namespace support
