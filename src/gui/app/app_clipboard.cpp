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
    const auto* paste = input::first_paste(frame.shell.input);
    if (!paste) return;
    const auto menu_world = std::exchange(menu_paste_world_, std::nullopt);
    if (!input::board_commands_allowed(frame.gates)) return;
    // The clipboard may have taken frames to answer: the paste lands where the pointer was at the key press, or
    // at the menu's anchor when the context menu asked for it.
    const auto world = menu_world.value_or(preferred_import_world(paste->pointer, frame.window_rect));
    paste_chain(frame.window_rect, paste->text, paste->image.get(), world);
}

void MoodQuiltApp::paste_chain(const canvas::geometry::Rect& window_rect, std::string_view text,
                               const portlatch::clipboard::ImageReadResult* image, canvas::geometry::Point world) {
    if (handle_internal_clipboard_paste_at(text, world)) return;
    if (handle_clipboard_url_import_at(window_rect, text, world)) return;
    handle_external_clipboard_image_paste_at(window_rect, image, world);
}

canvas::geometry::Point MoodQuiltApp::preferred_import_world(const portlatch::FrameInput& input,
                                                             const canvas::geometry::Rect& window_rect) const {
    return preferred_import_world(input.pointer_position, window_rect);
}

canvas::geometry::Point MoodQuiltApp::preferred_import_world(std::optional<portlatch::Vec2> pointer_position,
                                                             const canvas::geometry::Rect& window_rect) const {
    std::optional<canvas::geometry::Point> pointer;
    if (pointer_position) pointer = canvas::geometry::Point{pointer_position->x, pointer_position->y};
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
