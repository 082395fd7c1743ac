// One frame of the application, its steps in their fixed order, each a small method.
#include <imgui.h>

#include <utility>

#include "app/app.hpp"
#include "canvas/canvas_show.hpp"
#include "canvas/input_adapter.hpp"
#include "canvas/render_imgui_text.hpp"
#include "search/search_overlay.hpp"
#include "ui_kit.hpp"

namespace app {

namespace {

canvas::geometry::Rect window_rect_of(const portlatch::FrameInput& input) {
    if (input.screen_rect) return {{input.screen_rect->min.x, input.screen_rect->min.y},
                                   {input.screen_rect->max.x, input.screen_rect->max.y}};
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    return {{0, 0}, {size.x, size.y}};
}

}  // namespace

void MoodQuiltApp::ui(portlatch::Frame& frame) {
    FrameState state = begin_frame(frame);                // 1
    if (import_worker_present()) take_import_results(frame);  // 2
    // After the results are taken: an item that joined is drawn with its texture in this frame, and the working
    // tier of an import shown at its overview is cancelled before it is ever made.
    drain_textures(frame);                                // 3
    take_search_replies();                                // 4
    undo_crop_step(state);                                // 5
    if (screenshot_begin_step(frame)) return;             // 6: the only early end of a frame
    copy_step(state);                                     // 7
    paste_step(state);                                    // 8
    show_hovered_sources(state);                          // 9
    if (import_worker_present()) take_dropped_sources(state);  // 10
    search_shortcut_step(state);                          // 11
    keyboard_step(state);                                 // 12
    state.sidebar_shown = sidebar_open_;
    input_shield_step(state);                             // 13
    apply_canvas_settings();                              // 14
    show_canvas(state);                                   // 15
    take_context_menu_request(state);                     // 16
    dispatch_tier_needs(state);                           // 17
    enqueue_crops();                                      // 18
    store_new_annotation();                               // 19
    persist_canvas_changes();                             // 20
    read_board_list();                                    // 21
    show_sidebar_step(state);                             // 22
    apply_sidebar_action(state);                          // 23
    close_sidebar_on_outside_click(state);                // 24
    apply_settings_change(state);                         // 25
    show_dialogs(state);                                  // 26
    if (!state.dialog_pending_at_outside_click) {         // 27
        show_context_menu(state);
        show_reopen_chip_step(state);
    }
    show_status_line_step(state);                         // 28
    show_search_overlay(state);                           // 29
    keep_menu_and_dialogs_in_front();
    save_recent_searches_if_changed();                    // 30
    deliver_screenshot(frame);                            // 31
    // A dialog or menu shown for the first time is measured in this frame and drawn in the next one.
    if (ui_kit::window_waits_for_next_frame()) frame.viewport.request_repaint();
}

MoodQuiltApp::FrameState MoodQuiltApp::begin_frame(portlatch::Frame& frame) {
    last_drain_count_ = 0;
    last_drain_ms_ = 0.0;
    FrameState state{.shell = frame, .window_rect = window_rect_of(frame.input), .gates = {}, .sidebar = {}};
    // As the previous frame left it: the field that has the focus now is the one the keys were typed into.
    state.gates.text_field_focused = ImGui::GetIO().WantTextInput;
    state.gates.dialog_pending = dialog_pending();
    state.gates.overlay_open = search_->overlay.open;
    return state;
}

// GL objects are made and deleted on this thread only: the deletions of released textures, then the uploads
// queued by import threads within the per-frame byte budget; the rest wait for another frame, asked for at once.
void MoodQuiltApp::drain_textures(portlatch::Frame& frame) {
    if (!texture_queue_) return;
    if (texture_queue_->drain(*texture_creator_).uploads_remaining) frame.viewport.request_repaint();
}

void MoodQuiltApp::take_search_replies() {
    search_->handle_results(canvas_);
    take_search_status_note();
}

// The overlay only says "Search error"; the reason (no network, a damaged model file) goes to the status line.
bool MoodQuiltApp::take_search_status_note() {
    auto note = search_->take_status_note();
    if (!note) return false;
    status_ = std::move(*note);
    return true;
}

void MoodQuiltApp::undo_crop_step(const FrameState& frame) {
    // A focused text field keeps Ctrl+Z for its own undo: a crop undo may delete the cropped asset's files.
    if (!input::board_commands_allowed(frame.gates)) return;
    if (!input::command_pressed(frame.shell.input, portlatch::Key::Z, true, false)) return;
    auto undone = crop_flow_.undo_last_crop(*textures_, canvas_, library(), active_board_id_);
    if (!undone) {
        status_ = undone.error();
    } else if (*undone) {
        status_ = "Undid crop";
    }
}

bool MoodQuiltApp::screenshot_begin_step(portlatch::Frame& frame) {
    if (screenshot_.in_flight() && render_state_) {
        portlatch::gpu_wait();
        frame.viewport.request_repaint();
    }
    if (!screenshot_.begin_frame(frame, status_)) return false;
    finish_screenshot(frame);
    return true;
}

void MoodQuiltApp::search_shortcut_step(const FrameState& frame) {
    const bool pressed = input::command_pressed(frame.shell.input, portlatch::Key::F, true, std::nullopt);
    search_->handle_shortcut(pressed, settings_.semantic_search_enabled, library(), canvas_);
}

void MoodQuiltApp::keyboard_step(FrameState& frame) {
    board_keys(frame);
    selection_keys(frame);
}

void MoodQuiltApp::show_canvas(FrameState& frame) {
    const auto& rect = frame.window_rect;
    const auto& pointer = frame.shell.input.pointer_position;
    const bool blocked = context_menu_anchor_ || dialog_pending() ||
                         search_->blocks_canvas_input(pointer ? std::optional<canvas::geometry::Point>(
                                                                    canvas::geometry::Point{pointer->x, pointer->y})
                                                              : std::nullopt);
    // The host window stays at the back: the panels drawn later in the frame come in front of it.
    ImGui::SetNextWindowPos({rect.min.x, rect.min.y});
    ImGui::SetNextWindowSize({rect.width(), rect.height()});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::Begin(kCanvasHostWindow, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoScrollWithMouse);
    canvas::ShellInputEffects effects(frame.shell.output, frame.shell.viewport);
    const auto& input = frame.shell.input;
    canvas::Ui ui{frame.shell.gui, ImGui::GetWindowDrawList(), input, *layouter_, *textures_, svg_rasters_,
                  effects, input.pixels_per_point, max_texture_side_};
    const auto input_rect = sidebar::canvas_rect(rect, frame.sidebar_shown);
    last_paint_stats_ = canvas::show(ui, rect, input_rect, canvas_, image_pass_.get(), blocked);
    ImGui::End();
    ImGui::PopStyleVar(2);
}

void MoodQuiltApp::enqueue_crops() {
    // Without a worker (no library) the pending crop waits on the canvas.
    auto queued = crop_flow_.enqueue_pending_requests(*textures_, canvas_, import_worker_.get(), max_texture_side_,
                                                      settings_.canvas_image_max_side, library());
    if (!queued) {
        status_ = queued.error();
    } else if (*queued) {
        status_ = "Cropping image";
    }
}

void MoodQuiltApp::store_new_annotation() {
    if (!library_) return;  // the drawn annotation stays pending on the canvas
    auto pending = std::exchange(canvas_.interaction.pending_annotation, std::nullopt);
    if (!pending) return;
    using data::annotation::CanvasAnnotationKind;
    const bool textbox = pending->kind == CanvasAnnotationKind::Textbox;
    auto stored = library_->create_canvas_annotation(
        pending->kind, pending->text, pending->text_size, data::annotation::CanvasAnnotationStrokeWidth::Medium,
        data::annotation::CanvasAnnotationColor::Default, textbox && settings_.default_textbox_background,
        pending->start.x, pending->start.y, pending->end.x, pending->end.y);
    if (!stored) {
        status_ = stored.error();
        return;
    }
    const std::int64_t id = stored->id;
    canvas_.add_annotation(std::move(*stored));
    switch (pending->kind) {
        case CanvasAnnotationKind::Textbox:
            canvas_.begin_textbox_edit(id);
            status_ = "Added textbox";
            break;
        case CanvasAnnotationKind::Arrow: status_ = "Added arrow"; break;
        case CanvasAnnotationKind::Line: status_ = "Added line"; break;
    }
}

void MoodQuiltApp::read_board_list() {
    if (!library_) return;
    if (auto refreshed = board_list_.refresh(*library_); !refreshed) status_ = refreshed.error();
}

void MoodQuiltApp::show_search_overlay(const FrameState& frame) {
    palette::OverlayFrame overlay{frame.shell.input,
                                  frame.shell.viewport,
                                  frame.window_rect,
                                  canvas_,
                                  settings_.import_target_canvas_area,
                                  settings_.import_gap,
                                  *textures_,
                                  *search_previews_};
    if (auto drop = palette::show_overlay(*search_, overlay); drop && !drop->empty()) {
        place_search_results(frame, *drop);
    }
    // The status line is already drawn in this frame: show a failure met by Ctrl+F or the overlay in the next.
    if (take_search_status_note()) frame.shell.viewport.request_repaint();
}

void MoodQuiltApp::save_recent_searches_if_changed() {
    if (!std::exchange(search_->recent_searches_dirty, false)) return;
    save_user_session();
}

void MoodQuiltApp::deliver_screenshot(portlatch::Frame& frame) {
    if (screenshot_.handle_event(frame, status_)) finish_screenshot(frame);
}

// A finished capture closes the window through the normal exit path; a failed one becomes the program's error.
void MoodQuiltApp::finish_screenshot(portlatch::Frame& frame) {
    if (screenshot_.failure()) {
        frame.viewport.close_with_error(*screenshot_.failure());
    } else {
        frame.viewport.close();
    }
}

}  // namespace app
