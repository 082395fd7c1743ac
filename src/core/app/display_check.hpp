// Whether the window has a display to open on, decided before the window layer starts. Without one the window
// layer falls back to a driver that draws nowhere, and the program would run unseen until killed.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace app {

// The environment variables that name a display, read once.
struct DisplayEnvironment {
    std::string x11_display;      // DISPLAY
    std::string wayland_display;  // WAYLAND_DISPLAY
    std::string video_driver;     // SDL_VIDEODRIVER: a driver the user chose by name, taken as chosen
};

DisplayEnvironment display_environment();

// One line saying what is missing and how to run the program without a screen, or none when a window may open:
// a driver was chosen by name, a Wayland display is named, or the X display that DISPLAY names answers
// (`x11_reachable` connects to it).
std::optional<std::string> missing_display(const DisplayEnvironment& environment,
                                           const std::function<bool()>& x11_reachable);

}  // namespace app
