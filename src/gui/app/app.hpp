// The application state of the window and its side of the shell's interface: creation, the per-frame `ui`,
// `on_exit` and the clear colour, with the board actions and the host side of the board switch.
// Owned by the shell for the window's lifetime; main thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "active_board_commands.hpp"
#include "app/app_config.hpp"
#include "app/app_input.hpp"
#include "app/context_menu.hpp"
#include "app/shortcuts.hpp"
#include "app/screenshot.hpp"
#include "board_switch.hpp"
#include "canvas/canvas.hpp"
#include "canvas/geometry.hpp"
#include "canvas/render_items.hpp"
#include "canvas/render_svg.hpp"
#include "canvas/render_texture.hpp"
#include "crop_flow.hpp"
#include "data/board_item.hpp"
#include "data/session.hpp"
#include "document_persistence.hpp"
#include "import_intake/import_intake.hpp"
#include "import_intake/import_intake_drop.hpp"
#include "jobs/import_worker.hpp"
#include "platform/gl_texture_creator.hpp"
#include "platform/texture_queue.hpp"
#include "portlatch/src/shell.hpp"
#include "residency/residency.hpp"
#include "residency/residency_apply.hpp"
#include "search/search_asset_preview.hpp"
#include "search/search_backend.hpp"
#include "search/search_controller.hpp"
#include "search/search_drop.hpp"
#include "sidebar/sidebar_model.hpp"
#include "storage/board_list.hpp"
#include "storage/db.hpp"
#include "storage/library_lock.hpp"
#include "util/result.hpp"

namespace canvas {
class ImagePassResources;
namespace render {
class ImGuiTextLayouter;
}
}  // namespace canvas

namespace app {

// The board the user asked to delete; while present the "Delete board?" dialog shows.
struct PendingBoardDelete {
    std::string name;
    std::int64_t board_id = 0;
};

class MoodQuiltApp final : public portlatch::App, public board_switch::BoardSwitchHost {
public:
    // Fonts, style, largest texture side, then the library and, with it, the session and the active board's
    // items. A storage failure gives a working state without library; only unreadable fonts stop the program.
    // `search_service` makes the semantic search service (tests give one with a fixture model); without one, the
    // service with the packaged model, whose replies and events ask for a frame.
    static util::Result<std::unique_ptr<MoodQuiltApp>> create(portlatch::CreationContext& context,
                                                              const AppConfig& config,
                                                              search::SearchBackendFactory search_service = {});

    // Joins the import threads, then closes the texture queue: the GL context goes after the application, and
    // destroying it frees every name.
    ~MoodQuiltApp() override;

    // ---- The shell's interface ----
    void ui(portlatch::Frame& frame) override;
    void on_exit() override;
    std::array<float, 4> clear_color() const override;
    void on_pixels_per_point_changed(float pixels_per_point) override;

    // ---- Board actions ----
    data::session::UserSession current_user_session() const override;
    void save_user_session() override;
    // Commits the canvas's pending changes and, when it differs from the last one saved, the session.
    void persist_canvas_changes();
    // An error of the switch goes to the status line; switching to the active board does nothing.
    void switch_to_board(std::int64_t board_id);
    // Creates the next free "Board {n}" and switches to it; `show_sidebar` opens the sidebar as well.
    void create_and_switch_board(bool show_sidebar);
    // Asks for confirmation: the "Delete board?" dialog shows under the board's name ("Board" when it is gone).
    void request_board_delete(std::int64_t board_id);
    // The buttons of the "Delete board?" dialog.
    void cancel_board_delete();
    void confirm_board_delete();

    // ---- Selection commands (app_selection.cpp): the outcome goes to the status line ----
    void delete_selected_items_from_board();
    void duplicate_selection_with_gap();
    void move_selected_canvas_items_to_front();
    void move_selected_canvas_items_to_back();
    // The context menu's rows for the current selection.
    std::vector<ContextMenuItem> context_menu_items() const;
    // The buttons of the removal dialog.
    void cancel_asset_removal();
    void confirm_asset_removal();

