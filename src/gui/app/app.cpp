// Application creation, the exit callback, the clear colour and the host side of loading the active board.
#include "app/app.hpp"

#include <imgui.h>

#include <algorithm>

#include "canvas/image_pass_gl.hpp"
#include "canvas/render_imgui_text.hpp"
#include "canvas/render_texture_ids.hpp"
#include "platform/gl_texture_factory.hpp"
#include "theme.hpp"
#include "util/format.hpp"

namespace app {

MoodQuiltApp::MoodQuiltApp(const AppConfig& config, const portlatch::CreationContext& context,
                           search::SearchBackendFactory search_service)
    : screenshot_(config.screenshot_path),
      render_state_(context.gpu_available),
      repaint_(context.repaint),
      max_texture_side_(static_cast<std::uint32_t>(std::max(context.max_texture_side, 1))) {
    if (config.perf_log) perf_started_at_ = std::chrono::steady_clock::now();
    if (context.gpu_available) {
        texture_queue_ = platform::texture_queue::TextureQueue::create();
        texture_creator_.emplace();
        textures_ = std::make_unique<platform::gl_texture_factory::GlTextureFactory>(texture_queue_,
                                                                                      max_texture_side_);
        image_pass_ = std::make_unique<canvas::ImagePassResources>();
    } else {
        textures_ = std::make_unique<canvas::render::IdOnlyTextureFactory>();
    }
    make_text_layouter();
    const portlatch::RepaintRequester repaint = repaint_;
    if (!search_service) {
        search_service = search::service_backend_factory(
            {.model_loader = {}, .wake = [repaint] { repaint.request_repaint(); }});
    }
    search_ = std::make_unique<search::SearchController>(std::move(search_service));
    // As many preview decodes at once as interactive imports, so that previews never crowd out an import.
    const auto lanes = jobs::import::import_worker_config_for(jobs::import::available_processors());
    search_previews_ = std::make_unique<palette::SearchPreviewDecoder>(std::max(lanes.interactive, lanes.general),
                                                                       [repaint] { repaint.request_repaint(); });
}

MoodQuiltApp::~MoodQuiltApp() {
    // The import threads go first: a job still running finishes while the queue can still take its texture.
    import_worker_.reset();
    if (texture_queue_) texture_queue_->close();
}

util::Result<std::unique_ptr<MoodQuiltApp>> MoodQuiltApp::create(portlatch::CreationContext& context,
                                                                  const AppConfig& config,
                                                                  search::SearchBackendFactory search_service) {
    if (auto fonts = theme::install_fonts(context.pixels_per_point); !fonts) return util::fail(fonts.error());
    // ImGui has one style and no system theme to follow, so the dark look is simply the style.
    theme::apply_style(ImGui::GetStyle());
    std::unique_ptr<MoodQuiltApp> state(new MoodQuiltApp(config, context, std::move(search_service)));
    state->open_library(config);
    return state;
}

void MoodQuiltApp::open_library(const AppConfig& config) {
    if (!config.library_root) {
        status_ = util::format("Storage unavailable: {}", config.library_root.error());
        return;
    }
    // Before anything is read or written: a second program on the library touches nothing.
    auto lock = storage::library_lock::LibraryLock::acquire(*config.library_root);
    if (!lock) {
        status_ = util::format("Storage unavailable: {}", lock.error());
        return;
    }
    library_lock_ = std::move(*lock);
    auto library = storage::db::Library::initialize(*config.library_root);
    if (!library) {
        status_ = util::format("Storage unavailable: {}", library.error());
        return;
    }
    library_ = std::move(*library);
    start_import_worker();
    status_ = "Library ready";
    if (auto session = library_->load_user_session(); session) {
        apply_session(*session);
    } else {
        status_ = session.error();
    }
    start_search_service();
    enqueue_existing_items();
}

void MoodQuiltApp::apply_session(const data::session::UserSession& session) {
    apply_camera(session.camera_pan_x, session.camera_pan_y, session.camera_zoom, session.canvas_background);
    active_board_id_ = session.active_board_id;
    settings_ = session.workspace_settings;
    settings_.semantic_search_enabled = true;  // whatever was stored
    sidebar_open_ = session.sidebar_open;
    sidebar_tab_ = session.sidebar_tab == "boards" ? sidebar::SidebarTab::Boards : sidebar::SidebarTab::Settings;
    search_->set_recent_searches(session.recent_searches);
    apply_canvas_settings();
    persistence_.last_saved_session = current_user_session();
}

void MoodQuiltApp::apply_camera(float pan_x, float pan_y, float zoom, data::board_item::CanvasBackground background) {
    canvas_.pan = {pan_x, pan_y};
    canvas_.zoom = canvas::geometry::clamp(zoom, canvas::CanvasState::kMinZoom, canvas::CanvasState::kMaxZoom);
    canvas_.background = background;
}

void MoodQuiltApp::apply_canvas_settings() {
    canvas_.layout_gap = canvas::geometry::maximum(settings_.import_gap, 0.0f);
    canvas_.rotation_snap_degrees = canvas::geometry::maximum(settings_.rotation_snap_degrees, 0.0f);
}

void MoodQuiltApp::load_active_board_viewport() {
    if (!library_) return;
    auto loaded = library_->load_session_viewport();
    if (!loaded) {
        status_ = loaded.error();
        return;
    }
    active_board_id_ = loaded->active_board_id;
    const auto& viewport = loaded->viewport;
    apply_camera(viewport.pan_x, viewport.pan_y, viewport.zoom, viewport.background);
    // The loaded viewport is what the library holds already: not an unsaved change.
    persistence_.last_saved_session = current_user_session();
}

void MoodQuiltApp::restore_active_board_import_placeholders() { restore_import_placeholders_from_intake(); }

void MoodQuiltApp::on_exit() { save_user_session(); }

std::array<float, 4> MoodQuiltApp::clear_color() const {
    return {10.0f / 255.0f, 10.0f / 255.0f, 10.0f / 255.0f, 1.0f};
}

void MoodQuiltApp::on_pixels_per_point_changed(float pixels_per_point) {
    (void)theme::install_fonts(pixels_per_point);  // the same fonts were readable at creation
    // Baking again frees the fonts the layouter and its cached rows were made with.
    make_text_layouter();
    canvas_.render.textbox_layout_cache.clear();
}

void MoodQuiltApp::make_text_layouter() {
    layouter_ = std::make_unique<canvas::render::ImGuiTextLayouter>(theme::largest_proportional_font());
}

}  // namespace app
