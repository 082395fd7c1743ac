// The copy and paste steps of the frame: the selection's payload to the system clipboard, and a paste tried as
// board items first, then as an image URL, then as a clipboard image. Neither runs while a text field has the
// keyboard focus: the field takes its own copy and paste.
#include "app/app.hpp"
#include "app/app_view.hpp"
#include "util/format.hpp"

namespace app {

void MoodQuiltApp::copy_step(FrameState& frame) {
    if (!input::board_commands_allowed(frame.gates) || !input::first_copy(frame.shell.input)) return;
    copy_selection(frame.shell.output);
}

void MoodQuiltApp::copy_selection(portlatch::PlatformOutput& output) {
    if (!has_selection()) return;
    auto copied = active_board_commands::copy_selection_to_json(canvas_);
    if (!copied) {
        status_ = copied.error();
        return;
    }
    if (!*copied) return;
    output.copy_text((*copied)->json);
    status_ = "Copied " + util::counted((*copied)->count, "item", "items");
}

void MoodQuiltApp::paste_step(FrameState& frame) {
    if (!input::board_commands_allowed(frame.gates)) return;
    const auto* paste = input::first_paste(frame.shell.input);
    if (!paste) return;
    const auto world = preferred_import_world(frame.shell.input, frame.window_rect);
    if (handle_internal_clipboard_paste_at(paste->text, world)) return;
    if (handle_clipboard_url_import_at(frame.window_rect, paste->text, world)) return;
    handle_external_clipboard_image_paste_at(frame.window_rect, world);
}

canvas::geometry::Point MoodQuiltApp::preferred_import_world(const portlatch::FrameInput& input,
                                                             const canvas::geometry::Rect& window_rect) const {
    std::optional<canvas::geometry::Point> pointer;
    if (input.pointer_position) pointer = canvas::geometry::Point{input.pointer_position->x, input.pointer_position->y};
    const auto visible = sidebar::canvas_rect(window_rect, sidebar_open_);
    return canvas_.screen_to_world(window_rect, view::preferred_screen_point(pointer, visible));
}

bool MoodQuiltApp::handle_internal_clipboard_paste_at(std::string_view text, canvas::geometry::Point world) {
    auto context = board_command_context(true);
    auto pasted = active_board_commands::paste_json_at(context, text, world.x, world.y);
    if (!pasted) return false;
    if (!*pasted) {
        status_ = pasted->error();
        return true;
    }
    status_ = (*pasted)->message;
    if ((*pasted)->needs_reload) enqueue_existing_items();
    return true;
}

}  // namespace app
