// The live preview of search results over the canvas while they are dragged or waiting for the placing click:
// copies of the placed results' canvas images packed and snapped against the board, and placeholder outlines
// of the expected size for the others, packed around the pointer. Pure work on the canvas state; main thread.
#pragma once

#include <filesystem>
#include <optional>

#include "canvas/canvas.hpp"
#include "canvas/geometry.hpp"
#include "search/search_result_drag.hpp"

namespace search {

// The world size a result without a placement would take: its original's pixel size read from the file
// header (360 × 240 when there is no path or the header cannot be read), shrunk to `target_area`, never
// enlarged; a zero side keeps the size as read.
canvas::geometry::Point asset_placeholder_size(const std::optional<std::filesystem::path>& original_path,
                                               float target_area);

// Recomputes the canvas's search drag preview and hover placeholders for the pointer at `pointer_world`.
void update_search_placement_preview(canvas::CanvasState& canvas, const palette::SearchResultDragState& drag,
                                     canvas::geometry::Point pointer_world, float gap);

// Removes what the preview put on the canvas.
void clear_search_placement_preview(canvas::CanvasState& canvas);

}  // namespace search
