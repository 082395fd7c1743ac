// Start, update and finish of the move, resize, rotation, text box and line drags.
#include "canvas/interaction_gestures.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <variant>

#include "canvas/canvas.hpp"
#include "canvas/interaction.hpp"
#include "canvas/layout_snap.hpp"

namespace canvas::interaction {

using geometry::maximum;
using geometry::Point;
using geometry::Rect;

namespace {

// Screen-point lengths as world units, whatever the zoom.
float world_length(const CanvasState& state, float screen_points) {
    // The zoom is floored at the minimum so that the division stays finite even for a zoom of 0.
    // At zoom 2, the 32-point snap distance becomes 16 world units.
    return screen_points / maximum(state.zoom, CanvasState::kMinZoom);
}

// Merges several lambdas into one callable, so that `std::visit` picks the body by the alternative
// held. An alternative that no lambda accepts fails to compile, which guards the visits below when
// a gesture kind is added.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// Shared start of the image rotation and resize. It also wipes `image_transform`, so a caller
// stores its new transform after this call, and it copies what it needs from the image before it.
void take_only_image(CanvasState& state, std::int64_t id) {
    state.finish_textbox_edit();
    state.document.selected_item_ids = {id};
    state.document.selected_annotation_ids.clear();
    drop_every_gesture(state);
}

}  // namespace

// The fields are independent optionals, so this can run whatever is in progress. Nothing is marked
// dirty here: a gesture dropped this way leaves its items as the last update wrote them, whereas
// `finish_pointer_gesture` also records the change.
void drop_every_gesture(CanvasState& state) {
    auto& in = state.interaction;
    in.move_drag.reset();
    in.annotation_drag.reset();
    in.textbox_transform.reset();
    in.image_transform.reset();
    in.marquee.reset();
    in.crop_drag.reset();
    in.draft_kind.reset();
    state.clear_move_preview_placeholders();
}

// An unknown id returns before the selection or a running gesture is touched. The centre is kept
// in screen points, because `update_image_transform` gets no canvas rectangle and compares it
// directly with the pointer.
void begin_image_rotation(const Rect& canvas_rect, CanvasState& state, std::int64_t id) {
    const auto* image = state.find_image(id);
    if (!image) return;
    const float rotation = image->record.item.rotation;
    const Point centre = state.world_to_screen(canvas_rect, {image->record.item.x, image->record.item.y});
    take_only_image(state, id);
    state.interaction.image_transform = ImageTransformState{ImageTransformState::Rotate{id, rotation, centre}};
}

void begin_image_resize(const Rect& canvas_rect, CanvasState& state, std::int64_t id, std::uint8_t corner) {
    const auto* image = state.find_image(id);
    // The corner indexes the four-element array below. A result of `kNoImageHandle` (4) is
    // rejected here too.
    if (!image || corner > 3) return;
    const Rect box = geometry::bounding_box(image_screen_corners(canvas_rect, state, *image));
    // Same order as in `hit_test_image_resize_handle`, whose result is passed as `corner`. It
    // differs from the order of `image_screen_corners`, which runs around the image, so the two
    // must not be swapped.
    const Point handles[] = {box.min, {box.max.x, box.min.y}, {box.min.x, box.max.y}, box.max};
    const Point centre = box.center();
    const float scale = image->record.item.scale;
    take_only_image(state, id);
    // The start distance is half the box's diagonal: a 60 by 80 point box gives 50. Later updates
    // scale by the pointer's distance relative to this value.
    state.interaction.image_transform = ImageTransformState{
        ImageTransformState::Resize{id, scale, geometry::distance(centre, handles[corner]), centre}};
}

void begin_move_drag(const Rect& canvas_rect, CanvasState& state, Point pointer, double time) {
    auto& in = state.interaction;
    // Keeps the selection as it is and takes a snapshot of its layout, from which each later frame
    // computes positions afresh. The resets below are spelled out because `drop_every_gesture`
    // would also clear the drag just stored.
    in.move_drag =
        MoveDragState{state.selected_image_layout_items(), state.screen_to_world(canvas_rect, pointer), time, {}, false};
    in.image_transform.reset();
    in.textbox_transform.reset();
    in.annotation_drag.reset();
    in.marquee.reset();
    in.crop_drag.reset();
    in.draft_kind.reset();
    state.clear_move_preview_placeholders();
}

// Shifts each line by the whole travel since the press, applied to its snapshot rather than to its
// current position, so rounding does not build up over frames. At zoom 2, a pointer 20 points to
// the right gives a shift of 10 world units, and a start x of 100 becomes 110.
void update_annotation_drag(const Rect& canvas_rect, CanvasState& state, Point pointer) {
    const auto& drag = state.interaction.annotation_drag;
    if (!drag || geometry::distance(pointer, drag->press_pos) < kDragThreshold) return;
    const Point d = state.screen_to_world(canvas_rect, pointer) - drag->start_world;
    for (const auto& snapshot : drag->snapshots) {
        auto* annotation = state.find_annotation(snapshot.id);
        // An annotation removed during the drag is skipped; the others still follow.
        if (!annotation) continue;
        const Point start = Point{snapshot.start_x, snapshot.start_y} + d;
        const Point end = Point{snapshot.end_x, snapshot.end_y} + d;
        if (annotation->start_x != start.x || annotation->start_y != start.y || annotation->end_x != end.x ||
            annotation->end_y != end.y) {
            annotation->start_x = start.x;
            annotation->start_y = start.y;
            annotation->end_x = end.x;
            annotation->end_y = end.y;
        }
    }
}

// Moves through the states of a text box gesture: a pending move becomes a move once the pointer
// has travelled far enough, while a resize starts as one and stays one. Both work from rectangles
// taken at the press.
void update_textbox_transform(const Rect& canvas_rect, CanvasState& state, Point pointer) {
    auto& transform = state.interaction.textbox_transform;
    if (!transform) return;
    const Point world = state.screen_to_world(canvas_rect, pointer);
    if (auto* pending = std::get_if<TextboxTransformState::PendingMove>(&transform->value)) {
        // The move starts one frame after the threshold is passed; nothing moves in this one.
        if (geometry::distance(pointer, pending->press_pos) >= kDragThreshold) {
            // The new state is built from the pending lists before the variant replaces them.
            // After the assignment `pending` dangles, so the branch must return without using it.
            // The original start point is kept, so the first moving frame includes the distance
            // spent reaching the threshold.
            transform->value = TextboxTransformState::Moving{std::move(pending->ids), std::move(pending->rects),
                                                             pending->start_world};
        }
        return;
    }
    if (const auto* moving = std::get_if<TextboxTransformState::Moving>(&transform->value)) {
        const Point d = world - moving->start_world;
        for (const auto& rect : moving->rects) {
            // The far corner is derived from the moved near one, so the box keeps its size from
            // the press.
            const Point min = rect.min + d;
            state.set_textbox_world_rect(rect.id, {min, min + (rect.max - rect.min)});
        }
        return;
    }
    // The only alternative left, so `std::get` cannot throw here. The rectangle is recomputed from
    // the one at the press, which lets the box return to its old size when the pointer does.
    const auto resize = std::get<TextboxTransformState::Resize>(transform->value);
    state.set_textbox_world_rect(resize.id, resized_textbox_rect(resize.region, resize.start_rect, resize.anchor, world));
}

void update_image_transform(CanvasState& state, Point pointer, bool alt) {
    const auto& transform = state.interaction.image_transform;
    if (!transform) return;
    std::visit(Overloaded{
                   [&](const ImageTransformState::Rotate& rotate) {
                       // The angle follows the pointer's direction from the centre, not the turn
                       // since the press. The starting rotation is used only when the pointer sits
                       // on the centre, where there is no direction.
                       const Point d = pointer - rotate.centre;
                       float angle = rotate.start_rotation;
                       if (geometry::dot(d, d) > geometry::kEpsilon) {
                           // 0 with the pointer straight above the centre; screen y grows downward.
                           angle = std::atan2(d.y, d.x) + std::numbers::pi_v<float> / 2.0f;
                           // Rounds to the nearest multiple of the step, converted from degrees to
                           // radians. With a step of 15 degrees, a pointer at 50 degrees gives
                           // 3.33 steps, rounded to 3, so the image turns to 45.
                           if (state.rotation_snap_degrees > geometry::kEpsilon && !alt) {
                               const float step = state.rotation_snap_degrees * 0.017453292f;
                               angle = geometry::round_half_away(angle / step) * step;
                           }
                       }
                       auto* image = state.find_image(rotate.item_id);
                       if (image && std::fabs(image->record.item.rotation - angle) > geometry::kEpsilon) {
                           image->record.item.rotation = angle;
                       }
                   },
                   [&](const ImageTransformState::Resize& resize) {
                       auto* image = state.find_image(resize.item_id);
                       if (!image) return;
                       // Scale follows the pointer's distance from the centre: pressed at 50
                       // points and now at 75, a scale of 0.8 becomes 1.2. A start distance near
                       // zero would blow up the ratio, so the starting scale is kept then. The
                       // item's position is not changed, so the image grows about its centre.
                       const float ratio = resize.start_distance > geometry::kEpsilon
                                               ? geometry::distance(resize.centre, pointer) / resize.start_distance
                                               : 1.0f;
                       const float w = static_cast<float>(image->record.asset.width);
                       const float h = static_cast<float>(image->record.asset.height);
                       // The larger of the two limits wins, so the shorter side stops at the
                       // minimum. For 480 by 120 pixels the limits are 0.05 and 0.2, and the scale
                       // stops at 0.2. A zero width or height counts as 1 to avoid a division by
                       // zero.
                       const float floor = maximum(kMinImageSide / maximum(w, 1.0f), kMinImageSide / maximum(h, 1.0f));
                       const float scale = maximum(resize.start_scale * ratio, floor);
                       if (std::fabs(image->record.item.scale - scale) > geometry::kEpsilon) {
                           image->record.item.scale = scale;
                       }
                   },
               },
               transform->value);
}

std::optional<double> update_move_drag(const Rect& canvas_rect, CanvasState& state, Point pointer, double time) {
    auto& drag = state.interaction.move_drag;
    if (!drag) return std::nullopt;
    // Pressed 0.05 seconds ago, the call returns 0.10. Travel during the wait is not lost, since
    // the shift below is measured from the press.
    const double held = time - drag->pressed_at;
    if (held < kMoveHoldSeconds) return kMoveHoldSeconds - held;

    const Point d = state.screen_to_world(canvas_rect, pointer) - drag->start_world;
    std::vector<std::int64_t> ids;
    std::optional<Rect> group;
    // Builds the bounding rectangle of the whole selection at its unsnapped position. With nothing
    // selected `group` stays empty and snapping is skipped.
    for (const auto& item : drag->items) {
        ids.push_back(item.id);
        const Point centre = Point{item.x, item.y} + d;
        const Point half{item.width / 2.0f, item.height / 2.0f};
        const Rect rect{centre - half, centre + half};
        group = group ? geometry::union_of(*group, rect) : rect;
    }

    std::optional<Rect> choice;
    if (group) {
        // The moved images are left out, otherwise the group could snap to its own members.
        const auto obstacles = state.board_snap_obstacles_excluding(ids);
        const layout_snap::MoveSnapQuery query{*group, d, state.layout_gap, world_length(state, kMoveSnapDistance)};
        const auto best = layout_snap::best_move_snap_candidate(obstacles, query);
        choice = best;
        // Keep last frame's snap while it still holds and the new best lies close to it, so that the group
        // does not jitter between near positions.
        if (drag->snap) {
            const auto again =
                layout_snap::evaluate_candidate_rect(*drag->snap, layout_snap::AxisSnapKind::None,
                                                     layout_snap::AxisSnapKind::None, query, obstacles,
                                                     layout_snap::kRecheckIndex);
            if (again.snap_class != layout_snap::SnapClass::Rejected &&
                (!best || geometry::distance(best->center(), drag->snap->center()) <=
                              world_length(state, kMoveSnapHysteresis))) {
                choice = drag->snap;
            }
        }
        // The last word on distance, for a fresh and a kept snap alike: a target 32 or more screen
        // points from the unsnapped group is dropped and the group follows the pointer freely.
        if (choice && geometry::distance(state.world_to_screen(canvas_rect, choice->center()),
                                         state.world_to_screen(canvas_rect, group->center())) >= kMoveSnapDistance) {
            choice.reset();
        }
    }
    state.clear_move_preview_placeholders();

    // `choice` is only set when `group` is, so both can be dereferenced. One correction serves all
    // images, which keeps their arrangement: a group centred at (100, 50) with a target centred at
    // (104, 50) shifts each by (4, 0).
    const Point correction = choice ? choice->center() - group->center() : Point{};
    for (const auto& item : drag->items) {
        auto* image = state.find_image(item.id);
        if (!image) continue;
        const Point centre = Point{item.x, item.y} + d + correction;
        image->record.item.x = centre.x;
        image->record.item.y = centre.y;
    }
    // Stored even when empty, so a lost snap is not held on to in the next frame.
    drag->snap = choice;
    drag->moved = true;
    return std::nullopt;
}

// Ends at most one gesture per call. Each is moved out of the state before its items are marked,
// so the field is already empty by then. The marquee, crop and draft fields are left alone.
void finish_pointer_gesture(CanvasState& state) {
    auto& in = state.interaction;
    if (in.image_transform) {
        const auto transform = *std::exchange(in.image_transform, std::nullopt);
        state.mark_item_dirty(std::visit([](const auto& t) { return t.item_id; }, transform.value));
        return;
    }
    if (in.textbox_transform) {
        const auto transform = *std::exchange(in.textbox_transform, std::nullopt);
        std::visit(Overloaded{
                       // A click: nothing moved.
                       [](const TextboxTransformState::PendingMove&) {},
                       [&](const TextboxTransformState::Moving& moving) {
                           for (std::int64_t id : moving.ids) state.mark_annotation_dirty(id);
                       },
                       [&](const TextboxTransformState::Resize& resize) { state.mark_annotation_dirty(resize.id); },
                   },
                   transform.value);
        return;
    }
    if (in.annotation_drag) {
        // Dirty even when the pointer never left the dead zone: the release is what the library hears of.
        const auto drag = *std::exchange(in.annotation_drag, std::nullopt);
        for (std::int64_t id : drag.ids) state.mark_annotation_dirty(id);
        return;
    }
    if (in.move_drag) {
        const auto drag = *std::exchange(in.move_drag, std::nullopt);
        // A release within the hold delay moved nothing, so nothing is marked. The flag is set by
        // the first frame past the delay, however short the travel.
        if (drag.moved) {
            for (const auto& item : drag.items) state.mark_item_dirty(item.id);
        }
        state.clear_move_preview_placeholders();
    }
}

}  // namespace canvas::interaction
