// The in-place text box editor and its toolbar: a front area laid exactly over the box's text, editing through our
// own text-edit engine, with its own keyboard focus that it reports to ImGui (and so to the window shell's text
// input and IME) every frame it holds it.
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "canvas/canvas.hpp"
#include "canvas/canvas_show.hpp"
#include "canvas/interaction.hpp"
#include "canvas/render_annotation.hpp"
#include "canvas/render_draw_list.hpp"
#include "canvas/render_textbox.hpp"
#include "canvas/render_toolbar_area.hpp"
#include "canvas/textbox_edit_engine.hpp"
#include "portlatch/src/frame_input.hpp"

namespace canvas::render {

using data::annotation::CanvasAnnotation;
using data::annotation::CanvasAnnotationKind;
using geometry::Point;
using geometry::Rect;

namespace {

// The editor's memory between frames: which box it edits, the caret, selection and undo of that box, and whether
// it holds the keyboard. Like ImGui's own text field state it lives with the ImGui context.
struct EditorSession {
    std::optional<std::int64_t> id;
    TextboxEditEngine engine;
    std::string synced_text;  // the annotation's text as the editor last saw or wrote it
    bool focused = false;
    // The tool key (T for a new box) still held from before the edit began: until it is let go, its repeats and
    // any typed text are the tool's, not the box's.
    std::optional<portlatch::Key> held_tool_key;

