// Logs each protocol error and returns. An error about a resource of our own is a fault of ours worth reading in
// the log, but no more a reason to end the program than one caused by a peer.
#include "platform/x11_errors.hpp"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <cstdio>
#include <mutex>

namespace platform::x11_errors {

namespace {

thread_local UnknownAtoms* unknown_atoms = nullptr;

int handle(Display* display, XErrorEvent* error) {
    if (unknown_atoms != nullptr && error->error_code == BadAtom && error->request_code == X_GetAtomName) return 0;
    char text[128] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X error ignored: %s (request %d.%d, resource 0x%lx)\n", text,
                 static_cast<int>(error->request_code), static_cast<int>(error->minor_code),
                 static_cast<unsigned long>(error->resourceid));
    return 0;
}

}  // namespace

UnknownAtoms::UnknownAtoms() : outer_(unknown_atoms) { unknown_atoms = this; }

UnknownAtoms::~UnknownAtoms() { unknown_atoms = outer_; }

void install() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(handle);
    });
}

}  // namespace platform::x11_errors
