// One Xlib connection opened and closed; a failed open prints nothing of its own.
#include "platform/x11_display_probe.hpp"

#include <X11/Xlib.h>

namespace platform {

bool x11_display_reachable() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XCloseDisplay(display);
    return true;
}

}  // namespace platform
