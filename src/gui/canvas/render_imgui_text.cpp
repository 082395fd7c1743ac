// Text layout on an ImGui font: paragraphs at line feeds, word wrap by ImFont::CalcWordWrapPositionA, widths by
// CalcTextSizeA. Every byte of the text lands in exactly one row, so the text box editor can place every caret.
#include "canvas/render_imgui_text.hpp"

#include <imgui.h>

#include <cfloat>

#include "canvas/geometry.hpp"
#include "canvas/render_textbox.hpp"

namespace canvas::render {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Length of the UTF-8 sequence that starts with this byte; 1 for a stray continuation byte.
std::size_t utf8_length(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

TextLayout ImGuiTextLayouter::layout(std::string_view text, float font_size, float wrap_width) {
    TextLayout out;
    const float scale = font_size / font_->FontSize;
    const float wrap = geometry::maximum(wrap_width, kMinWrapWidth);
    const char* const base = text.data();
    const char* const text_end = base + text.size();

    auto measure = [&](const char* begin, const char* end) {
        return begin == end ? 0.0f : font_->CalcTextSizeA(font_size, FLT_MAX, 0.0f, begin, end).x;
    };
    auto push_row = [&](const char* begin, const char* end, float width) {
        const auto index = out.rows.size();
        out.rows.push_back({static_cast<std::size_t>(begin - base), static_cast<std::size_t>(end - base), width,
                            static_cast<float>(index) * font_size});
        out.width = geometry::maximum(out.width, width);
    };

    const char* paragraph = base;
    while (true) {
        const char* paragraph_end = paragraph;
        while (paragraph_end < text_end && *paragraph_end != '\n') ++paragraph_end;
        // The line feed belongs to the last row of its paragraph.
        const char* const row_limit = paragraph_end < text_end ? paragraph_end + 1 : paragraph_end;

        const char* row = paragraph;
        do {
            const char* wrap_at = font_->CalcWordWrapPositionA(scale, row, paragraph_end, wrap);
            // No progress when the first character is wider than the row: it takes the row anyway.
            if (wrap_at <= row && row < paragraph_end) {
                wrap_at = row + utf8_length(static_cast<unsigned char>(*row));
                if (wrap_at > paragraph_end) wrap_at = paragraph_end;
            }
            // ImGui's own drawing skips the blanks after a wrap; here they stay at the end of this row, and
            // like ImGui they are not counted in its width.
            const char* row_end = wrap_at;
            while (row_end < paragraph_end && is_blank(*row_end)) ++row_end;
            const char* visible_end = wrap_at;
            while (visible_end > row && is_blank(visible_end[-1])) --visible_end;
            const bool last = row_end >= paragraph_end;
            push_row(row, last ? row_limit : row_end, measure(row, visible_end));
            row = row_end;
        } while (row < paragraph_end);

        if (paragraph_end >= text_end) break;
        paragraph = paragraph_end + 1;
        // A text ending in a line feed has one more, empty row for the caret after it.
        if (paragraph == text_end) {
            push_row(paragraph, paragraph, 0.0f);
            break;
        }
    }
    out.height = static_cast<float>(out.rows.size()) * font_size;
    return out;
}

}  // namespace canvas::render