    void begin(std::int64_t box, const std::string& text, std::optional<portlatch::Key> tool_key) {
        id = box;
        engine.reset(text);
        synced_text = text;
        focused = false;
        held_tool_key = tool_key;
    }
    void end() {
        id.reset();
        focused = false;
        held_tool_key.reset();
    }
};

// The canvas's tool keys (arrow, crop, line, text box), each chosen by holding it.
constexpr portlatch::Key kToolKeys[] = {portlatch::Key::A, portlatch::Key::C, portlatch::Key::L, portlatch::Key::T};

std::optional<portlatch::Key> held_tool_key(const portlatch::FrameInput& input) {
    for (const auto key : kToolKeys) {
        if (input.key_held(key)) return key;
    }
    return std::nullopt;
}

using SessionMap = std::unordered_map<ImGuiContext*, std::unique_ptr<EditorSession>>;

SessionMap& sessions() {
    static SessionMap map;  // UI thread only, like the contexts themselves
    return map;
}

void forget_session(ImGuiContext* context, ImGuiContextHook*) { sessions().erase(context); }

EditorSession& session_for(ImGuiContext* context) {
    SessionMap& map = sessions();
    if (auto found = map.find(context); found != map.end()) return *found->second;
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.Callback = forget_session;
    ImGui::AddContextHook(context, &hook);
    return *map.emplace(context, std::make_unique<EditorSession>()).first->second;
}

std::optional<std::size_t> annotation_index(const CanvasState& state, std::int64_t id) {
    const auto& annotations = state.document.annotations;
    for (std::size_t i = 0; i < annotations.size(); ++i) {
        if (annotations[i].id == id) return i;
    }
    return std::nullopt;
}

TextboxToolbarClicks show_textbox_toolbar(const Rect& rect, const CanvasAnnotation& textbox) {
    TextboxToolbarClicks clicks;
    const FrontArea area("##textbox_toolbar", rect);
    for (std::size_t i = 0; i < kTextSizes.size(); ++i) {
        const auto size = kTextSizes[i];
        if (i > 0) ImGui::SameLine();
        const std::string label(text_size_label(size));
        if (toolbar_label_button(label.c_str(), kToolbarLabelButtonWidth, size == textbox.text_size,
                                 imgui_color(kOutline))) {
            clicks.text_size = size;
        }
    }
    for (const auto color : kAnnotationPalette) {
        ImGui::SameLine();
        if (paint_color_swatch_button(color, color == textbox.color)) clicks.color = color;
    }
    ImGui::SameLine();
    if (toolbar_label_button("BG", kBackgroundButtonWidth, textbox.background_enabled,
                             ImGui::GetColorU32(ImGuiCol_Text))) {
        clicks.background = true;
    }
    return clicks;
}

// A text field of ImGui other than ours holds the keyboard.
bool other_text_field_active() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    return g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID;
}

bool any_pointer_press() {
    const ImGuiIO& io = ImGui::GetIO();
    for (int button = 0; button < ImGuiMouseButton_COUNT; ++button) {
        if (io.MouseClicked[button]) return true;
    }
    return false;
}

std::optional<EditKey> edit_key(portlatch::Key key, bool command) {
    using portlatch::Key;
    switch (key) {
        case Key::ArrowLeft: return EditKey::Left;
        case Key::ArrowRight: return EditKey::Right;
        case Key::ArrowUp: return EditKey::Up;
        case Key::ArrowDown: return EditKey::Down;
        case Key::Home: return command ? EditKey::TextStart : EditKey::LineStart;
        case Key::End: return command ? EditKey::TextEnd : EditKey::LineEnd;
        case Key::Backspace: return EditKey::Backspace;
        case Key::Delete: return EditKey::Delete;
        default: return std::nullopt;
    }
}

// One key press; returns whether the text changed.
bool apply_key(TextboxEditEngine& engine, const portlatch::event::Key& key) {
    const bool command = key.modifiers.command || key.modifiers.ctrl;
    const bool shift = key.modifiers.shift;
    if (const auto edit = edit_key(key.key, command)) return engine.key(*edit, shift);
    if (key.key == portlatch::Key::Enter) return engine.insert("\n");
    if (!command) return false;
    if (key.key == portlatch::Key::A) {
        engine.select_all();
        return false;
    }
    if (key.key == portlatch::Key::Z) return engine.key(shift ? EditKey::Redo : EditKey::Undo, false);
    return false;
}

// The frame's keys, typed text and clipboard shortcuts, in the order they came. Typed text is taken from the
// window's text events, not from ImGui's character queue: ImGui's 16-bit characters would turn anything above
// U+FFFF into U+FFFD. Returns whether the text changed.
bool apply_keyboard(TextboxEditEngine& engine, const portlatch::FrameInput& input,
                    std::optional<portlatch::Key> held_tool_key) {
    namespace event = portlatch::event;
    bool changed = false;
    for (const portlatch::Event& e : input.events) {
        if (const auto* key = std::get_if<event::Key>(&e)) {
            // GCC's optimiser loses that the key is read only while the optional holds one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
            if (held_tool_key && key->key == *held_tool_key && !key->pressed) held_tool_key.reset();
#pragma GCC diagnostic pop
            if (key->pressed && !(held_tool_key && key->key == *held_tool_key)) {
                changed = apply_key(engine, *key) || changed;
            }
        } else if (const auto* text = std::get_if<event::Text>(&e)) {
            if (!held_tool_key) changed = engine.insert(text->text) || changed;
        } else if (const auto* commit = std::get_if<event::ImeCommit>(&e)) {
            changed = engine.insert(commit->text) || changed;
        } else if (std::holds_alternative<event::Copy>(e) || std::holds_alternative<event::Cut>(e)) {
            if (!engine.has_selection()) continue;
            ImGui::SetClipboardText(engine.selected_text().c_str());
            if (std::holds_alternative<event::Cut>(e)) changed = engine.erase_selection() || changed;
        } else if (std::holds_alternative<event::Paste>(e)) {
            if (const char* clipboard = ImGui::GetClipboardText()) changed = engine.insert(clipboard) || changed;
        }
    }
    return changed;
}

// Per frame: the engine measures with the box's own layout (through the canvas's layout cache) and the layouter's
// font at the box's size.
TextboxEditMetrics metrics_for(Ui& ui, CanvasState& state, const CanvasAnnotation& textbox, float wrap_width) {
    const float font_size = textbox_font_size(textbox.text_size, state.zoom);
    const ImFont* font = layouter_font(ui.layouter);
    return {
        [&ui, &state, id = textbox.id, size = textbox.text_size, color = textbox.color,
         wrap_width](std::string_view text) {
            return state.cached_textbox_layout(ui.layouter, id, text, size, color, wrap_width, state.zoom).layout;
        },
        [font, font_size](std::string_view character) {
            return font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, character.data(), character.data() + character.size())
                .x;
        },
        ui.layouter.row_height(font_size),
    };
}

