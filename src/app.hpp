// The application state of the window and its side of the shell's interface: creation, the per-frame `ui`,
// `on_exit` and the clear colour. Owned by the shell for the window's lifetime; main thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app_config.hpp"
#include "data/session.hpp"
#include "platform/gl_texture_creator.hpp"
#include "platform/texture_queue.hpp"
#include "portlatch/src/shell.hpp"
#include "screenshot.hpp"
#include "storage/db.hpp"
#include "util/result.hpp"

namespace app {

enum class SidebarTab { boards, settings };

class MoodQuiltApp final : public portlatch::App {
public:
    // The creation steps in order: fonts, style, largest texture side, then the library. A storage failure gives
    // a working state without library; only a font that cannot be read stops the program.
    static util::Result<std::unique_ptr<MoodQuiltApp>> create(portlatch::CreationContext& context,
                                                              const AppConfig& config);

    // Closes the texture queue: the GL context goes after the application, and destroying it frees every name.
    ~MoodQuiltApp() override;

    void ui(portlatch::Frame& frame) override;
    void on_exit() override;
    std::array<float, 4> clear_color() const override;
    void on_pixels_per_point_changed(float pixels_per_point) override;

    // The session as the members that exist hold it; the fields of modules not built yet (camera, background,
    // recent searches) are carried over from the session loaded at creation.
    data::session::UserSession current_user_session() const;
    // Stores the snapshot; a failure becomes the status.
    void save_user_session();

    const std::string& status() const { return status_; }
    std::uint32_t max_texture_side() const { return max_texture_side_; }
    const std::optional<storage::db::Library>& library() const { return library_; }
    const data::session::WorkspaceSettings& settings() const { return settings_; }
    bool sidebar_open() const { return sidebar_open_; }
    SidebarTab sidebar_tab() const { return sidebar_tab_; }
    std::int64_t active_board_id() const { return active_board_id_; }

private:
    MoodQuiltApp(const AppConfig& config, const portlatch::CreationContext& context);

    void open_library(const AppConfig& config);
    void apply_session(const data::session::UserSession& session);
    void finish_screenshot(portlatch::Frame& frame);
    void drain_textures(portlatch::Frame& frame);

    std::string status_;
    screenshot::ScreenshotCapture screenshot_;
    bool render_state_ = false;  // a GL context the frame can wait on before a capture
    // With a GL context: the queue through which import threads have preview textures made (their render state)
    // and the GL side that drains it at the start of every frame. Null and empty without one.
    std::shared_ptr<platform::texture_queue::TextureQueue> texture_queue_;
    std::optional<platform::gl_texture_creator::GlTextureCreator> texture_creator_;
    // Wakes the loop from import threads once a result is sent (safe from any thread, and after SDL is gone).
    portlatch::RepaintRequester repaint_;
    std::uint32_t max_texture_side_ = 1;
    std::optional<storage::db::Library> library_;
    std::optional<std::chrono::steady_clock::time_point> perf_started_at_;
    std::int64_t active_board_id_ = 1;
    data::session::WorkspaceSettings settings_;
    bool sidebar_open_ = false;
    SidebarTab sidebar_tab_ = SidebarTab::settings;
    // The session read at creation: the source of the fields whose modules are not part of the state yet.
    data::session::UserSession loaded_session_;
};

}  // namespace app