    // ---- The board switch's host ----
    std::int64_t active_board_id() const override { return active_board_id_; }
    canvas::CanvasState& canvas_state() override { return canvas_; }
    crop_flow::CropFlow& crop_flow_state() override { return crop_flow_; }
    document_persistence::DocumentPersistence& persistence() override { return persistence_; }
    const storage::db::Library* library() const override { return library_ ? &*library_ : nullptr; }
    search::SearchOverlayControl& search_overlay() override { return *search_; }
    void set_status(std::string text) override { status_ = std::move(text); }
    void enqueue_existing_items() override;
    void load_active_board_viewport() override;
    void restore_active_board_import_placeholders() override;

    // ---- Paste ----
    // Where a paste lands: the pointer inside the visible canvas area, else that area's centre, in the world.
    canvas::geometry::Point preferred_import_world(const portlatch::FrameInput& input,
                                                   const canvas::geometry::Rect& window_rect) const;
    canvas::geometry::Point preferred_import_world(std::optional<portlatch::Vec2> pointer_position,
                                                   const canvas::geometry::Rect& window_rect) const;
    // True when the text was a board-items payload (pasted, or its error shown).
    bool handle_internal_clipboard_paste_at(std::string_view text, canvas::geometry::Point world);

    // ---- Read access for tests and the panels ----
    const std::string& status() const { return status_; }
    // The status line as the latest frame drew it (fitted to its space), and where it could draw.
    const std::string& shown_status_line() const { return shown_status_line_; }
    const canvas::geometry::Rect& status_line_rect() const { return status_line_rect_; }
    // The board list as the latest frame read it from the library.
    const std::vector<data::board_item::BoardSummary>& shown_boards() const { return board_list_.boards(); }
    std::uint32_t max_texture_side() const { return max_texture_side_; }
    const data::session::WorkspaceSettings& settings() const { return settings_; }
    bool sidebar_open() const { return sidebar_open_; }
    sidebar::SidebarTab sidebar_tab() const { return sidebar_tab_; }
    const canvas::CanvasState& canvas() const { return canvas_; }
    const canvas::render::SvgRasterCache& svg_rasters() const { return svg_rasters_; }
    // At least one image or annotation is selected.
    bool has_selection() const { return selection_counts().any(); }
    SelectionCounts selection_counts() const {
        return {canvas_.document.selected_item_ids.size(), canvas_.document.selected_annotation_ids.size()};
    }
    const std::optional<PendingBoardDelete>& pending_board_delete() const { return pending_board_delete_; }
    const std::optional<canvas::geometry::Point>& context_menu_anchor() const { return context_menu_anchor_; }
    const std::optional<std::vector<std::int64_t>>& pending_asset_removal() const { return pending_asset_removal_; }
    const search::SearchController& search() const { return *search_; }

private:
    // What one frame computes once and its steps share.
    struct FrameState {
        portlatch::Frame& shell;
        canvas::geometry::Rect window_rect;
        input::FrameGates gates;
        bool sidebar_shown = false;  // after the keyboard step
        sidebar::SidebarResponse sidebar;
        bool dialog_pending_at_outside_click = false;
        bool context_menu_opened = false;  // in this frame's step 16
        bool reopen_chip_shown = false;
    };

    MoodQuiltApp(const AppConfig& config, const portlatch::CreationContext& context,
                 search::SearchBackendFactory search_service);

    // The ImGui window the canvas draws in, at the back of the stacking order.
    static constexpr const char* kCanvasHostWindow = "##canvas_host";
    // The context menu's window, kept in front of every panel.
    static constexpr const char* kContextMenuWindow = "##context-menu";

    // The board deletion or the asset removal waits for its confirmation.
    bool dialog_pending() const { return pending_board_delete_ || pending_asset_removal_; }

    // ---- Creation (app.cpp) ----
    void open_library(const AppConfig& config);
    void apply_session(const data::session::UserSession& session);
    void apply_camera(float pan_x, float pan_y, float zoom, data::board_item::CanvasBackground background);
    void make_text_layouter();