void draw_editor(Ui& ui, TextboxEditEngine& engine, const CanvasAnnotation& textbox, const Rect& clip,
                 Point origin, float font_size, bool focused) {
    ImDrawList& draw_list = *ImGui::GetWindowDrawList();
    // The text area, not the window: a caret at the end of the widest row lies on the window's right edge.
    draw_list.PushClipRect(imgui_point(clip.min), imgui_point(clip.max), false);
    for (const Rect& span : engine.selection_rects()) {
        draw_list.AddRectFilled(imgui_point(origin + span.min), imgui_point(origin + span.max),
                                ImGui::GetColorU32(ImGuiCol_TextSelectedBg));
    }
    DrawListPainter painter(draw_list, nullptr, layouter_font(ui.layouter));
    const Color color = annotation_opaque_color(textbox.color);
    paint_text_rows(painter, engine.text(), *engine.layout(), origin, font_size, color, clip);
    if (focused) {
        // A steady caret: frames are drawn on demand, and a blink would need a frame every half second.
        const Rect caret = engine.caret_rect();
        painter.fill_rect({origin + caret.min, origin + caret.max + Point{1.0f, 0.0f}}, color);
    }
    draw_list.PopClipRect();
}

// While it holds the keyboard the editor counts as ImGui's text field: NewFrame turns these into WantTextInput and
// WantCaptureKeyboard (the canvas picks no tool, the shell runs no shortcut), and the window shell keeps SDL's text
// input and the IME on and places the IME at the caret.
void claim_text_input(Point caret) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    g.WantTextInputNextFrame = 1;
    g.WantCaptureKeyboardNextFrame = 1;
    g.PlatformImePos = imgui_point(caret);
}

// The index of the text box being edited, with the session following it; none when nothing can be edited.
std::optional<std::size_t> edited_textbox(CanvasState& state, EditorSession& session,
                                          const portlatch::FrameInput& input) {
    auto& in = state.interaction;
    if (!in.editing_textbox_id) return std::nullopt;
    const std::int64_t id = *in.editing_textbox_id;
    const auto index = annotation_index(state, id);
    // An id that names no text box (gone, or a line or arrow) cannot be edited.
    if (!index || state.document.annotations[*index].kind != CanvasAnnotationKind::Textbox) {
        in.editing_textbox_id.reset();
        in.focus_textbox_editor = false;
        return std::nullopt;
    }
    const std::string& text = state.document.annotations[*index].text;
    if (session.id != id) {
        session.begin(id, text, held_tool_key(input));
    } else if (text != session.synced_text) {
        // Changed from elsewhere: start over on the document's text.
        session.engine.reset(text);
        session.synced_text = text;
    }
    return index;
}

// Shows the toolbar and applies its one change; true when it counts as used this frame, so that the focus it took
// from the field does not end the edit.
bool run_textbox_toolbar(CanvasState& state, const Rect& canvas_rect, std::size_t index) {
    const auto toolbar = editing_textbox_toolbar_rect(state, canvas_rect);
    if (!toolbar) return false;
    const bool touched = pointer_busy_over(*toolbar);
    const auto clicks = show_textbox_toolbar(*toolbar, state.document.annotations[index]);
    return apply_textbox_toolbar_clicks(state, clicks) || touched;
}

// Where the field sits this frame: the text area that its text wraps in, the text rectangle it covers, and what
// its text is clipped to (like the painter's text: the text area within the canvas).
struct FieldGeometry {
    Rect area;
    Rect text_rect;
    Rect clip;
    float font_size = 0.0f;
};

