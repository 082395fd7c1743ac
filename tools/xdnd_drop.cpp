// Test tool: drops files on an X11 window the way a file manager does, through the XDND protocol, so window tests
// exercise the same path as a user's drop. Usage: xdnd_drop WINDOW X Y FILE... (X, Y in the window's pixels).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr long kXdndVersion = 5;
constexpr auto kPatience = std::chrono::seconds(30);

struct Atoms {
    Atom aware, proxy, enter, position, status, drop, finished, leave, selection, action_copy, uri_list, targets;

    explicit Atoms(Display* display)
        : aware(XInternAtom(display, "XdndAware", False)),
          proxy(XInternAtom(display, "XdndProxy", False)),
          enter(XInternAtom(display, "XdndEnter", False)),
          position(XInternAtom(display, "XdndPosition", False)),
          status(XInternAtom(display, "XdndStatus", False)),
          drop(XInternAtom(display, "XdndDrop", False)),
          finished(XInternAtom(display, "XdndFinished", False)),
          leave(XInternAtom(display, "XdndLeave", False)),
          selection(XInternAtom(display, "XdndSelection", False)),
          action_copy(XInternAtom(display, "XdndActionCopy", False)),
          uri_list(XInternAtom(display, "text/uri-list", False)),
          targets(XInternAtom(display, "TARGETS", False)) {}
};

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "xdnd_drop: %s\n", message.c_str());
    std::exit(1);
}

// file:// URI with every byte outside the unreserved set and "/" percent-encoded.
std::string file_uri(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

std::optional<Window> window_property(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                          &after, &data);
    std::optional<Window> result;
    if (status == Success && type == XA_WINDOW && format == 32 && count == 1) {
        result = *reinterpret_cast<Window*>(data);
    }
    if (data != nullptr) XFree(data);
    return result;
}

std::optional<long> aware_version(Display* display, Window window, const Atoms& atoms) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, atoms.aware, 0, 1, False, XA_ATOM, &type, &format, &count,
                                          &after, &data);
    std::optional<long> result;
    if (status == Success && type == XA_ATOM && format == 32 && count == 1) {
        result = static_cast<long>(*reinterpret_cast<Atom*>(data));
    }
    if (data != nullptr) XFree(data);
    return result;
}

// Where the messages go: the window's XdndProxy when that proxy names itself (a stale property is ignored, as
// the protocol asks), else the window itself.
Window message_window(Display* display, Window target, const Atoms& atoms) {
    const auto proxy = window_property(display, target, atoms.proxy);
    if (!proxy) return target;
    const auto own = window_property(display, *proxy, atoms.proxy);
    return own && *own == *proxy ? *proxy : target;
}

// A server time stamp: the PropertyNotify of a zero-length append to our own window. CurrentTime would not do,
// since the X server refuses a conversion whose time precedes the selection owner's.
Time server_time(Display* display, Window own, const Atoms& atoms) {
    XChangeProperty(display, own, atoms.selection, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XWindowEvent(display, own, PropertyChangeMask, &event);
    return event.xproperty.time;
}

void send(Display* display, Window to, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = target;  // stays the target when the message goes to its proxy
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    if (XSendEvent(display, to, False, NoEventMask, &event) == 0) fail("XSendEvent failed");
    XFlush(display);
}

// The next event, waiting at most until `deadline`.
std::optional<XEvent> next_event(Display* display, Clock::time_point deadline) {
    while (XPending(display) == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left));
    }
    XEvent event;
    XNextEvent(display, &event);
    return event;
}

void answer_selection_request(Display* display, const XSelectionRequestEvent& request, const Atoms& atoms,
                              const std::string& uri_list) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // An obsolete client may ask without a property; the target's name serves then.
    const Atom property = request.property != None ? request.property : request.target;
    reply.xselection.property = property;
    if (request.selection != atoms.selection) {
        reply.xselection.property = None;
    } else if (request.target == atoms.uri_list) {
        XChangeProperty(display, request.requestor, property, atoms.uri_list, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uri_list.data()), static_cast<int>(uri_list.size()));
    } else if (request.target == atoms.targets) {
        const Atom offered[] = {atoms.targets, atoms.uri_list};
        XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 2);
    } else {
        reply.xselection.property = None;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) fail("usage: xdnd_drop WINDOW X Y FILE...");
    const auto target = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
    const int x = std::atoi(argv[2]);
    const int y = std::atoi(argv[3]);
    std::string uri_list;
    for (int i = 4; i < argc; ++i) uri_list += file_uri(argv[i]) + "\r\n";

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) fail("cannot open the display");
    const Atoms atoms(display);

    const Window to = message_window(display, target, atoms);
    // Drag sources differ on where a proxied window keeps XdndAware: the proxy is asked first, then the target.
    auto version = aware_version(display, to, atoms);
    if (!version && to != target) version = aware_version(display, target, atoms);
    if (!version) fail("the window is not XdndAware");
    if (*version < 2) fail("the window speaks XDND version " + std::to_string(*version) + ", too old");
    const long used_version = std::min(*version, kXdndVersion);

    const Window root = DefaultRootWindow(display);
    int root_x = 0;
    int root_y = 0;
    Window child = None;
    if (!XTranslateCoordinates(display, target, root, x, y, &root_x, &root_y, &child)) fail("window not on screen");

    const Window own = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(display, own, PropertyChangeMask);
    const Time time = server_time(display, own, atoms);
    XSetSelectionOwner(display, atoms.selection, own, time);
    if (XGetSelectionOwner(display, atoms.selection) != own) fail("cannot own XdndSelection");

    const auto source = static_cast<long>(own);
    send(display, to, target, atoms.enter, source, used_version << 24, static_cast<long>(atoms.uri_list), 0, 0);
    send(display, to, target, atoms.position, source, 0, (static_cast<long>(root_x) << 16) | (root_y & 0xffff),
         static_cast<long>(time), static_cast<long>(atoms.action_copy));

    const auto deadline = Clock::now() + kPatience;
    bool dropped = false;
    while (true) {
        const auto event = next_event(display, deadline);
        if (!event) fail(dropped ? "no XdndFinished in time" : "no XdndStatus in time");
        if (event->type == SelectionRequest) {
            answer_selection_request(display, event->xselectionrequest, atoms, uri_list);
            continue;
        }
        if (event->type != ClientMessage) continue;
        const auto& message = event->xclient;
        if (!dropped && message.message_type == atoms.status) {
            if ((message.data.l[1] & 1) == 0) {
                send(display, to, target, atoms.leave, source, 0, 0, 0, 0);
                fail("the window refused the drop");
            }
            send(display, to, target, atoms.drop, source, 0, static_cast<long>(time), 0, 0);
            dropped = true;
        } else if (dropped && message.message_type == atoms.finished) {
            // Version 5 says whether the data was taken; older versions carry no such bit.
            if (used_version >= 5 && (message.data.l[1] & 1) == 0) fail("the window did not take the drop");
            break;
        }
    }
    XDestroyWindow(display, own);
    XCloseDisplay(display);
    return 0;
}
