// handle_input: the nine steps of one canvas input frame, in order (middle-button pan, context menu, cursor,
// primary press, drag updates, release, double click, marquee, keys and camera). A step that "ends" the
// frame returns early.
#include "canvas/interaction_input.hpp"

#include <cmath>
#include <variant>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/interaction_gestures.hpp"
#include "canvas/render_textbox.hpp"
#include "canvas/textbox_geometry.hpp"

namespace canvas::interaction {

using data::annotation::CanvasAnnotation;
using data::annotation::CanvasAnnotationKind;
using data::annotation::CanvasAnnotationTextSize;
using data::board_item::CanvasStackItemKind;
using geometry::Point;
using geometry::Rect;

namespace {

// Only the steps that can cut a frame short return this. On End handle_input returns at once, so a
// press that starts a gesture also keeps the later steps of that frame from running.
enum class Flow { Continue, End };

// A line or arrow shorter than this (world units) is a slip, not a drawing.
constexpr float kMinLineLength = 2.0f;

// Built afresh for each call of handle_input. It holds references to that call's arguments, so it
// must not be stored beyond the call.
struct Frame {
    render::TextLayouter& layouter;
    const CanvasInputFrame& input;
    const Rect& canvas_rect;
    CanvasState& state;
    InputEffects& effects;
    // True implies that input.pointer has a value, which is why handle_input dereferences the
    // pointer after testing only this flag.
    bool on_canvas = false;
    // Empty when no tool key is held or a text field has the focus; a press then selects, moves or
    // resizes instead of drawing.
    std::optional<CanvasAnnotationKind> tool;
};

// The comparisons are inclusive, so rectangles that share only an edge touch: x spans 0..10 and
// 10..20 count. A marquee of zero size therefore still picks whatever box it lies in.
bool rects_touch(const Rect& a, const Rect& b) {
    return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y;
}

// The one selected text box, if exactly one annotation is selected and it is a text box.
std::optional<CanvasAnnotation> single_selected_textbox(const CanvasState& state) {
    // Selected images are not looked at, so this can succeed while an image is selected as well.
    const auto& ids = state.document.selected_annotation_ids;
    if (ids.size() != 1) return std::nullopt;
    const auto* annotation = state.find_annotation(ids.front());
    if (!annotation || annotation->kind != CanvasAnnotationKind::Textbox) return std::nullopt;
    // A copy is returned, so callers may go on to change the document without holding a pointer
    // into it.
    return *annotation;
}

// Gives null for no selection or several images. Selected annotations do not count, so a single
// image and a single text box can both qualify in one frame; set_cursor and primary_press then
// both let the image win.
const CanvasImage* single_selected_image(const CanvasState& state) {
    const auto& ids = state.document.selected_item_ids;
    return ids.size() == 1 ? state.find_image(ids.front()) : nullptr;
}

// A press on an unselected item selects just that item. A press on a selected one keeps the whole
// selection, and a press on empty canvas leaves it as it is.
void open_context_menu(Frame& f, Point pointer) {
    CanvasState& state = f.state;
    if (const auto hit = hit_test_canvas_item(f.canvas_rect, state, pointer)) {
        if (hit->kind == CanvasStackItemKind::Annotation && !state.is_annotation_selected(hit->id)) {
            state.finish_textbox_edit();
            // Images and annotations are selected in two separate lists. Assigning only the
            // annotation list would leave earlier images selected beside the new annotation.
            state.document.selected_item_ids.clear();
            state.document.selected_annotation_ids = {hit->id};
        } else if (hit->kind == CanvasStackItemKind::Placement && !state.is_selected(hit->id)) {
            state.set_single_selection(hit->id);
        }
    }
    // Runs on a miss too, so that no drag, draft or marquee goes on once the menu has been
    // requested.
    drop_every_gesture(state);
    state.interaction.context_menu_request = pointer;
}

void set_cursor(Frame& f) {
    const auto& transform = f.state.interaction.image_transform;
    const bool rotating = transform && std::holds_alternative<ImageTransformState::Rotate>(transform->value);
    // Set before the pointer check, so a rotation shows its cursor even in a frame that reports no
    // pointer.
    if (rotating) f.effects.set_cursor(CursorIcon::Grabbing);
    if (!f.input.pointer) return;
    const Point p = *f.input.pointer;

    if (!rotating) {
        if (const auto textbox = single_selected_textbox(f.state)) {
            // The layouter is needed because the region depends on where the text lies, not just
            // on the box. A region that is neither a handle nor text sets no cursor here.
            const auto region = render::textbox_pointer_region(f.layouter, f.canvas_rect, f.state, *textbox, p);
            if (const auto icon = textbox_resize_cursor_icon(region)) {
                f.effects.set_cursor(*icon);
            } else if (region == TextboxPointerRegion::Text) {
                f.effects.set_cursor(CursorIcon::Text);
            }
        }
    }
    if (const auto* image = single_selected_image(f.state)) {
        // Tests the rotation corner before the resize handle, as primary_press does, so the cursor
        // announces what a press would start.
        if (hit_test_image_rotation_corner(f.canvas_rect, f.state, *image, p)) {
            f.effects.set_cursor(CursorIcon::Grab);
        } else {
            const std::uint8_t handle = hit_test_image_resize_handle(f.canvas_rect, f.state, *image, p);
            // Handles 0 and 3 share one diagonal, 1 and 2 the other. A value outside 0 to 3
            // matches neither line and leaves the cursor alone.
            if (handle == 0 || handle == 3) f.effects.set_cursor(CursorIcon::ResizeNwSe);
            if (handle == 1 || handle == 2) f.effects.set_cursor(CursorIcon::ResizeNeSw);
        }
    }
}

// The crop tool: on the topmost image in list order (not stacking order) under the pointer.
std::optional<Flow> press_crop(Frame& f, Point p) {
    CanvasState& state = f.state;
    const auto& images = state.document.images;
    // Walking backwards makes the last listed image that contains the point win. If none does, the
    // empty result tells primary_press to treat the press as an ordinary one.
    for (auto it = images.rbegin(); it != images.rend(); ++it) {
        if (!image_contains_point(f.canvas_rect, state, *it, p)) continue;
        const std::int64_t id = it->id();
        // An image that may not be cropped now still swallows the press: no image below it is
        // tried, and no move starts.
        if (!state.can_start_crop_on_item(id)) return Flow::End;
        state.set_single_selection(id);
        auto& in = state.interaction;
        in.move_drag.reset();
        in.textbox_transform.reset();
        in.marquee.reset();
        in.draft_kind.reset();
        // Both corners start at the press, in screen points. update_drags then moves only the
        // second one, and release turns the pair into the crop request.
        in.crop_drag = CropDragState{id, p, p};
        in.move_preview_placeholders.clear();
        return Flow::Continue;
    }
    return std::nullopt;
}

Flow press_on_hit(Frame& f, Point p) {
    CanvasState& state = f.state;
    auto& in = state.interaction;
    const bool shift = f.input.shift;
    const auto hit = hit_test_canvas_item(f.canvas_rect, state, p);
    // Null on a miss, on an image, and when the hit id finds no annotation. All the annotation
    // branches below test it, so such a hit cannot reach them.
    const CanvasAnnotation* annotation =
        hit && hit->kind == CanvasStackItemKind::Annotation ? state.find_annotation(hit->id) : nullptr;

    // Shift only adds, it never deselects. A plain press on an already selected image keeps the
    // selection, so a group can be dragged by any of its members. In each case a move drag begins.
    if (hit && hit->kind == CanvasStackItemKind::Placement) {
        if (shift) {
            state.add_to_selection(hit->id);
        } else if (!state.is_selected(hit->id)) {
            state.set_single_selection(hit->id);
        }
        begin_move_drag(f.canvas_rect, state, p, f.input.time);
        return Flow::End;
    }
    // Unlike a shift press on an image, this only extends the selection and starts no drag. It
    // comes before the text box branch, so shift works alike for all annotation kinds.
    if (annotation && shift) {
        state.finish_textbox_edit();
        state.add_annotation_to_selection(hit->id);
        in.move_drag.reset();
        in.marquee.reset();
        in.crop_drag.reset();
        in.draft_kind.reset();
        return Flow::End;
    }
    if (annotation && annotation->kind == CanvasAnnotationKind::Textbox) {
        // A press on the edited text is the editor's; the press goes on without starting anything.
        return handle_textbox_primary_press(f.layouter, f.canvas_rect, state, *annotation, p) ? Flow::End
                                                                                              : Flow::Continue;
    }
    if (annotation) {
        // Only this line or arrow stays selected and is dragged.
        const std::int64_t id = annotation->id;
        // The id was copied out beforehand, so the annotation pointer is not read again once
        // finish_textbox_edit has had its chance to change the document.
        state.finish_textbox_edit();
        state.document.selected_item_ids.clear();
        // Done before begin_annotation_drag, which drags every line and arrow it finds selected.
        // With the list cut to this id, the drag holds one annotation.
        state.document.selected_annotation_ids = {id};
        begin_annotation_drag(f.canvas_rect, state, id, p);
        in.image_transform.reset();
        in.marquee.reset();
        in.crop_drag.reset();
        in.draft_kind.reset();
        return Flow::End;
    }

    in.move_drag.reset();
    in.image_transform.reset();
    in.textbox_transform.reset();
    in.annotation_drag.reset();
    in.move_preview_placeholders.clear();
    // With shift the old selection survives the press, and drag_marquee passes the same key on
    // when it applies what the marquee touches.
    if (!shift) state.clear_selection();
    // The marquee starts as a point. Continue lets drag_marquee run in this same frame if the
    // button is reported down.
    in.marquee = Marquee{p, p};
    in.crop_drag.reset();
    in.draft_kind.reset();
    return Flow::Continue;
}

// The order sets the priority: tool, crop, handles of the selected image, handles of the selected
// text box, then whatever lies under the pointer. Handles precede the hit test because another
// item may cover them, and the press would otherwise go to that item.
Flow primary_press(Frame& f, Point p) {
    CanvasState& state = f.state;
    auto& in = state.interaction;

    if (f.tool) {
        state.clear_selection();
        in.move_drag.reset();
        in.image_transform.reset();
        in.textbox_transform.reset();
        in.marquee.reset();
        in.crop_drag.reset();
        // A draft is kept in world units, unlike the crop drag and the marquee, which stay in
        // screen points.
        in.draft_start = in.draft_end = state.screen_to_world(f.canvas_rect, p);
        // The kind is stored with the gesture, so letting go of the tool key during the drag does
        // not change or cancel the drawing.
        in.draft_kind = f.tool;
        in.move_preview_placeholders.clear();
        return Flow::Continue;
    }
    if (f.input.key_c) {
        if (const auto flow = press_crop(f, p)) return *flow;
    }
    if (const auto* image = single_selected_image(state)) {
        // Rotated corners first: near a corner of an unrotated image a press always rotates.
        if (hit_test_image_rotation_corner(f.canvas_rect, state, *image, p)) {
            begin_image_rotation(f.canvas_rect, state, image->id());
            return Flow::End;
        }
        const std::uint8_t handle = hit_test_image_resize_handle(f.canvas_rect, state, *image, p);
        if (handle != kNoImageHandle) {
            begin_image_resize(f.canvas_rect, state, image->id(), handle);
            return Flow::End;
        }
    }
    if (const auto textbox = single_selected_textbox(state)) {
        const auto region = render::textbox_pointer_region(f.layouter, f.canvas_rect, state, *textbox, p);
        // Exactly the eight handles have a resize cursor.
        if (textbox_resize_cursor_icon(region)) {
            // The result can be ignored: the region is a handle and this box is the only selected
            // annotation, so the call takes its resize branch and returns true.
            handle_textbox_primary_press(f.layouter, f.canvas_rect, state, *textbox, p);
            return Flow::End;
        }
    }
    return press_on_hit(f, p);
}

// Needs no on_canvas, so a drag keeps following the pointer beyond the canvas edge or over the
// toolbar. Crop and draft return first and shut out the other gestures.
Flow update_drags(Frame& f, Point p) {
    auto& in = f.state.interaction;
    if (in.crop_drag) {
        in.crop_drag->current = p;
        return Flow::Continue;
    }
    if (in.draft_kind) {
        in.draft_end = f.state.screen_to_world(f.canvas_rect, p);
        return Flow::Continue;
    }
    if (in.annotation_drag) update_annotation_drag(f.canvas_rect, f.state, p);
    if (in.textbox_transform) update_textbox_transform(f.canvas_rect, f.state, p);
    if (in.image_transform) update_image_transform(f.state, p, f.input.alt);
    if (in.move_drag) {
        // A value means the move is still waiting, with that many seconds left. The repaint is
        // requested because a pointer held still might bring no further frame to end the wait.
        if (const auto remaining = update_move_drag(f.canvas_rect, f.state, p, f.input.time)) {
            f.effects.request_repaint_after(*remaining);
            return Flow::End;
        }
    }
    return Flow::Continue;
}

void finish_draft(CanvasState& state, CanvasAnnotationKind kind) {
    auto& in = state.interaction;
    if (kind == CanvasAnnotationKind::Textbox) {
        // Normalizing allows a drag in any direction: from (50,40) to (10,20) gives min (10,20)
        // and max (50,40). The minimum size then makes even a plain click yield a usable box.
        const Rect rect = with_textbox_min_size(geometry::normalized(in.draft_start, in.draft_end));
        in.pending_annotation = PendingAnnotation{"", rect.min, rect.max, kind, CanvasAnnotationTextSize::Medium};
    } else if (geometry::distance(in.draft_start, in.draft_end) > kMinLineLength) {
        // Start and end keep the drawn order, since an arrow's direction depends on it. The length
        // test is strict: (0,0) to (2,0) is dropped, (0,0) to (3,0) is kept.
        in.pending_annotation = PendingAnnotation{"", in.draft_start, in.draft_end, kind, CanvasAnnotationTextSize::Medium};
    } else {
        in.pending_annotation.reset();
    }
}

// Runs wherever the pointer is, even without one, so a gesture cannot outlive the button that
// holds it.
void release(Frame& f) {
    CanvasState& state = f.state;
    auto& in = state.interaction;
    if (in.crop_drag) {
        // The exchange empties crop_drag before the request is built, so the gesture is over
        // whatever comes of the request.
        const CropDragState drag = *std::exchange(in.crop_drag, std::nullopt);
        in.pending_crop_request = state.build_crop_request(f.canvas_rect, drag);
    } else if (in.draft_kind) {
        finish_draft(state, *std::exchange(in.draft_kind, std::nullopt));
    } else {
        finish_pointer_gesture(state);
    }
    // No selection is made here: drag_marquee has already applied it frame by frame, and only the
    // rectangle is left to drop.
    in.marquee.reset();
    in.move_preview_placeholders.clear();
}

// The annotation under the pointer nearest the front of the list decides; only a text box starts editing.
Flow double_click(Frame& f, Point p) {
    const auto& annotations = f.state.document.annotations;
    // Starts at the end of the list, so of two overlapping annotations the later one is met first.
    for (auto it = annotations.rbegin(); it != annotations.rend(); ++it) {
        if (!annotation_hit_test(f.canvas_rect, f.state, *it, p)) continue;
        // A line or arrow hit first ends the search, so a text box beneath it is not opened.
        if (it->kind != CanvasAnnotationKind::Textbox) return Flow::Continue;
        f.state.begin_textbox_edit(it->id);
        return Flow::End;
    }
    return Flow::Continue;
}

Flow drag_marquee(Frame& f) {
    CanvasState& state = f.state;
    if (!f.input.pointer) return Flow::End;
    auto& marquee = *state.interaction.marquee;
    marquee.current = *f.input.pointer;
    const Rect r = geometry::normalized(marquee.start, marquee.current);

    std::vector<std::int64_t> image_ids;
    for (const auto& image : state.document.images) {
        const auto corners = image_screen_corners(f.canvas_rect, state, image);
        // Tests the upright box around the screen corners, so a rotated image is also picked where
        // only an empty corner of that box is touched. A square of side 10 turned by 45 degrees
        // has a box about 14.1 wide.
        if (rects_touch(geometry::bounding_box(corners), r)) image_ids.push_back(image.id());
    }
    std::vector<std::int64_t> annotation_ids;
    for (const auto& annotation : state.document.annotations) {
        if (rects_touch(annotation_screen_rect(f.canvas_rect, state, annotation), r)) {
            annotation_ids.push_back(annotation.id);
        }
    }
    // Both lists are rebuilt from nothing each frame, so items the shrinking marquee no longer
    // touches are not passed on.
    state.set_marquee_selection(image_ids, annotation_ids, f.input.shift);
    return f.on_canvas ? Flow::Continue : Flow::End;
}

void keys_and_camera(Frame& f, Point p) {
    CanvasState& state = f.state;
    const auto& selected = state.document.selected_annotation_ids;
    // Deleting is the shell's command; the frame must not also pan.
    if (!selected.empty() && (f.input.delete_pressed || f.input.backspace_pressed)) return;
    if (selected.size() == 1 && f.input.enter_pressed) {
        state.begin_textbox_edit(selected.front());
        return;
    }

    const float factor = f.input.zoom_delta;
    if (std::fabs(factor - 1.0f) > geometry::kEpsilon) {
        const float zoom = geometry::clamp(state.zoom * factor, CanvasState::kMinZoom, CanvasState::kMaxZoom);
        // At a limit nothing changes; recomputing the pan there would only add rounding drift.
        if (zoom != state.zoom) {
            const Point c = f.canvas_rect.center();
            // Finds the world point under the pointer with the old pan and zoom, so both must
            // still be unchanged here. The new pan keeps that point in place: with centre 100,
            // pointer 160, pan 0 and zoom 1 to 2, world is 60 and pan becomes -60, and 100 - 60 +
            // 60 * 2 is 160 again.
            const Point world = (p - c - state.pan) / state.zoom;
            state.pan = state.pan + p - (c + state.pan + world * zoom);
            state.zoom = zoom;
        }
    }
    if (f.input.scroll_delta.x != 0.0f || f.input.scroll_delta.y != 0.0f) {
        // Added in screen points without dividing by the zoom, so the content moves equally far on
        // screen at every zoom level.
        state.pan = state.pan + f.input.scroll_delta;
    }
}

}  // namespace

void handle_input(render::TextLayouter& layouter, const CanvasInputFrame& input, const Rect& canvas_rect,
                  const Rect& input_rect, const std::optional<Rect>& toolbar_rect, CanvasState& state,
                  InputEffects& effects) {
    Frame f{layouter, input, canvas_rect, state, effects, false, std::nullopt};
    const auto& pointer = input.pointer;
    f.on_canvas = pointer && input_rect.contains(*pointer) && !(toolbar_rect && toolbar_rect->contains(*pointer));
    // Tools are off while a text field takes the keys; A wins over L, and L over T.
    if (!input.wants_text) {
        if (input.key_a) {
            f.tool = CanvasAnnotationKind::Arrow;
        } else if (input.key_l) {
            f.tool = CanvasAnnotationKind::Line;
        } else if (input.key_t) {
            f.tool = CanvasAnnotationKind::Textbox;
        }
    }
    auto& in = state.interaction;

    // Comes before every hit test, so the later steps of this frame already see the moved canvas.
    if (f.on_canvas && input.canvas_dragged && input.middle_down) state.pan = state.pan + input.canvas_drag_delta;

    if (f.on_canvas && input.secondary_pressed) {
        open_context_menu(f, *pointer);
        return;
    }

    set_cursor(f);

    if (f.on_canvas && input.primary_pressed && primary_press(f, *pointer) == Flow::End) return;

    if (pointer && input.primary_down && update_drags(f, *pointer) == Flow::End) return;

    // Precedes the double click, so the second click's own gesture is finished before text editing
    // begins.
    if (input.primary_released) release(f);

    if (f.on_canvas && input.primary_double_clicked && double_click(f, *pointer) == Flow::End) return;

    if (!in.crop_drag && !in.draft_kind && in.marquee && input.primary_down && drag_marquee(f) == Flow::End) return;

    // The camera stands still during a crop or draft. A crop drag holds screen points, which would
    // slide over the image if pan or zoom changed.
    if (f.on_canvas && !in.crop_drag && !in.draft_kind) keys_and_camera(f, *pointer);
}

}  // namespace canvas::interaction
