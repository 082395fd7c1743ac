// Annotations on the canvas: adding, replacing and removing them, text box rectangles, the text box layout
// cache and the style setters.
#include <algorithm>

#include "canvas/canvas.hpp"
#include "canvas/render_textbox.hpp"
#include "canvas/textbox_geometry.hpp"

namespace canvas {

using data::annotation::CanvasAnnotation;
using data::annotation::CanvasAnnotationColor;
using data::annotation::CanvasAnnotationKind;
using data::annotation::CanvasAnnotationStrokeWidth;
using data::annotation::CanvasAnnotationTextSize;
using data::board_item::CanvasStackItem;

// Adds the annotation or replaces the one with the same id. A replaced annotation moves to the end
// of the list, because the old element is erased and the new one pushed back.
void CanvasState::add_annotation(CanvasAnnotation annotation) {
    // The id and kind are read up front because the annotation is moved into the list before the
    // later steps need them.
    const std::int64_t id = annotation.id;
    const bool is_textbox = annotation.kind == CanvasAnnotationKind::Textbox;
    render.textbox_layout_cache.erase(id);
    std::erase_if(document.annotations, [&](const CanvasAnnotation& a) { return a.id == id; });
    document.annotations.push_back(std::move(annotation));
    append_stack_entry_if_missing(CanvasStackItem::annotation(id));
    // A new text box becomes the sole selection, except while some text box is being edited; then
    // the selection stays as it was.
    if (is_textbox && !interaction.editing_textbox_id) document.selected_annotation_ids = {id};
}

// Replaces the whole list instead of extending it; the selection and the dirty ids are not touched
// here.
void CanvasState::add_annotations(std::vector<CanvasAnnotation> annotations) {
    document.annotations = std::move(annotations);
    for (const auto& annotation : document.annotations) {
        append_stack_entry_if_missing(CanvasStackItem::annotation(annotation.id));
    }
    // Any id may now stand for different content, so the whole layout cache goes, not single
    // entries.
    render.textbox_layout_cache.clear();
}

// Takes the id out of the list, the stacking order, the layout cache, the selection and the dirty
// ids, so none of them still refers to it. An id that is not present is harmless to these
// erasures.
void CanvasState::remove_annotation_locally(std::int64_t id) {
    std::erase_if(document.annotations, [&](const CanvasAnnotation& a) { return a.id == id; });
    std::erase(document.stack_order, CanvasStackItem::annotation(id));
    render.textbox_layout_cache.erase(id);
    std::erase(document.selected_annotation_ids, id);
    if (interaction.editing_textbox_id == id) interaction.editing_textbox_id.reset();
    // Unlike the editing id, the focus request and the pointer transforms are ended whichever
    // annotation is removed.
    interaction.focus_textbox_editor = false;
    end_pointer_transforms();
    std::erase(document.dirty_annotation_ids, id);
}

std::vector<std::int64_t> CanvasState::delete_selected_annotations() {
    // A copy is needed: each removal erases its id from the selection, which would invalidate a
    // loop running over that vector.
    const std::vector<std::int64_t> ids = document.selected_annotation_ids;
    for (std::int64_t id : ids) remove_annotation_locally(id);
    return ids;
}

// Records the id at most once, keeping the order of first change. Ids of zero or below are never
// recorded.
void CanvasState::mark_annotation_dirty(std::int64_t id) {
    if (id <= 0) return;
    auto& dirty = document.dirty_annotation_ids;
    if (std::find(dirty.begin(), dirty.end(), id) == dirty.end()) dirty.push_back(id);
}

// Returns true only when the stored corners changed; an unknown id or another kind of annotation
// gives false.
bool CanvasState::set_textbox_world_rect(std::int64_t id, const geometry::Rect& rect) {
    // Corners may come in any order. The comparison below uses the normalized, enlarged rectangle,
    // so a request that ends up at the stored one does not mark the text box dirty.
    const geometry::Rect target = with_textbox_min_size(geometry::normalized(rect.min, rect.max));
    auto* annotation = find_annotation(id);
    if (!annotation || annotation->kind != CanvasAnnotationKind::Textbox) return false;
    if (annotation->start_x == target.min.x && annotation->start_y == target.min.y &&
        annotation->end_x == target.max.x && annotation->end_y == target.max.y) {
        return false;
    }
    annotation->start_x = target.min.x;
    annotation->start_y = target.min.y;
    annotation->end_x = target.max.x;
    annotation->end_y = target.max.y;
    render.textbox_layout_cache.erase(id);
    mark_annotation_dirty(id);
    return true;
}

// Each id has one entry, valid only while its key matches. A different text, style, wrap width or
// zoom lays the text out again and overwrites the entry.
state::TextboxLayoutEntry CanvasState::cached_textbox_layout(render::TextLayouter& layouter, std::int64_t id,
                                                             std::string_view text, CanvasAnnotationTextSize size,
                                                             CanvasAnnotationColor color, float wrap_width,
                                                             float zoom_level) {
    const auto key = render::textbox_layout_cache_key(text, size, color, wrap_width, zoom_level);
    if (auto found = render.textbox_layout_cache.find(id);
        found != render.textbox_layout_cache.end() && found->second.key == key) {
        return found->second;
    }
    auto layout = render::layout_textbox_galley(layouter, text, size, color, wrap_width, zoom_level);
    return cache_textbox_layout(id, text, size, color, std::move(layout), wrap_width, zoom_level);
}

state::TextboxLayoutEntry CanvasState::cache_textbox_layout(std::int64_t id, std::string_view text,
                                                            CanvasAnnotationTextSize size, CanvasAnnotationColor color,
                                                            std::shared_ptr<const render::TextLayout> layout,
                                                            float wrap_width, float zoom_level) {
    // The height must be read before the layout is moved into the entry; a null layout counts as
    // height 0.
    const float layout_height = layout ? layout->height : 0.0f;
    // The third field divides by the zoom and has a lower bound: a layout height of 84 at zoom 2
    // gives (84 + 16) / 2 = 50, or kTextboxMinHeight if that is larger. Limiting the divisor to at
    // least kMinZoom keeps a zero zoom from dividing by zero.
    state::TextboxLayoutEntry entry{
        std::move(layout),
        render::textbox_layout_cache_key(text, size, color, wrap_width, zoom_level),
        geometry::maximum((layout_height + 16.0f) / geometry::maximum(zoom_level, kMinZoom), kTextboxMinHeight),
    };
    render.textbox_layout_cache.insert_or_assign(id, entry);
    return entry;
}

namespace {

// The text box being edited, or null when none is edited or the id names no text box.
CanvasAnnotation* editing_textbox(CanvasState& state) {
    if (!state.interaction.editing_textbox_id) return nullptr;
    auto* annotation = state.find_annotation(*state.interaction.editing_textbox_id);
    return annotation && annotation->kind == CanvasAnnotationKind::Textbox ? annotation : nullptr;
}

// The only selected annotation, or null when the selection does not hold exactly one present annotation.
CanvasAnnotation* single_selected_annotation(CanvasState& state) {
    // The size check also protects front(), which must not be called on an empty selection.
    if (state.document.selected_annotation_ids.size() != 1) return nullptr;
    return state.find_annotation(state.document.selected_annotation_ids.front());
}

}  // namespace

namespace {

// A colour or text size change of the edited text box: its layout is made again, and the editor keeps the keyboard.
template <class T>
bool set_editing_textbox_style(CanvasState& state, T CanvasAnnotation::*field, T value) {
    auto* textbox = editing_textbox(state);
    // Setting the value already in place returns false before the dirty mark and the focus
    // request.
    if (!textbox || textbox->*field == value) return false;
    textbox->*field = value;
    state.render.textbox_layout_cache.erase(textbox->id);
    state.mark_annotation_dirty(textbox->id);
    state.interaction.focus_textbox_editor = true;
    return true;
}

}  // namespace

bool CanvasState::apply_color_to_editing_textbox(CanvasAnnotationColor color) {
    return set_editing_textbox_style(*this, &CanvasAnnotation::color, color);
}

bool CanvasState::apply_text_size_to_editing_textbox(CanvasAnnotationTextSize size) {
    return set_editing_textbox_style(*this, &CanvasAnnotation::text_size, size);
}

// A toggle always changes the value, so this returns true whenever a text box is being edited.
bool CanvasState::toggle_editing_textbox_background() {
    auto* textbox = editing_textbox(*this);
    if (!textbox) return false;
    // The layout does not depend on the background, so the cache entry stays.
    textbox->background_enabled = !textbox->background_enabled;
    mark_annotation_dirty(textbox->id);
    interaction.focus_textbox_editor = true;
    return true;
}

bool CanvasState::apply_color_to_selected_annotation(CanvasAnnotationColor color) {
    auto* annotation = single_selected_annotation(*this);
    if (!annotation || annotation->color == color) return false;
    annotation->color = color;
    // Only text boxes have a cached layout to drop; other kinds just take the colour.
    if (annotation->kind == CanvasAnnotationKind::Textbox) render.textbox_layout_cache.erase(annotation->id);
    mark_annotation_dirty(annotation->id);
    return true;
}

bool CanvasState::apply_stroke_width_to_selected_annotation(CanvasAnnotationStrokeWidth width) {
    auto* annotation = single_selected_annotation(*this);
    // Text boxes are refused, so a stroke width change never has to touch the layout cache.
    if (!annotation || annotation->kind == CanvasAnnotationKind::Textbox || annotation->stroke_width == width) {
        return false;
    }
    annotation->stroke_width = width;
    mark_annotation_dirty(annotation->id);
    return true;
}

}  // namespace canvas
