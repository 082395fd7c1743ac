// The presses that start text box resizes and moves and the drag of lines and arrows.
#include <algorithm>

#include "canvas/canvas.hpp"
#include "canvas/interaction.hpp"
#include "canvas/render_textbox.hpp"
#include "canvas/textbox_geometry.hpp"

namespace canvas::interaction {

using data::annotation::CanvasAnnotation;
using data::annotation::CanvasAnnotationKind;
using geometry::Point;
using geometry::Rect;

namespace {

// The point of the box that stays put while the handle is dragged.
Point resize_anchor(TextboxPointerRegion region, const Rect& rect) {
    // A corner handle is held by the opposite corner, an edge handle by the middle of the opposite
    // edge. For min (10,20) and max (50,40), TopLeft gives (50,40) and Right gives (10,30).
    const Point m = rect.center();
    switch (region) {
        case TextboxPointerRegion::TopLeft: return rect.max;
        case TextboxPointerRegion::TopRight: return {rect.min.x, rect.max.y};
        case TextboxPointerRegion::BottomLeft: return {rect.max.x, rect.min.y};
        case TextboxPointerRegion::BottomRight: return rect.min;
        case TextboxPointerRegion::Top: return {m.x, rect.max.y};
        case TextboxPointerRegion::Right: return {rect.min.x, m.y};
        case TextboxPointerRegion::Bottom: return {m.x, rect.min.y};
        case TextboxPointerRegion::Left: return {rect.max.x, m.y};
        default: return m;
    }
}

// Relies on the enum's order: every value up to and including Left counts as a handle. A new
// region that is no handle must come after Left.
bool is_handle(TextboxPointerRegion region) {
    return static_cast<std::uint8_t>(region) <= static_cast<std::uint8_t>(TextboxPointerRegion::Left);
}

// Selects only this annotation unless it is already part of the annotation selection.
void keep_or_select_annotation(CanvasState& state, std::int64_t id) {
    // Images are deselected even when the annotation was already selected, so a drag begun here
    // never has images selected beside it.
    state.document.selected_item_ids.clear();
    if (!state.is_annotation_selected(id)) state.document.selected_annotation_ids = {id};
}

// Leaves textbox_transform alone; each caller replaces or resets that itself.
void clear_conflicting_gestures(CanvasState& state) {
    state.interaction.move_drag.reset();
    state.interaction.marquee.reset();
    state.interaction.crop_drag.reset();
    state.interaction.draft_kind.reset();
}

}  // namespace

// Returns whether the press was used, which press_on_hit turns into the end of the frame. The
// annotation is taken by value, so it stays readable while the calls below change the document.
bool handle_textbox_primary_press(render::TextLayouter& layouter, const Rect& canvas_rect, CanvasState& state,
                                  CanvasAnnotation textbox, Point point) {
    const auto region = render::textbox_pointer_region(layouter, canvas_rect, state, textbox, point);
    if (region == TextboxPointerRegion::Outside) return false;
    // Counts as used, but the selection, the edit and the running gestures are left untouched.
    if (region == TextboxPointerRegion::Text) return true;

    const auto& selected = state.document.selected_annotation_ids;
    // Resizing needs this box to be the sole selected annotation. In a group, or on an unselected
    // box, a press on a handle falls through and starts a move.
    const bool only_this_selected = selected.size() == 1 && selected.front() == textbox.id;
    if (is_handle(region) && only_this_selected) {
        state.document.selected_item_ids.clear();
        state.document.selected_annotation_ids = {textbox.id};
        clear_conflicting_gestures(state);
        // The rectangle at the time of the press is stored with the anchor, so the resize keeps
        // its original measure while the box changes.
        const Rect rect = textbox_world_rect(textbox);
        state.interaction.textbox_transform =
            TextboxTransformState{TextboxTransformState::Resize{textbox.id, resize_anchor(region, rect), rect, region}};
        return true;
    }

    // A press beside the text of the box being edited turns the edit into a move of that same box,
    // whose id is used again below. An edit in a different box is finished the normal way.
    if (state.interaction.editing_textbox_id == textbox.id) {
        state.stop_textbox_edit_without_cleanup();
    } else if (state.interaction.editing_textbox_id) {
        state.finish_textbox_edit();
    }
    state.interaction.image_transform.reset();
    begin_textbox_pending_move(canvas_rect, state, textbox.id, point);
    return true;
}

void begin_textbox_pending_move(const Rect& canvas_rect, CanvasState& state, std::int64_t id, Point point) {
    // Must come before the loop, which reads the selection this call may replace.
    keep_or_select_annotation(state, id);
    TextboxTransformState::PendingMove move;
    for (std::int64_t selected : state.document.selected_annotation_ids) {
        const auto* annotation = state.find_annotation(selected);
        // Ids that find nothing are skipped, and so are lines and arrows: a move begun on a text
        // box carries only the selected text boxes.
        if (!annotation || annotation->kind != CanvasAnnotationKind::Textbox) continue;
        const Rect rect = textbox_world_rect(*annotation);
        move.ids.push_back(selected);
        move.rects.push_back({selected, rect.min, rect.max});
    }
    clear_conflicting_gestures(state);
    state.interaction.move_preview_placeholders.clear();
    // The press is kept both in world units and in screen points.
    move.start_world = state.screen_to_world(canvas_rect, point);
    move.press_pos = point;
    state.interaction.textbox_transform = TextboxTransformState{std::move(move)};
}

void begin_annotation_drag(const Rect& canvas_rect, CanvasState& state, std::int64_t id, Point point) {
    state.finish_textbox_edit();
    keep_or_select_annotation(state, id);
    AnnotationDragState drag;
    for (std::int64_t selected : state.document.selected_annotation_ids) {
        const auto* annotation = state.find_annotation(selected);
        // The mirror of the text box move: only lines and arrows are taken, with their end points
        // as they were at the press. ids and snapshots are filled together and keep the same
        // order.
        if (!annotation || annotation->kind == CanvasAnnotationKind::Textbox) continue;
        drag.ids.push_back(selected);
        drag.snapshots.push_back(
            {selected, annotation->start_x, annotation->start_y, annotation->end_x, annotation->end_y});
    }
    clear_conflicting_gestures(state);
    // Any text box move or resize is dropped first, since update_drags would otherwise update both
    // gestures in one frame.
    state.interaction.textbox_transform.reset();
    state.interaction.move_preview_placeholders.clear();
    drag.start_world = state.screen_to_world(canvas_rect, point);
    drag.press_pos = point;
    state.interaction.annotation_drag = std::move(drag);
}

}  // namespace canvas::interaction
