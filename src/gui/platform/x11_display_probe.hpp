// Whether the X display that DISPLAY names answers: a connection made and closed at once, before the window layer
// starts, so that an unreachable display ends the program with a message instead of a window that draws nowhere.
#pragma once

namespace platform {

// After `x11_errors::install` (which must be Xlib's first call).
bool x11_display_reachable();

}  // namespace platform