    // ---- The frame's steps, in order: in app_frame.cpp, or in the file named on the step's line ----
    FrameState begin_frame(portlatch::Frame& frame);                 // 1
    void take_import_results(portlatch::Frame& frame);               // 2, app_import.cpp
    void drain_textures(portlatch::Frame& frame);                     // 3
    void take_search_replies();                                       // 4
    bool take_search_status_note();
    void undo_crop_step(const FrameState& frame);                     // 5
    bool screenshot_begin_step(portlatch::Frame& frame);              // 6
    void copy_step(FrameState& frame);                                // 7, app_clipboard.cpp
    void paste_step(FrameState& frame);                               // 8, app_clipboard.cpp
    void show_hovered_sources(const FrameState& frame);               // 9, app_import.cpp
    void take_dropped_sources(const FrameState& frame);               // 10, app_import.cpp
    void search_shortcut_step(const FrameState& frame);               // 11
    void keyboard_step(FrameState& frame);                            // 12
    void input_shield_step(const FrameState& frame);                  // 13, app_panels.cpp
    void apply_canvas_settings();                                     // 14, app.cpp
    void show_canvas(FrameState& frame);                              // 15
    void take_context_menu_request(FrameState& frame);               // 16, app_context_menu.cpp
    void dispatch_tier_needs(const FrameState& frame);                // 17, app_import.cpp
    void enqueue_crops();                                             // 18
    void store_new_annotation();                                      // 19
    // 20: persist_canvas_changes, public above (app_board_actions.cpp).
    void read_board_list();                                           // 21
    void show_sidebar_step(FrameState& frame);                        // 22, app_panels.cpp
    void apply_sidebar_action(const FrameState& frame);               // 23, app_panels.cpp
    void close_sidebar_on_outside_click(FrameState& frame);           // 24, app_panels.cpp
    void apply_settings_change(const FrameState& frame);              // 25, app_panels.cpp
    void show_dialogs(const FrameState& frame);                       // 26, app_panels.cpp
    void show_context_menu(FrameState& frame);                        // 27.1, app_context_menu.cpp
    void show_reopen_chip_step(FrameState& frame);                    // 27.2, app_panels.cpp
    void show_status_line_step(const FrameState& frame);              // 28, app_panels.cpp
    void show_search_overlay(const FrameState& frame);                // 29
    void keep_menu_and_dialogs_in_front();                            // app_panels.cpp
    void save_recent_searches_if_changed();                           // 30
    void deliver_screenshot(portlatch::Frame& frame);                 // 31
    void finish_screenshot(portlatch::Frame& frame);
    void show_removal_dialog(bool escape);                            // app_panels.cpp
    void handle_context_menu_action(ContextMenuAction action, FrameState& frame);  // app_context_menu.cpp
    void paste_at_menu_anchor(const FrameState& frame);                            // app_context_menu.cpp
    // The selection's payload to the clipboard, with "Copied {} {}" (app_clipboard.cpp).
    void copy_selection(portlatch::PlatformOutput& output);

    // ---- Keyboard (app_keyboard.cpp) ----
    void board_keys(const FrameState& frame);
    void selection_keys(const FrameState& frame);
    void run_shortcut(ShortcutAction action, const FrameState& frame);

    // ---- Board actions (app_board_actions.cpp) ----
    void rename_board(std::int64_t board_id, const std::string& name);
    active_board_commands::BoardCommandContext board_command_context(bool leave_out_sidebar);

    // ---- Imports (app_import.cpp) ----
    void start_import_worker();
    bool import_worker_present() const;
    void queue_existing_image_loads(const std::vector<data::board_item::BoardItemWithAsset>& items);
    void restore_import_placeholders_from_intake();
    bool handle_clipboard_url_import_at(const canvas::geometry::Rect& window_rect, std::string_view text,
                                        canvas::geometry::Point world);
    void handle_external_clipboard_image_paste_at(const canvas::geometry::Rect& window_rect,
                                                  const portlatch::clipboard::ImageReadResult* image,
                                                  canvas::geometry::Point world);
    // Board items, then a URL, then the clipboard image.
    void paste_chain(const canvas::geometry::Rect& window_rect, std::string_view text,
                     const portlatch::clipboard::ImageReadResult* image, canvas::geometry::Point world);
    void integrate_crop(jobs::import::CroppedCanvasItem cropped);
    // ---- Search (app_search.cpp) ----
    void start_search_service();
    void place_search_results(const FrameState& frame, const search::SearchDropRequest& request);
    // An error of the indexing request, for the caller to show or drop.
    std::optional<std::string> queue_for_indexing(const std::optional<residency::IndexRequest>& request);
    import_intake::DropContext import_context(const canvas::geometry::Rect& window_rect,
                                              canvas::geometry::Point world) const;

