// The canvas between ImGui and the window shell: one frame's CanvasInputFrame filled from ImGui's io and the
// shell's FrameInput, and the effects sink that turns the canvas's cursor and repaint requests into the frame's
// platform output and viewport commands. Part of the GUI library; main (UI) thread only.
#pragma once

#include "canvas/interaction_input.hpp"
#include "portlatch/src/output.hpp"

struct ImGuiIO;

namespace canvas {

// The canvas widget's own state this frame: held by a button (ImGui's active item).
struct CanvasWidgetState {
    bool active = false;
};

// Pointer, buttons and modifiers from io; the double click from the shell's clicks (reported on the second
// release); A, C, L and T held, and Delete, Backspace, Enter and Escape freshly pressed, from the shell's frame
// input, the same source and repeat rule as the shortcut table; zoom and pan from the frame's wheel events. Reads the current ImGui context.
interaction::CanvasInputFrame toolkit_input_frame(const ImGuiIO& io, const portlatch::FrameInput& input,
                                                  const CanvasWidgetState& widget);

// The window's cursor for a canvas cursor role.
portlatch::CursorIcon cursor_icon(interaction::CursorIcon role);

class ShellInputEffects final : public interaction::InputEffects {
public:
    ShellInputEffects(portlatch::PlatformOutput& output, portlatch::ViewportCommands& viewport)
        : output_(output), viewport_(viewport) {}

    void set_cursor(interaction::CursorIcon cursor) override { output_.cursor_icon = cursor_icon(cursor); }
    // A delay of zero or less asks for the next frame at once.
    void request_repaint_after(double seconds) override;

private:
    portlatch::PlatformOutput& output_;
    portlatch::ViewportCommands& viewport_;
};

}  // namespace canvas
