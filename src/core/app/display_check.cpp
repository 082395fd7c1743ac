// The display check before the window: what names a display, and the message when none can be used.
#include "app/display_check.hpp"

#include "util/environment.hpp"
#include "util/format.hpp"

namespace app {

namespace {

// Decides from three environment variables and a connection probe whether a window can open, and
// words the error when it cannot. One function takes the snapshot and the other judges it, so the
// decision itself reads no environment.
constexpr const char* kHowToRun =
    "To run MoodQuilt without a screen, start it under a virtual X server: xvfb-run -a moodquilt [arguments]";

// An unset variable reads as empty, so the checks below treat unset and set-but-empty alike.
std::string variable(const char* name) { return util::environment_variable(name).value_or(""); }

}  // namespace

DisplayEnvironment display_environment() {
    return {variable("DISPLAY"), variable("WAYLAND_DISPLAY"), variable("SDL_VIDEODRIVER")};
}

std::optional<std::string> missing_display(const DisplayEnvironment& environment,
                                           const std::function<bool()>& x11_reachable) {
    if (!environment.video_driver.empty() || !environment.wayland_display.empty()) return std::nullopt;
    if (environment.x11_display.empty()) {
        return util::format("no display: neither DISPLAY nor WAYLAND_DISPLAY is set. {}", kHowToRun);
    }
    // Reached only when DISPLAY alone is set; an empty function counts as unreachable, since
    // calling it would throw.
    if (x11_reachable && x11_reachable()) return std::nullopt;
    return util::format("cannot open the X display \"{}\" that DISPLAY names. {}", environment.x11_display,
                        kHowToRun);
}

}  // namespace app
