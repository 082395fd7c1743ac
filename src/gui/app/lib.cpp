// Start-up: library folder, command line, mode, and the window with its options and application creation.
#include "app/lib.hpp"

#include <chrono>
#include <memory>
#include <optional>

#include "app/app.hpp"
#include "app/app_config.hpp"
#include "app/display_check.hpp"
#include "app/exit_deadline.hpp"
#include "embedded_resources.hpp"
#include "image_formats/image_formats.hpp"
#include "library_location.hpp"
#include "perf/perf.hpp"
#include "platform/x11_clipboard.hpp"
#include "platform/x11_display_probe.hpp"
#include "platform/x11_errors.hpp"
#include "platform/xdnd_drag_layer.hpp"
#include "portlatch/src/shell.hpp"
#include "storage/db.hpp"
#include "storage/db_commit_sync.hpp"

namespace lib {

namespace {

// How long the teardown after the session's save may take: joining import threads, the search service and the
// preview decoders, and closing the window. A download, a model load or a raster still running would hold it for
// as long as it runs; past this the process ends without them.
constexpr std::chrono::milliseconds kExitBudget{1000};

// The application as the shell runs it, with the exit deadline armed once its session is saved.
class DeadlineOnExit final : public portlatch::App {
public:
    DeadlineOnExit(std::unique_ptr<app::MoodQuiltApp> app, app::ExitDeadline& deadline)
        : app_(std::move(app)), deadline_(deadline) {}

    void ui(portlatch::Frame& frame) override { app_->ui(frame); }
    void on_exit() override {
        app_->on_exit();
        const storage::db::Library* library = app_->library();
        deadline_.arm(kExitBudget, library ? std::optional(library->originals_dir) : std::nullopt);
    }
    std::array<float, 4> clear_color() const override { return app_->clear_color(); }
    void on_pixels_per_point_changed(float pixels_per_point) override {
        app_->on_pixels_per_point_changed(pixels_per_point);
    }

private:
    std::unique_ptr<app::MoodQuiltApp> app_;
    app::ExitDeadline& deadline_;
};

util::Status run_window(const app::AppConfig& config) {
    const auto icon_png = embedded::app_icon_png();
    auto icon = jobs::image_formats::decode_with_codec_library(icon_png, icon_png.size(),
                                                               jobs::image_formats::RasterFormat::Png);
    if (!icon) return util::fail("embedded MoodQuilt app icon should be valid PNG");

    // Before SDL's connection exists: another client closing its window mid-conversation must never end us.
    platform::x11_errors::install();
    if (auto missing = app::missing_display(app::display_environment(), platform::x11_display_reachable)) {
        return util::fail(*missing);
    }
    // The window's own writes (a moved image, an edit) go before the import threads' when both wait for the lock.
    storage::db::favour_calling_thread_for_locks();
    portlatch::NativeOptions options;
    // An ordinary decorated, resizable window; its size is not kept between runs.
    options.viewport.title = "MoodQuilt";
    options.viewport.inner_size = portlatch::Vec2{960, 640};
    options.viewport.icon =
        portlatch::IconData{icon->width, icon->height, std::vector<std::uint8_t>(icon->rgba.begin(), icon->rgba.end())};
    options.platform_clipboard = std::make_shared<platform::x11_clipboard::X11Clipboard>();
    options.native_hook = platform::install_xdnd_drag_layer;

    // No library commit waits for the disk while the window is up. Declared before the shell runs, so that it
    // outlives the import and search threads and syncs the teardown's last commits before it goes.
    storage::db::BackgroundCommitSync commit_sync;
    // Declared before the shell runs, so that it outlives the application's teardown it bounds.
    app::ExitDeadline deadline;
    return portlatch::run_native("MoodQuilt", std::move(options),
                                 [&config, &deadline](portlatch::CreationContext& context)
                                     -> std::expected<std::unique_ptr<portlatch::App>, std::string> {
                                     auto state = app::MoodQuiltApp::create(context, config);
                                     if (!state) return std::unexpected(state.error());
                                     return std::make_unique<DeadlineOnExit>(std::move(*state), deadline);
                                 });
}

}  // namespace

util::Status run(std::span<const std::string> arguments, const LibraryRootResolver& resolve_library_root) {
    app::AppConfig config;
    config.library_root = resolve_library_root();
    app::read_arguments(config, arguments);

    switch (app::choose_mode(config)) {
        case app::Mode::startup_trace:
            if (!config.library_root) return util::fail(config.library_root.error());
            return perf::print_startup_trace(*config.library_root);
        case app::Mode::perf_report: return perf::print_report();
        case app::Mode::perf_decode: return perf::print_file_decode_report(*config.perf_decode_path);
        case app::Mode::perf_import: return perf::print_file_import_report(*config.perf_import_path);
        case app::Mode::window: return run_window(config);
    }
    return {};
}

util::Status run(std::span<const std::string> arguments) {
    return run(arguments, library_location::resolve_library_root);
}

}  // namespace lib