    std::string status_;
    std::string shown_status_line_;
    canvas::geometry::Rect status_line_rect_;
    screenshot::ScreenshotCapture screenshot_;
    bool render_state_ = false;  // a GL context the frame can wait on before a capture
    // With a GL context: the queue through which import threads have preview textures made (their render state)
    // and the GL side that drains it at the start of every frame. Null and empty without one.
    std::shared_ptr<platform::texture_queue::TextureQueue> texture_queue_;
    std::optional<platform::gl_texture_creator::GlTextureCreator> texture_creator_;
    // Wakes the loop from import threads once a result is sent (safe from any thread, and after SDL is gone).
    portlatch::RepaintRequester repaint_;
    // Where the context menu's paste lands once the clipboard read it asked for arrives as a paste event.
    std::optional<canvas::geometry::Point> menu_paste_world_;
    std::uint32_t max_texture_side_ = 1;
    // Held from before the library opens until the program ends: one program per library.
    std::optional<storage::library_lock::LibraryLock> library_lock_;
    std::optional<storage::db::Library> library_;
    // The sidebar's list, queried again only when the library changed since the frame that last read it; its
    // `boards()` are the list as the latest frame read it (empty without a library or after a failed read).
    storage::board_list::BoardListReader board_list_;
    std::optional<std::chrono::steady_clock::time_point> perf_started_at_;
    std::int64_t active_board_id_ = 1;
    data::session::WorkspaceSettings settings_;
    bool sidebar_open_ = false;
    sidebar::SidebarTab sidebar_tab_ = sidebar::SidebarTab::Settings;
    document_persistence::DocumentPersistence persistence_;
    std::optional<PendingBoardDelete> pending_board_delete_;
    std::optional<std::vector<std::int64_t>> pending_asset_removal_;
    std::optional<canvas::geometry::Point> context_menu_anchor_;
    bool first_startup_image_shown_ = false;
    std::uint64_t last_drain_count_ = 0;
    double last_drain_ms_ = 0.0;
    canvas::render::CanvasPaintStats last_paint_stats_;

    // What the canvas draws with. The texture factory outlives the canvas and the crop flow, whose images hold
    // its textures; the image pass exists only with a GL context.
    std::unique_ptr<canvas::render::TextureFactory> textures_;
    std::unique_ptr<canvas::render::ImGuiTextLayouter> layouter_;
    canvas::render::SvgRasterCache svg_rasters_;
    std::unique_ptr<canvas::ImagePassResources> image_pass_;
    canvas::CanvasState canvas_;
    crop_flow::CropFlow crop_flow_;

    // The search overlay's state holds preview textures, so it goes before the texture factory; the decoder's
    // threads are joined before the overlay's slots go.
    std::unique_ptr<search::SearchController> search_;
    std::unique_ptr<palette::SearchPreviewDecoder> search_previews_;

    // Imports in flight: their placeholders per board, the tier loads and backfills queued, and the image sizes
    // of the files being dragged over the window.
    import_intake::ImportIntake import_intake_;
    residency::ImageResidencyCoordinator residency_;
    import_intake::HoverDimensions hover_dimensions_;
    import_intake::DropBacklog drop_backlog_;  // dropped files still to be reserved, a slice a frame
    // Present exactly when the library opened. Declared last so that it goes first: its threads are joined
    // before anything a running job's result could still reach (textures, canvas) is released.
    std::unique_ptr<jobs::import::ImportWorker> import_worker_;
};

}  // namespace app
