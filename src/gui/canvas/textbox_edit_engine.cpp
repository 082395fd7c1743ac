// Our own instance of stb's text-edit engine, compiled here with char32_t characters inside a namespace of ours.
// ImGui compiles its own copy inside ImStb with 16-bit ImWchar; this file must never include imgui_internal.h, or
// the header's include guard would hand us ImGui's state type. Rows come from the text box layout, so caret moves
// across wrapped rows, clicks, Home and End use our row logic: ImGui's copy of the engine cannot move down across
// a row that ends in a wrap rather than a line feed.
#include "canvas/textbox_edit_engine.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <optional>

#include "util/text.hpp"

namespace canvas::render {
namespace textbox_stb {

#define STB_TEXTEDIT_CHARTYPE char32_t
#define STB_TEXTEDIT_POSITIONTYPE int
#include <imstb_textedit.h>

}  // namespace textbox_stb

using geometry::Point;
using geometry::Rect;

namespace {

// A row of the layout in code points: [begin, end), the last row's end being the text's length.
struct CodePointRow {
    std::size_t begin = 0;
    std::size_t end = 0;
    float top = 0.0f;
};

}  // namespace

struct TextboxEditEngine::Impl {
    textbox_stb::STB_TexteditState stb{};
    std::u32string text;
    std::string utf8;
    std::vector<std::size_t> byte_offsets;  // per code point, then the text's byte length
    TextboxEditMetrics metrics;
    std::shared_ptr<const TextLayout> layout;  // none until needed after a change
    std::vector<CodePointRow> rows;
    std::vector<float> advances;  // per code point
    std::optional<float> preferred_x;  // kept across consecutive vertical moves
    bool changed = false;

    // --- the engine's string callbacks ---
    int length() const { return static_cast<int>(text.size()); }
    char32_t char_at(int i) const { return text[static_cast<std::size_t>(i)]; }
    float char_width(int row_start, int i) {
        refresh_layout();
        return advances[static_cast<std::size_t>(row_start + i)];
    }
    void layout_row(textbox_stb::StbTexteditRow* row, int start) {
        refresh_layout();
        const std::size_t index = row_index_of(static_cast<std::size_t>(start));
        const CodePointRow& r = rows[index];
        row->x0 = 0.0f;
        row->x1 = x_in_row(r, r.end);
        row->baseline_y_delta = metrics.row_height;
        row->ymin = 0.0f;
        row->ymax = metrics.row_height;
        row->num_chars = static_cast<int>(r.end - static_cast<std::size_t>(start));
    }
    void delete_chars(int at, int count) {
        text.erase(static_cast<std::size_t>(at), static_cast<std::size_t>(count));
        changed = true;
    }
    bool insert_chars(int at, const char32_t* chars, int count) {
        text.insert(static_cast<std::size_t>(at), chars, static_cast<std::size_t>(count));
        changed = true;
        return true;
    }

    // --- mirror and layout ---
    void mirror() {
        utf8.clear();
        byte_offsets.clear();
        for (char32_t c : text) {
            byte_offsets.push_back(utf8.size());
            util::append_utf8(utf8, c);
        }
        byte_offsets.push_back(utf8.size());
        layout.reset();
    }

    std::size_t code_point_at_byte(std::size_t byte) const {
        const auto it = std::lower_bound(byte_offsets.begin(), byte_offsets.end(), byte);
        return static_cast<std::size_t>(it - byte_offsets.begin());
    }

    void refresh_layout() {
        if (layout) return;
        layout = metrics.layout ? metrics.layout(utf8) : nullptr;
        rows.clear();
        const std::size_t n = text.size();
        if (layout) {
            // An empty text is laid out as one blank: its row is clamped to the empty text.
            for (const TextLayoutRow& row : layout->rows) {
                const std::size_t begin = code_point_at_byte(std::min(row.begin, utf8.size()));
                const std::size_t end = code_point_at_byte(std::min(row.end, utf8.size()));
                rows.push_back({begin, end, row.top});
            }
        }
        if (rows.empty()) rows.push_back({0, n, 0.0f});
        rows.back().end = n;
        advances.assign(n, 0.0f);
        for (std::size_t i = 0; i < n; ++i) {
            if (text[i] == U'\n' || !metrics.advance) continue;
            advances[i] = metrics.advance(std::string_view(utf8).substr(byte_offsets[i], byte_offsets[i + 1] -
                                                                                               byte_offsets[i]));
        }
    }