// The field over the text rectangle: focus, pointer and keys, then its drawing. Returns whether the text changed.
bool run_field(Ui& ui, EditorSession& session, CanvasState& state, CanvasAnnotation& textbox,
               const FieldGeometry& field) {
    TextboxEditEngine& engine = session.engine;
    const bool had_focus = session.focused;
    const std::string name = "##textbox_editor_" + std::to_string(textbox.id);
    const FrontArea editor_area(name.c_str(), field.text_rect);
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::InvisibleButton("##text", ImVec2(geometry::maximum(field.text_rect.width(), 1.0f),
                                            geometry::maximum(field.text_rect.height(), 1.0f)));
    const Point pointer{io.MousePos.x - field.text_rect.min.x, io.MousePos.y - field.text_rect.min.y};
    if (other_text_field_active()) session.focused = false;
    if (any_pointer_press()) session.focused = ImGui::IsItemHovered();
    if (ImGui::IsItemActivated()) {
        engine.click(pointer, io.KeyShift);
    } else if (ImGui::IsItemActive() || ImGui::IsItemDeactivated()) {
        // Held, or let go in this frame: a release may come in the same frame as the last move.
        engine.drag(pointer);
    }
    if (state.interaction.focus_textbox_editor) {
        session.focused = true;
        state.interaction.focus_textbox_editor = false;
    }
    // Only a field that already held the keyboard takes keys: the Enter that started this edit is not a line feed
    // in it.
    // A tool key let go in this frame is found among the events in order: text typed after its release counts.
    const bool changed = had_focus && session.focused && apply_keyboard(engine, ui.input, session.held_tool_key);
    if (session.held_tool_key && !ui.input.key_held(*session.held_tool_key)) session.held_tool_key.reset();
    if (changed) {
        textbox.text = engine.text();
        session.synced_text = textbox.text;
    }
    draw_editor(ui, engine, textbox, field.clip, field.text_rect.min, field.font_size, session.focused);
    if (session.focused) claim_text_input(field.text_rect.min + engine.caret_rect().min);
    return changed;
}

}  // namespace

void show_textbox_editor(Ui& ui, const Rect& canvas_rect, CanvasState& state) {
    EditorSession& session = session_for(ImGui::GetCurrentContext());
    const auto index = edited_textbox(state, session, ui.input);
    if (!index) return session.end();
    const bool toolbar_used = run_textbox_toolbar(state, canvas_rect, *index);

    // After the toolbar: its change of size or colour is edited with in this same frame.
    CanvasAnnotation& textbox = state.document.annotations[*index];
    const std::int64_t id = textbox.id;
    TextboxEditEngine& engine = session.engine;
    FieldGeometry field;
    field.area = textbox_text_area(interaction::annotation_screen_rect(canvas_rect, state, textbox));
    field.clip = {geometry::max_each(field.area.min, canvas_rect.min),
                  geometry::min_each(field.area.max, canvas_rect.max)};
    field.font_size = textbox_font_size(textbox.text_size, state.zoom);
    engine.set_metrics(metrics_for(ui, state, textbox, field.area.width()));
    field.text_rect = textbox_text_interactive_rect_from_galley(ui.layouter, field.area, *engine.layout(),
                                                                textbox.text_size, textbox.text.empty(), state.zoom);

    const bool had_focus = session.focused;
    const bool changed = run_field(ui, session, state, textbox, field);

    const auto entry = state.cache_textbox_layout(id, textbox.text, textbox.text_size, textbox.color, engine.layout(),
                                                  field.area.width(), state.zoom);
    expand_textbox_to_height(state, *index, entry.height);
    // The engine's measures refer to this frame's state; the next frame gives it new ones.
    engine.set_metrics({});
    if (changed) state.mark_annotation_dirty(id);

    const bool lost_focus = had_focus && !session.focused;
    if ((session.focused && ui.input.escape_pressed()) || (lost_focus && !toolbar_used)) state.finish_textbox_edit();
    if (!state.interaction.editing_textbox_id) session.end();
}

}  // namespace canvas::render
