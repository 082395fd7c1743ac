// The editing core of the in-place text box editor: the text as code points mirrored to UTF-8, the caret, the
// selection and the undo history, on an stb text-edit instance of our own. It knows no ImGui: rows come from the
// canvas's shared text layout and character widths from a measure the editor supplies. Main (UI) thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/geometry.hpp"
#include "canvas/render_text_layout.hpp"

namespace canvas::render {

// How the edited text is laid out and measured this frame. `layout` must break lines exactly as the painter does
// (it is the text box's own layout); `advance` gives the width of one character from its UTF-8 bytes.
struct TextboxEditMetrics {
    std::function<std::shared_ptr<const TextLayout>(std::string_view)> layout;
    std::function<float(std::string_view)> advance;
    float row_height = 0.0f;
};

enum class EditKey { Left, Right, Up, Down, LineStart, LineEnd, TextStart, TextEnd, Backspace, Delete, Undo, Redo };

class TextboxEditEngine {
public:
    TextboxEditEngine();
    ~TextboxEditEngine();
    TextboxEditEngine(const TextboxEditEngine&) = delete;
    TextboxEditEngine& operator=(const TextboxEditEngine&) = delete;

    // Starts over on `text` (invalid UTF-8 is read lossily): caret after the text, no selection, no undo.
    void reset(std::string_view text);
    // Rows and widths change with the text size, the zoom and the box's width.
    void set_metrics(TextboxEditMetrics metrics);

    const std::string& text() const;
    // The layout of the current text, made again only after the text or the metrics changed.
    const std::shared_ptr<const TextLayout>& layout();

    // Each returns whether the text changed.
    bool insert(std::string_view utf8);  // replaces the selection
    bool key(EditKey key, bool shift);
    bool erase_selection();

    void select_all();
    bool has_selection() const;
    std::string selected_text() const;

    // A press at a point relative to the text's top-left corner: places the caret, or with `extend` moves the
    // selection's end there; a drag moves the selection's end.
    void click(geometry::Point local, bool extend);
    void drag(geometry::Point local);

    // Relative to the text's top-left corner: the caret's top and its row's height, and the selected spans, one
    // rectangle per row.
    geometry::Rect caret_rect();
    std::vector<geometry::Rect> selection_rects();

    // Code-point positions, for tests and the IME.
    std::size_t caret() const;
    std::size_t selection_start() const;
    std::size_t selection_end() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace canvas::render