    // The row that shows a caret at `index`: its begin ≤ index < end, the text's end on the last row.
    std::size_t row_index_of(std::size_t index) const {
        for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
            if (index < rows[r].end) return r;
        }
        return rows.size() - 1;
    }

    // The furthest caret position on a row: before its wrap blank or line feed, except on the last row.
    std::size_t row_limit(std::size_t r) const {
        const CodePointRow& row = rows[r];
        if (r + 1 == rows.size() || row.end == row.begin) return row.end;
        return row.end - 1;
    }

    float x_in_row(const CodePointRow& row, std::size_t index) const {
        float x = 0.0f;
        for (std::size_t i = row.begin; i < index && i < row.end; ++i) x += advances[i];
        return x;
    }

    // The caret position nearest to `x` on row `r`.
    std::size_t position_in_row(std::size_t r, float x) const {
        const CodePointRow& row = rows[r];
        const std::size_t limit = row_limit(r);
        float left = 0.0f;
        for (std::size_t i = row.begin; i < limit; ++i) {
            if (x < left + advances[i] * 0.5f) return i;
            left += advances[i];
        }
        return limit;
    }

    std::size_t row_at_y(float y) const {
        std::size_t r = 0;
        while (r + 1 < rows.size() && y >= rows[r + 1].top) ++r;
        return r;
    }

    std::size_t locate(Point local) {
        refresh_layout();
        return position_in_row(row_at_y(local.y), local.x);
    }

    // --- caret moves of our own ---
    void move_caret(std::size_t target, bool shift) {
        if (shift) {
            if (stb.select_start == stb.select_end) stb.select_start = stb.cursor;
            stb.select_end = static_cast<int>(target);
        } else {
            stb.select_start = stb.select_end = static_cast<int>(target);
        }
        stb.cursor = static_cast<int>(target);
    }

    void vertical(int direction, bool shift) {
        refresh_layout();
        const auto caret = static_cast<std::size_t>(stb.cursor);
        const std::size_t r = row_index_of(caret);
        const float x = preferred_x.value_or(x_in_row(rows[r], caret));
        const bool at_edge = direction < 0 ? r == 0 : r + 1 == rows.size();
        const std::size_t target = at_edge ? caret : position_in_row(direction < 0 ? r - 1 : r + 1, x);
        move_caret(target, shift);
        preferred_x = x;
    }

    void row_edge(bool end, bool shift) {
        refresh_layout();
        const std::size_t r = row_index_of(static_cast<std::size_t>(stb.cursor));
        move_caret(end ? row_limit(r) : rows[r].begin, shift);
    }
};

