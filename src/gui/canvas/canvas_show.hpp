// The board canvas as a widget of the GUI: `canvas::show` allocates the canvas rectangle in the current ImGui
// window, runs the canvas input (or ends the gestures while input is blocked), paints the layers on the window's
// draw list and shows the text box editor and the style toolbar. Part of the GUI library; main (UI) thread only.
#pragma once

#include <cstdint>

#include "canvas/geometry.hpp"
#include "canvas/render_items.hpp"

struct ImDrawList;
struct ImGuiContext;

namespace portlatch {
struct FrameInput;
}

namespace canvas {

class CanvasState;
class ImagePassResources;

namespace interaction {
class InputEffects;
}

namespace render {
class SvgRasterCache;
class TextLayouter;
class TextureFactory;
}  // namespace render

// What the toolkit supplies to the canvas for one frame.
struct Ui {
    ImGuiContext* context = nullptr;
    ImDrawList* draw_list = nullptr;  // the current window's
    const portlatch::FrameInput& input;
    render::TextLayouter& layouter;
    render::TextureFactory& textures;
    render::SvgRasterCache& svg_rasters;
    interaction::InputEffects& effects;
    float pixels_per_point = 1.0f;     // from the frame input
    std::uint32_t max_texture_side = 1;  // from the frame input
};

// One frame of the canvas over `canvas_rect`; pointer input counts inside `input_rect` only. `image_pass` is the
// GL image pass (none without a GL renderer: native textures are then not drawn by it). Returns the frame's
// paint statistics.
render::CanvasPaintStats show(Ui& ui, const geometry::Rect& canvas_rect, const geometry::Rect& input_rect,
                              CanvasState& state, ImagePassResources* image_pass, bool input_blocked);

namespace render {

// The style toolbar of a single selected line or arrow, and the in-place editor of the edited text box with its
// toolbar, each in an area of its own in front of the canvas.
void show_annotation_style_toolbar(Ui& ui, const geometry::Rect& canvas_rect, CanvasState& state);
void show_textbox_editor(Ui& ui, const geometry::Rect& canvas_rect, CanvasState& state);

}  // namespace render

}  // namespace canvas
