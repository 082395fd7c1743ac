// Tells our windows from other clients' by the resource-id range the X server gave each of our connections.
#include "platform/x11_errors.hpp"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <cstdio>
#include <mutex>

namespace platform::x11_errors {

namespace {

XErrorHandler previous_handler = nullptr;

// Every connection gets its own id range from the server: a window outside the failing connection's range was
// made by another client.
// Xlib's public view of the connection names the range's base and mask private3 and private4 (Xlibint.h calls
// them resource_base and resource_mask).
bool owned_by(Display* display, XID resource) {
    const auto* connection = reinterpret_cast<_XPrivDisplay>(display);
    return (resource & ~connection->private4) == connection->private3;
}

int handle_error(Display* display, XErrorEvent* error) {
    if ((error->error_code == BadWindow || error->error_code == BadDrawable) && !owned_by(display, error->resourceid)) {
        char text[128] = {};
        XGetErrorText(display, error->error_code, text, sizeof text);
        std::fprintf(stderr, "X error ignored: %s for window 0x%lx of another client (request %d)\n", text,
                     static_cast<unsigned long>(error->resourceid), static_cast<int>(error->request_code));
        return 0;
    }
    return previous_handler != nullptr ? previous_handler(display, error) : 0;
}

}  // namespace

void install() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        previous_handler = XSetErrorHandler(handle_error);
    });
}

}  // namespace platform::x11_errors
