// Filling the canvas's input frame from ImGui and the shell, and mapping its cursor roles and repaint requests.
#include "canvas/input_adapter.hpp"

#include <imgui.h>

namespace canvas {

using interaction::CursorIcon;

interaction::CanvasInputFrame toolkit_input_frame(const ImGuiIO& io, const portlatch::FrameInput& input,
                                                  const CanvasWidgetState& widget) {
    interaction::CanvasInputFrame frame;
    if (ImGui::IsMousePosValid(&io.MousePos)) frame.pointer = geometry::Point{io.MousePos.x, io.MousePos.y};

    frame.primary_pressed = io.MouseClicked[ImGuiMouseButton_Left];
    frame.primary_released = io.MouseReleased[ImGuiMouseButton_Left];
    frame.primary_down = io.MouseDown[ImGuiMouseButton_Left];
    // ImGui flags a double click on the second press; the canvas wants it on the second release.
    frame.primary_double_clicked = input.double_clicked(portlatch::PointerButton::primary);
    frame.secondary_pressed = io.MouseClicked[ImGuiMouseButton_Right];
    frame.middle_down = io.MouseDown[ImGuiMouseButton_Middle];

    // Keys come from the frame's own events, as every command's do: held tools from the key state, and presses
    // fresh only (an auto-repeat of Delete or Enter is not a second press).
    using portlatch::Key;
    frame.key_a = input.key_held(Key::A);
    frame.key_c = input.key_held(Key::C);
    frame.key_l = input.key_held(Key::L);
    frame.key_t = input.key_held(Key::T);
    frame.delete_pressed = input.key_pressed_any_modifiers(Key::Delete);
    frame.backspace_pressed = input.key_pressed_any_modifiers(Key::Backspace);
    frame.enter_pressed = input.key_pressed_any_modifiers(Key::Enter);
    frame.escape_pressed = input.escape_pressed();
    frame.shift = io.KeyShift;
    frame.alt = io.KeyAlt;
    frame.wants_text = io.WantTextInput;

    // Ctrl with the wheel zooms; the wheel alone pans like a scrolled page.
    frame.zoom_delta = input.zoom_delta();
    const portlatch::Vec2 scroll = input.translation_delta();
    frame.scroll_delta = {scroll.x, scroll.y};

    frame.canvas_dragged = widget.active;
    frame.canvas_drag_delta = {io.MouseDelta.x, io.MouseDelta.y};
    frame.time = ImGui::GetTime();
    return frame;
}

portlatch::CursorIcon cursor_icon(CursorIcon role) {
    switch (role) {
        case CursorIcon::Grab: return portlatch::CursorIcon::grab;
        case CursorIcon::Grabbing: return portlatch::CursorIcon::grabbing;
        case CursorIcon::Text: return portlatch::CursorIcon::text;
        case CursorIcon::ResizeNwSe: return portlatch::CursorIcon::resize_nw_se;
        case CursorIcon::ResizeNeSw: return portlatch::CursorIcon::resize_ne_sw;
        case CursorIcon::ResizeVertical: return portlatch::CursorIcon::resize_vertical;
        case CursorIcon::ResizeHorizontal: return portlatch::CursorIcon::resize_horizontal;
        case CursorIcon::Default: break;
    }
    return portlatch::CursorIcon::default_arrow;
}

void ShellInputEffects::request_repaint_after(double seconds) {
    if (seconds > 0.0) {
        viewport_.request_repaint_after(std::chrono::duration<double>(seconds));
    } else {
        viewport_.request_repaint();
    }
}

}  // namespace canvas
