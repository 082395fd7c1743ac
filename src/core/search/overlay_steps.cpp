// The overlay's key table, typing pause, query edits and the pointer's part in placing results.
#include "search/overlay_steps.hpp"

#include <algorithm>

#include "search/placement_preview.hpp"

namespace search {

namespace {

using canvas::geometry::Point;
using canvas::geometry::Rect;

// Turns keys, query edits and pointer state into changes of the search overlay, which the
// functions share through `controller.overlay`. An edit stamps its time and resets paging; once
// the typing has rested for 120 ms, the pause check submits the query. Keys then move the
// selection through the results or start a keyboard placement. While `overlay.drag` is set, the
// pointer's position drives the preview on the canvas, and a click or release ends the drag, as a
// drop request for the caller or with the preview cleared.
constexpr auto kTypingPause = std::chrono::milliseconds(120);
constexpr std::size_t kColumns = 5;  // results are laid out five to a row

ResultSelectionMode range_or_replace(bool shift) {
    return shift ? ResultSelectionMode::Extend : ResultSelectionMode::Replace;
}

void select_and_reveal(SearchController& controller, canvas::CanvasState& canvas, std::size_t index,
                       ResultSelectionMode mode) {
    controller.update_result_selection(index, mode);
    controller.overlay.scroll_to_selection = true;
    controller.update_canvas_highlight(canvas);
}

// Needs at least one result: with none, `size() - 1` would wrap around. The focus is clamped to
// the last result before any key uses it.
void result_key(SearchController& controller, canvas::CanvasState& canvas, const OverlayKeyPress& press,
                const PlacementFrame& frame) {
    auto& overlay = controller.overlay;
    const std::size_t last = overlay.results.size() - 1;
    const std::size_t focus = std::min(controller.focus_index(), last);
    const auto mode = range_or_replace(press.shift);
    switch (press.key) {
        case OverlayKey::Right: select_and_reveal(controller, canvas, std::min(focus + 1, last), mode); break;
        case OverlayKey::Left: select_and_reveal(controller, canvas, focus == 0 ? 0 : focus - 1, mode); break;
        // On the last loaded row with more to come, Down asks for a longer list instead of moving.
        // With 12 results, focus 10 is in row 2, as is the last index 11, so index 15 becomes the
        // pending selection.
        case OverlayKey::Down:
            if (focus / kColumns == last / kColumns && overlay.has_more) {
                // The next page's answer moves the focus one row down when it arrives.
                controller.pending_selection = {{focus + kColumns, mode}};
                overlay.result_limit += kResultPage;
                controller.submit_query(canvas);
                // With no selection left pending after the submit, nothing later would bring the
                // focus into view, so the scroll is requested here.
                if (!controller.pending_selection) overlay.scroll_to_selection = true;
            } else {
                // The clamp lets Down reach a short last row: from 8 with last index 11, 13
                // becomes 11.
                select_and_reveal(controller, canvas, std::min(focus + kColumns, last), mode);
            }
            break;
        // From the top row Up goes to the first result, not the same column: 7 gives 2, but 3
        // gives 0.
        case OverlayKey::Up: select_and_reveal(controller, canvas, focus < kColumns ? 0 : focus - kColumns, mode); break;
        case OverlayKey::Enter: {
            std::vector<std::int64_t> item_ids;
            std::vector<std::int64_t> asset_ids;
            // With the command key Enter takes every loaded result, whatever is selected.
            if (press.command) {
                for (const auto& result : overlay.results) {
                    if (result.item_ids.empty()) {
                        asset_ids.push_back(result.asset_id);
                    } else {
                        // A result placed several times contributes just its first placement.
                        item_ids.push_back(result.item_ids.front());
                    }
                }
            } else {
                item_ids = controller.selected_result_item_ids();
                asset_ids = controller.selected_unplaced_result_asset_ids();
            }
            controller.start_keyboard_placement(std::move(item_ids), std::move(asset_ids), canvas, frame.pointer,
                                                frame.window, frame.target_area, frame.gap);
            break;
        }
    }
}

// Needs at least one recent search, as `last` would wrap otherwise. Enter clamps the highlight
// again, so an index beyond the list still picks its last entry.
void recent_key(SearchController& controller, canvas::CanvasState& canvas, const OverlayKeyPress& press) {
    auto& highlight = controller.overlay.recent_highlight;
    const std::size_t last = controller.recent_searches.size() - 1;
    switch (press.key) {
        case OverlayKey::Down: highlight = std::min(highlight + 1, last); break;
        case OverlayKey::Up: highlight = highlight == 0 ? 0 : highlight - 1; break;
        case OverlayKey::Enter:
            controller.submit_recent_search(controller.recent_searches[std::min(highlight, last)], canvas);
            break;
        case OverlayKey::Left:
        case OverlayKey::Right: break;
    }
}

}  // namespace

void apply_overlay_keys(SearchController& controller, canvas::CanvasState& canvas,
                        std::span<const OverlayKeyPress> keys, const PlacementFrame& frame) {
    for (const auto& press : keys) {
        const auto& drag = controller.overlay.drag;
        // Checked before each key, so once Enter has started a keyboard placement, the remaining
        // keys of the batch are dropped.
        if (drag && drag->keyboard_placement) return;
        if (!controller.overlay.results.empty()) {
            result_key(controller, canvas, press, frame);
        } else if (!controller.recent_searches.empty()) {
            recent_key(controller, canvas, press);
        }
    }
}

void query_edited(SearchController& controller, canvas::CanvasState& canvas, SearchController::Clock::time_point now) {
    auto& overlay = controller.overlay;
    overlay.last_edit_at = now;
    if (overlay.results.empty()) {
        overlay.selection.clear();
    } else {
        // An edit shrinks a multiple selection to the focused result, clamped to the list.
        overlay.selection.select_only(std::min(controller.focus_index(), overlay.results.size() - 1));
    }
    overlay.recent_highlight = 0;
    overlay.result_limit = kResultPage;
    overlay.has_more = false;
    // A row move still waiting for the next page belongs to the query before the edit and must not
    // be applied to the new one.
    controller.pending_selection.reset();
    // An emptied query drops its results at once, without waiting for the typing pause, unless an
    // image pivot still gives the search a subject.
    if (trimmed_query(overlay.query).empty() && !overlay.image_pivot) {
        overlay.results.clear();
        overlay.selection.clear();
        SearchController::clear_canvas_highlight(canvas);
    }
}

// Returns false when there was no edit or the query has just been submitted. True covers both a
// pause still running and a trimmed query equal to the applied one, so adding a trailing space
// sends nothing.
bool typing_pause(SearchController& controller, canvas::CanvasState& canvas, SearchController::Clock::time_point now) {
    auto& overlay = controller.overlay;
    if (!overlay.last_edit_at) return false;
    // The edit time stays set, so a search answered "Loading model…" is sent again on later frames.
    if (now - *overlay.last_edit_at >= kTypingPause && trimmed_query(overlay.query) != overlay.applied_query) {
        controller.submit_query(canvas);
        return false;
    }
    return true;
}

bool track_drag_over_canvas(SearchController& controller, canvas::CanvasState& canvas, const Rect& panel,
                            const PlacementFrame& frame) {
    auto& drag = controller.overlay.drag;
    if (!drag) return false;
    if (!drag->outside_panel && !drag->keyboard_placement) {
        // The pointer must pass the panel's edge by more than 2 points before the drag counts as
        // outside. From then on `outside_panel` stays set, so returning over the panel does not
        // stop the preview.
        const Rect grown{panel.min - Point{2, 2}, panel.max + Point{2, 2}};
        if (!frame.pointer || grown.contains(*frame.pointer)) return false;
        drag->outside_panel = true;
    }
    if (frame.pointer) {
        // Undoes the view transform: with the pointer at x 500, window centre 400, pan 20 and zoom
        // 2, the world x is 40.
        const Point world = (*frame.pointer - frame.window.center() - canvas.pan) / canvas.zoom;
        update_search_placement_preview(canvas, *drag, world, frame.gap);
    }
    return true;
}

PointerOutcome apply_pointer_buttons(SearchController& controller, canvas::CanvasState& canvas,
                                     const PointerButtons& buttons, std::optional<Point> pointer) {
    auto& drag = controller.overlay.drag;
    PointerOutcome outcome;
    if (!drag) return outcome;
    // Dereferences `pointer`, so both callers test it first.
    const auto drop_of = [&](const palette::SearchResultDragState& taken) {
        return SearchDropRequest{taken.item_ids, taken.asset_ids, *pointer};
    };
    // A keyboard placement follows clicks and ignores releases; the secondary button is tested
    // first and wins if both were clicked.
    if (drag->keyboard_placement) {
        if (buttons.secondary_clicked) {
            controller.cancel_pending_placement(canvas);
            outcome.cancelled = true;
            outcome.redraw = true;
        } else if (buttons.primary_clicked) {
            const auto taken = *std::exchange(drag, std::nullopt);
            if (pointer) {
                outcome.drop = drop_of(taken);
                outcome.redraw = true;
            } else {
                clear_search_placement_preview(canvas);
            }
        }
        return outcome;
    }
    if (!buttons.any_released) return outcome;
    // Moves the drag out before anything else, so it is over whether or not a drop follows.
    const auto taken = *std::exchange(drag, std::nullopt);
    // A release that never left the panel, or has no pointer position, places nothing.
    if (taken.outside_panel && pointer) {
        outcome.drop = drop_of(taken);
    } else {
        clear_search_placement_preview(canvas);
    }
    outcome.redraw = true;
    return outcome;
}

}  // namespace search
