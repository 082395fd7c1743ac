// Start-up: library folder, command line, mode, and the window with its options and application creation.
#include "app/lib.hpp"

#include <memory>

#include "app/app.hpp"
#include "app/app_config.hpp"
#include "embedded_resources.hpp"
#include "jobs/image_formats.hpp"
#include "library_location.hpp"
#include "perf/perf.hpp"
#include "platform/x11_clipboard.hpp"
#include "platform/x11_errors.hpp"
#include "platform/xdnd_drag_layer.hpp"
#include "portlatch/src/shell.hpp"

namespace lib {

namespace {

util::Status run_window(const app::AppConfig& config) {
    const auto icon_png = embedded::app_icon_png();
    auto icon = jobs::image_formats::decode_with_codec_library(icon_png, icon_png.size(),
                                                               jobs::image_formats::RasterFormat::Png);
    if (!icon) return util::fail("embedded MoodQuilt app icon should be valid PNG");

    // Before SDL's connection exists: another client closing its window mid-conversation must never end us.
    platform::x11_errors::install();
    portlatch::NativeOptions options;
    // An ordinary decorated, resizable window; its size is not kept between runs.
    options.viewport.title = "MoodQuilt";
    options.viewport.inner_size = portlatch::Vec2{960, 640};
    options.viewport.icon =
        portlatch::IconData{icon->width, icon->height, std::vector<std::uint8_t>(icon->rgba.begin(), icon->rgba.end())};
    options.platform_clipboard = std::make_shared<platform::x11_clipboard::X11Clipboard>();
    options.native_hook = platform::install_xdnd_drag_layer;

    return portlatch::run_native("MoodQuilt", std::move(options),
                                 [&config](portlatch::CreationContext& context)
                                     -> std::expected<std::unique_ptr<portlatch::App>, std::string> {
                                     auto state = app::MoodQuiltApp::create(context, config);
                                     if (!state) return std::unexpected(state.error());
                                     return std::unique_ptr<portlatch::App>(std::move(*state));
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
