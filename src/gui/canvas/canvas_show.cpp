// canvas::show: the widget's allocation, input, painter and layers, and the editor and toolbar calls.
#include "canvas/canvas_show.hpp"

#include <imgui.h>

#include "canvas/canvas.hpp"
#include "canvas/image_pass_gl.hpp"
#include "canvas/input_adapter.hpp"
#include "canvas/render_annotation.hpp"
#include "canvas/render_draw_list.hpp"
#include "canvas/render_layers.hpp"
#include "canvas/render_toolbar_area.hpp"

namespace canvas {

// Each frame runs in a fixed order: free the old passes, find the toolbar's area, claim the ImGui
// item, apply input, paint, then show the toolbars. Input comes before painting, so the layers
// show the state this frame's input left behind.
render::CanvasPaintStats show(Ui& ui, const geometry::Rect& canvas_rect, const geometry::Rect& input_rect,
                              CanvasState& state, ImagePassResources* image_pass, bool input_blocked) {
    // Last frame's passes have been rendered by now; their data and texture references go.
    if (image_pass) image_pass->new_frame();

    // The text box toolbar wins, and the style toolbar is asked for only when there is none. Both
    // are measured before input runs, so `handle_input` gets the area that belongs to the state it
    // is about to change.
    auto toolbar = render::editing_textbox_toolbar_rect(state, canvas_rect);
    if (!toolbar) toolbar = render::annotation_style_toolbar_rect(state, canvas_rect);

    const ImVec2 min{canvas_rect.min.x, canvas_rect.min.y};
    const ImVec2 max{canvas_rect.max.x, canvas_rect.max.y};
    ImGui::SetCursorScreenPos(min);
    // ImGui refuses an item without area; a collapsed canvas still takes one point.
    ImGui::InvisibleButton("##canvas",
                           ImVec2(geometry::maximum(canvas_rect.width(), 1.0f),
                                  geometry::maximum(canvas_rect.height(), 1.0f)),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_MouseButtonMiddle);
    // `IsItemActive` refers to the item submitted last, so no other widget may come between the
    // button and this line.
    const CanvasWidgetState widget{ImGui::IsItemActive()};

    if (input_blocked) {
        render::end_gestures_for_blocked_input(state);
    } else {
        const auto frame = toolkit_input_frame(ImGui::GetIO(), ui.input, widget);
        interaction::handle_input(ui.layouter, frame, canvas_rect, input_rect, toolbar, state, ui.effects);
    }

    ImDrawList& draw_list = *ui.draw_list;
    // The clip is intersected with the window's own, and must be popped before the toolbars are
    // shown.
    draw_list.PushClipRect(min, max, true);
    render::DrawListPainter painter(draw_list, image_pass, render::layouter_font(ui.layouter));
    render::PaintContext context{ui.layouter,      ui.textures,          ui.svg_rasters,
                                 ui.effects,       ImGui::GetTime(),     ui.pixels_per_point,
                                 ui.max_texture_side};
    const render::CanvasPaintStats stats =
        render::paint_canvas_layers(painter, context, canvas_rect, state, image_pass != nullptr);
    draw_list.PopClipRect();

    // The statistics are already taken, so they cover the layers alone. A state change made by
    // these two calls reaches the layers in the next frame.
    render::show_annotation_style_toolbar(ui, canvas_rect, state);
    render::show_textbox_editor(ui, canvas_rect, state);
    return stats;
}

}  // namespace canvas