namespace textbox_stb {

#define STB_TEXTEDIT_STRING ::canvas::render::TextboxEditEngine::Impl
#define STB_TEXTEDIT_STRINGLEN(obj) ((obj)->length())
#define STB_TEXTEDIT_LAYOUTROW(r, obj, n) ((obj)->layout_row((r), (n)))
#define STB_TEXTEDIT_GETWIDTH(obj, n, i) ((obj)->char_width((n), (i)))
// Typed text is inserted by paste, never as a key: no key maps to a character.
#define STB_TEXTEDIT_KEYTOTEXT(k) (-1)
#define STB_TEXTEDIT_GETCHAR(obj, i) ((obj)->char_at(i))
#define STB_TEXTEDIT_NEWLINE U'\n'
#define STB_TEXTEDIT_DELETECHARS(obj, i, n) ((obj)->delete_chars((i), (n)))
#define STB_TEXTEDIT_INSERTCHARS(obj, i, c, n) ((obj)->insert_chars((i), (c), (n)))
// Key codes above every code point.
#define STB_TEXTEDIT_K_SHIFT 0x20000000
#define STB_TEXTEDIT_K_LEFT 0x1000001
#define STB_TEXTEDIT_K_RIGHT 0x1000002
#define STB_TEXTEDIT_K_UP 0x1000003
#define STB_TEXTEDIT_K_DOWN 0x1000004
#define STB_TEXTEDIT_K_PGUP 0x1000005
#define STB_TEXTEDIT_K_PGDOWN 0x1000006
#define STB_TEXTEDIT_K_LINESTART 0x1000007
#define STB_TEXTEDIT_K_LINEEND 0x1000008
#define STB_TEXTEDIT_K_TEXTSTART 0x1000009
#define STB_TEXTEDIT_K_TEXTEND 0x100000A
#define STB_TEXTEDIT_K_DELETE 0x100000B
#define STB_TEXTEDIT_K_BACKSPACE 0x100000C
#define STB_TEXTEDIT_K_UNDO 0x100000D
#define STB_TEXTEDIT_K_REDO 0x100000E
#define STB_TEXTEDIT_memmove std::memmove
#ifndef IM_ASSERT
#define IM_ASSERT(expression) assert(expression)
#endif
#define STB_TEXTEDIT_IMPLEMENTATION
// The engine's click and drag are compiled but unused: clicks go through our own row logic.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <imstb_textedit.h>
#pragma GCC diagnostic pop

}  // namespace textbox_stb

namespace {

int stb_key(EditKey key) {
    switch (key) {
        case EditKey::Left: return STB_TEXTEDIT_K_LEFT;
        case EditKey::Right: return STB_TEXTEDIT_K_RIGHT;
        case EditKey::TextStart: return STB_TEXTEDIT_K_TEXTSTART;
        case EditKey::TextEnd: return STB_TEXTEDIT_K_TEXTEND;
        case EditKey::Backspace: return STB_TEXTEDIT_K_BACKSPACE;
        case EditKey::Delete: return STB_TEXTEDIT_K_DELETE;
        case EditKey::Undo: return STB_TEXTEDIT_K_UNDO;
        case EditKey::Redo: return STB_TEXTEDIT_K_REDO;
        case EditKey::Up:
        case EditKey::Down:
        case EditKey::LineStart:
        case EditKey::LineEnd: break;
    }
    return 0;
}

std::u32string decode(std::string_view utf8) {
    const std::string valid = util::utf8_lossy(utf8);
    std::u32string out;
    out.reserve(valid.size());
    for (std::size_t at = 0; at < valid.size();) {
        char32_t c = 0;
        const std::size_t length = util::decode_utf8_at(valid, at, c);
        if (length == 0) break;  // cannot happen on lossy output
        // A carriage return would be an invisible character of its own; line breaks are line feeds.
        if (c != U'\r') out.push_back(c);
        at += length;
    }
    return out;
}

}  // namespace

TextboxEditEngine::TextboxEditEngine() : impl_(std::make_unique<Impl>()) { reset(""); }

TextboxEditEngine::~TextboxEditEngine() = default;

void TextboxEditEngine::reset(std::string_view text) {
    Impl& e = *impl_;
    textbox_stb::stb_textedit_initialize_state(&e.stb, 0);
    e.text = decode(text);
    e.mirror();
    e.stb.cursor = e.stb.select_start = e.stb.select_end = static_cast<int>(e.text.size());
    e.preferred_x.reset();
}

void TextboxEditEngine::set_metrics(TextboxEditMetrics metrics) {
    impl_->metrics = std::move(metrics);
    impl_->layout.reset();
}

const std::string& TextboxEditEngine::text() const { return impl_->utf8; }

const std::shared_ptr<const TextLayout>& TextboxEditEngine::layout() {
    impl_->refresh_layout();
    return impl_->layout;
}

