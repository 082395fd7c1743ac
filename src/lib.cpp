// Start-up: library folder, command line, mode, and the window with its options and application creation.
#include "lib.hpp"

#include <memory>

#include "app.hpp"
#include "app_config.hpp"
#include "embedded_resources.hpp"
#include "library_location.hpp"
#include "perf.hpp"
#include "platform/image_clipboard.hpp"
#include "platform/png_rgba.hpp"
#include "portlatch/src/shell.hpp"

namespace lib {

namespace {

// The xclip image clipboard behind the window-event adapter's clipboard interface.
class XclipImageClipboard final : public portlatch::clipboard::ImageClipboard {
public:
    // Folds the platform's failures into two kinds: `unavailable` stays itself and anything else
    // becomes `no_image`, with the message kept either way.
    portlatch::clipboard::ImageReadResult read_image() override {
        using Kind = portlatch::clipboard::ImageReadError::Kind;
        auto image = platform::image_clipboard::read_image();
        if (!image) {
            const Kind kind = image.error().kind == platform::image_clipboard::Failure::unavailable ? Kind::unavailable
                                                                                                   : Kind::no_image;
            return std::unexpected(portlatch::clipboard::ImageReadError{kind, image.error().message});
        }
        return portlatch::RgbaImage{image->width, image->height, std::move(image->rgba)};
    }

    std::expected<void, std::string> write_image(const portlatch::RgbaImage& image) override {
        return platform::image_clipboard::write_image({image.width, image.height, image.pixels});
    }
};

// Decodes the icon first, so a bad one ends the start before a window is asked for. `config` is
// captured by reference and has to outlive the creation callback; `run` holds it as a local for
// the whole call.
util::Status run_window(const app::AppConfig& config) {
    auto icon = platform::png_rgba::decode(embedded::app_icon_png());
    if (!icon) return util::fail("embedded MoodQuilt app icon should be valid PNG");

    portlatch::NativeOptions options;
    // An ordinary decorated, resizable window; its size is not kept between runs.
    options.viewport.title = "MoodQuilt";
    options.viewport.inner_size = portlatch::Vec2{960, 640};
    options.viewport.icon = portlatch::IconData{icon->width, icon->height, std::move(icon->rgba)};
    options.image_clipboard = std::make_shared<XclipImageClipboard>();

    return portlatch::run_native("MoodQuilt", std::move(options),
                                 [&config](portlatch::CreationContext& context)
                                     -> std::expected<std::unique_ptr<portlatch::App>, std::string> {
                                     // A failed creation goes back to the shell as its error
                                     // instead of an application; on success ownership moves into
                                     // the base-class pointer the callback returns.
                                     auto state = app::MoodQuiltApp::create(context, config);
                                     if (!state) return std::unexpected(state.error());
                                     return std::unique_ptr<portlatch::App>(std::move(*state));
                                 });
}

}  // namespace

util::Status run(std::span<const std::string> arguments, const LibraryRootResolver& resolve_library_root) {
    app::AppConfig config;
    // A failed lookup is stored rather than returned here, so the report modes, whose cases below
    // do not read library_root, can still run.
    config.library_root = resolve_library_root();
    app::read_arguments(config, arguments);

    switch (app::choose_mode(config)) {
        case app::Mode::startup_trace:
            // The trace needs a real folder, so the stored lookup error surfaces here, before the
            // dereference below.
            if (!config.library_root) return util::fail(config.library_root.error());
            return perf::print_startup_trace(*config.library_root);
        case app::Mode::perf_report: return perf::print_report();
        // Dereferenced without a test of its own: choose_mode must pick this mode only when the
        // path is set, and the same holds for the import report.
        case app::Mode::perf_decode: return perf::print_file_decode_report(*config.perf_decode_path);
        case app::Mode::perf_import: return perf::print_file_import_report(*config.perf_import_path);
        case app::Mode::window: return run_window(config);
    }
    // Every listed mode returns from the switch, so this is reached only by a value outside those
    // cases.
    return {};
}

util::Status run(std::span<const std::string> arguments) {
    return run(arguments, library_location::resolve_library_root);
}

}  // namespace lib
