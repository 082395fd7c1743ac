// The search overlay painted over the window: the query row, recent searches, the status or the grid of result
// thumbnails, and the footer with the scope switch and key hints. It gathers the frame's keys, clicks and drags
// and hands them to the search controller's steps; it decides nothing itself. Main (UI) thread only.
#pragma once

#include <optional>
#include <string_view>

#include "canvas/canvas.hpp"
#include "canvas/geometry.hpp"
#include "canvas/render_texture.hpp"
#include "search/search_asset_preview.hpp"
#include "portlatch/src/frame_input.hpp"
#include "portlatch/src/output.hpp"
#include "search/search_controller.hpp"
#include "search/search_drop.hpp"

namespace palette {

struct OverlayFrame {
    const portlatch::FrameInput& input;
    portlatch::ViewportCommands& viewport;
    canvas::geometry::Rect window_rect;
    canvas::CanvasState& canvas;
    float target_area = 90000.0f;  // the import target area setting
    float gap = 24.0f;             // the import gap setting
    canvas::render::TextureFactory& textures;
    SearchPreviewDecoder& previews;
};

// Paints the overlay while it is open and returns the results dropped on the board or placed from the keyboard.
std::optional<search::SearchDropRequest> show_overlay(search::SearchController& controller, OverlayFrame& frame);

// A 28 × 28 key cap with `text`.
void paint_kbd_pill(std::string_view text);
// A hint text at 11 points in the faint colour, 28 points high.
void footer_hint_label(std::string_view text);

}  // namespace palette
