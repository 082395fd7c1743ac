// What the board switch needs of the search overlay: closing it and dropping what it put on the canvas.
// Implemented by the search controller.
#pragma once

namespace canvas {
class CanvasState;
}

namespace search {

class SearchOverlayControl {
public:
    virtual ~SearchOverlayControl() = default;

    // Closes the overlay and resets its query, results and drag state. With a canvas it also drops the
    // drag preview of search results, their placeholders and the search highlights there.
    virtual void close_overlay(canvas::CanvasState* canvas) = 0;
};

}  // namespace search