bool TextboxEditEngine::insert(std::string_view utf8) {
    Impl& e = *impl_;
    const std::u32string chars = decode(utf8);
    e.preferred_x.reset();
    if (chars.empty()) return false;
    e.changed = false;
    textbox_stb::stb_textedit_paste(&e, &e.stb, chars.data(), static_cast<int>(chars.size()));
    if (e.changed) e.mirror();
    return e.changed;
}

bool TextboxEditEngine::key(EditKey key, bool shift) {
    Impl& e = *impl_;
    switch (key) {
        case EditKey::Up: e.vertical(-1, shift); return false;
        case EditKey::Down: e.vertical(1, shift); return false;
        case EditKey::LineStart: e.preferred_x.reset(); e.row_edge(false, shift); return false;
        case EditKey::LineEnd: e.preferred_x.reset(); e.row_edge(true, shift); return false;
        default: break;
    }
    e.preferred_x.reset();
    e.changed = false;
    textbox_stb::stb_textedit_key(&e, &e.stb, stb_key(key) | (shift ? STB_TEXTEDIT_K_SHIFT : 0));
    if (e.changed) e.mirror();
    return e.changed;
}

bool TextboxEditEngine::erase_selection() {
    Impl& e = *impl_;
    e.preferred_x.reset();
    e.changed = false;
    textbox_stb::stb_textedit_cut(&e, &e.stb);
    if (e.changed) e.mirror();
    return e.changed;
}

void TextboxEditEngine::select_all() {
    Impl& e = *impl_;
    e.preferred_x.reset();
    e.stb.select_start = 0;
    e.stb.cursor = e.stb.select_end = static_cast<int>(e.text.size());
}

bool TextboxEditEngine::has_selection() const { return impl_->stb.select_start != impl_->stb.select_end; }

std::size_t TextboxEditEngine::caret() const { return static_cast<std::size_t>(impl_->stb.cursor); }

std::size_t TextboxEditEngine::selection_start() const {
    return static_cast<std::size_t>(std::min(impl_->stb.select_start, impl_->stb.select_end));
}

std::size_t TextboxEditEngine::selection_end() const {
    return static_cast<std::size_t>(std::max(impl_->stb.select_start, impl_->stb.select_end));
}

std::string TextboxEditEngine::selected_text() const {
    const Impl& e = *impl_;
    const std::size_t begin = std::min(selection_start(), e.text.size());
    const std::size_t end = std::min(selection_end(), e.text.size());
    return e.utf8.substr(e.byte_offsets[begin], e.byte_offsets[end] - e.byte_offsets[begin]);
}

void TextboxEditEngine::click(Point local, bool extend) {
    Impl& e = *impl_;
    e.preferred_x.reset();
    e.move_caret(e.locate(local), extend);
}

void TextboxEditEngine::drag(Point local) {
    Impl& e = *impl_;
    e.preferred_x.reset();
    e.move_caret(e.locate(local), true);
}

Rect TextboxEditEngine::caret_rect() {
    Impl& e = *impl_;
    e.refresh_layout();
    const auto caret = std::min(static_cast<std::size_t>(e.stb.cursor), e.text.size());
    const CodePointRow& row = e.rows[e.row_index_of(caret)];
    const Point top{e.x_in_row(row, caret), row.top};
    return {top, top + Point{0.0f, e.metrics.row_height}};
}

std::vector<Rect> TextboxEditEngine::selection_rects() {
    Impl& e = *impl_;
    e.refresh_layout();
    std::vector<Rect> rects;
    const std::size_t begin = selection_start();
    const std::size_t end = std::min(selection_end(), e.text.size());
    if (begin >= end) return rects;
    for (const CodePointRow& row : e.rows) {
        const std::size_t a = std::max(begin, row.begin);
        const std::size_t b = std::min(end, row.end);
        if (a >= b) continue;
        float right = e.x_in_row(row, b);
        // A selected line feed has no width of its own; show it as a sliver so a selected empty row is visible.
        if (e.text[b - 1] == U'\n') right += e.metrics.row_height * 0.25f;
        rects.push_back({{e.x_in_row(row, a), row.top}, {right, row.top + e.metrics.row_height}});
    }
    return rects;
}

}  // namespace canvas::render
