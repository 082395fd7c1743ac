// The search overlay's behaviour between painting: its keys, the typing pause, an edited query, the drag of
// results over the canvas and the pointer buttons that end it. The GUI gathers the frame's input, calls these in
// the overlay's order and paints; everything that decides lives here. Main (UI) thread only.
#pragma once

#include <optional>
#include <span>

#include "canvas/canvas.hpp"
#include "canvas/geometry.hpp"
#include "search/search_controller.hpp"
#include "search/search_drop.hpp"

namespace search {

// Where results go when they are placed, as the overlay knows it this frame.
struct PlacementFrame {
    std::optional<canvas::geometry::Point> pointer;  // screen points; none when unknown
    canvas::geometry::Rect window;                   // screen points
    float target_area = 90000.0f;                    // the import target area setting
    float gap = 24.0f;                               // the import gap setting
};

enum class OverlayKey : std::uint8_t { Up, Down, Left, Right, Enter };

struct OverlayKeyPress {
    OverlayKey key = OverlayKey::Enter;
    bool command = false;
    bool shift = false;
};

// The key table, with results and, without them, for the recent searches; nothing during a keyboard placement.
void apply_overlay_keys(SearchController& controller, canvas::CanvasState& canvas,
                        std::span<const OverlayKeyPress> keys, const PlacementFrame& frame);

// The query text changed this frame: the pause starts again, the focused result is selected alone, paging
// starts over, and an emptied text query clears the results.
void query_edited(SearchController& controller, canvas::CanvasState& canvas, SearchController::Clock::time_point now);

// Submits once 120 ms have passed since the last edit and the query differs from the one on show; true while
// the overlay must keep redrawing for it.
bool typing_pause(SearchController& controller, canvas::CanvasState& canvas, SearchController::Clock::time_point now);

// A drag leaves the panel (grown by 2 points) and then previews on the canvas under the pointer; true while it
// must keep redrawing.
bool track_drag_over_canvas(SearchController& controller, canvas::CanvasState& canvas,
                            const canvas::geometry::Rect& panel, const PlacementFrame& frame);

struct PointerButtons {
    bool primary_clicked = false;
    bool secondary_clicked = false;
    bool any_released = false;
};

struct PointerOutcome {
    std::optional<SearchDropRequest> drop;
    bool cancelled = false;  // a secondary click ended a keyboard placement
    bool redraw = false;
};

// Ends a drag or keyboard placement: a drop request when it ends outside the panel with a known pointer, else
// the preview goes and nothing is placed.
PointerOutcome apply_pointer_buttons(SearchController& controller, canvas::CanvasState& canvas,
                                     const PointerButtons& buttons, std::optional<canvas::geometry::Point> pointer);

}  // namespace search
