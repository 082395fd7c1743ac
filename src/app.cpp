// Application creation, the exit callback and the frame steps built so far (the texture queue's drain and the two
// screenshot steps).
#include "app.hpp"

#include <imgui.h>

#include "theme.hpp"
#include "util/format.hpp"

namespace app {

MoodQuiltApp::MoodQuiltApp(const AppConfig& config, const portlatch::CreationContext& context)
    : screenshot_(config.screenshot_path),
      render_state_(context.gpu_available),
      repaint_(context.repaint),
      max_texture_side_(static_cast<std::uint32_t>(std::max(context.max_texture_side, 1))) {
    if (config.perf_log) perf_started_at_ = std::chrono::steady_clock::now();
    if (context.gpu_available) {
        texture_queue_ = platform::texture_queue::TextureQueue::create();
        texture_creator_.emplace();
    }
}

MoodQuiltApp::~MoodQuiltApp() {
    if (texture_queue_) texture_queue_->close();
}

util::Result<std::unique_ptr<MoodQuiltApp>> MoodQuiltApp::create(portlatch::CreationContext& context,
                                                                  const AppConfig& config) {
    if (auto fonts = theme::install_fonts(context.pixels_per_point); !fonts) return util::fail(fonts.error());
    // ImGui has one style and no system theme to follow, so the dark look is simply the style.
    theme::apply_style(ImGui::GetStyle());
    std::unique_ptr<MoodQuiltApp> state(new MoodQuiltApp(config, context));
    state->open_library(config);
    return state;
}

void MoodQuiltApp::open_library(const AppConfig& config) {
    if (!config.library_root) {
        status_ = util::format("Storage unavailable: {}", config.library_root.error());
        return;
    }
    auto library = storage::db::Library::initialize(*config.library_root);
    if (!library) {
        status_ = util::format("Storage unavailable: {}", library.error());
        return;
    }
    library_ = std::move(*library);
    // Join point: the import worker starts here once it exists, with `texture_queue_` as its render state and a
    // frame requester calling `repaint_`.
    status_ = "Library ready";
    if (auto session = library_->load_user_session(); session) {
        apply_session(*session);
    } else {
        status_ = session.error();
    }
    // Join points: the search service starts and the active board's items are queued once they exist.
}

void MoodQuiltApp::apply_session(const data::session::UserSession& session) {
    loaded_session_ = session;
    active_board_id_ = session.active_board_id;
    settings_ = session.workspace_settings;
    settings_.semantic_search_enabled = true;  // whatever was stored
    sidebar_open_ = session.sidebar_open;
    sidebar_tab_ = session.sidebar_tab == "boards" ? SidebarTab::boards : SidebarTab::settings;
}

data::session::UserSession MoodQuiltApp::current_user_session() const {
    data::session::UserSession session = loaded_session_;
    session.active_board_id = active_board_id_;
    session.workspace_settings = settings_;
    session.sidebar_open = sidebar_open_;
    session.sidebar_tab = sidebar_tab_ == SidebarTab::settings ? "settings" : "boards";
    return session;
}

void MoodQuiltApp::save_user_session() {
    if (!library_) return;
    if (auto saved = library_->save_user_session(current_user_session()); !saved) status_ = saved.error();
}

void MoodQuiltApp::ui(portlatch::Frame& frame) {
    // Before import results are taken, so an item normally joins the canvas with its texture already made.
    drain_textures(frame);

    // Screenshot, first step: a frame that finishes the capture ends here.
    if (screenshot_.in_flight() && render_state_) {
        portlatch::gpu_wait();
        frame.viewport.request_repaint();
    }
    if (screenshot_.begin_frame(frame, status_)) {
        finish_screenshot(frame);
        return;
    }

    // Screenshot delivery, the last step of the frame.
    if (screenshot_.handle_event(frame, status_)) finish_screenshot(frame);
}

// GL objects are made and deleted on this thread only: the deletions of released textures, then the uploads
// queued by import threads within the per-frame byte budget; the rest wait for another frame, asked for at once.
void MoodQuiltApp::drain_textures(portlatch::Frame& frame) {
    if (!texture_queue_) return;
    if (texture_queue_->drain(*texture_creator_).uploads_remaining) frame.viewport.request_repaint();
}

// A finished capture closes the window through the normal exit path; a failed one becomes the program's error.
void MoodQuiltApp::finish_screenshot(portlatch::Frame& frame) {
    if (screenshot_.failure()) {
        frame.viewport.close_with_error(*screenshot_.failure());
    } else {
        frame.viewport.close();
    }
}

void MoodQuiltApp::on_exit() { save_user_session(); }

std::array<float, 4> MoodQuiltApp::clear_color() const {
    return {10.0f / 255.0f, 10.0f / 255.0f, 10.0f / 255.0f, 1.0f};
}

void MoodQuiltApp::on_pixels_per_point_changed(float pixels_per_point) {
    (void)theme::install_fonts(pixels_per_point);  // the same fonts were readable at creation
}

}  // namespace app
