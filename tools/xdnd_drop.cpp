// Test tool: drops files on an X11 window the way a file manager does, or offers typed values the way a browser
// does, through the XDND protocol, so window tests exercise the same path as a user's drop.
// Usage: xdnd_drop [--type MIME=VALUE]... [--hover-until PATH] [--ignore-proxy] WINDOW X Y [FILE...]
// (X, Y in the window's pixels; "\n" in a VALUE is a line break; "text/x-moz-url" is served as UTF-16LE, as
// Firefox does; with --hover-until the drag hovers until PATH exists, then leaves without dropping; with
// --ignore-proxy the messages go to the window itself, as from sources that do not honour XdndProxy).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr long kXdndVersion = 5;
constexpr auto kPatience = std::chrono::seconds(30);

struct Atoms {
    Atom aware, proxy, enter, position, status, drop, finished, leave, selection, action_copy, uri_list, targets,
        type_list;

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
          targets(XInternAtom(display, "TARGETS", False)),
          type_list(XInternAtom(display, "XdndTypeList", False)) {}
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

// One offered type and the bytes it is served as.
struct Offer {
    Atom type;
    std::string bytes;
};

// UTF-16LE of an ASCII or UTF-8 text without a byte-order mark; characters past U+FFFF do not occur in tests.
std::string utf16le(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        unsigned code = c;
        int extra = 0;
        if (c >= 0xE0) {
            code = c & 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            code = c & 0x1F;
            extra = 1;
        }
        for (int k = 1; k <= extra && i + k < text.size(); ++k) code = (code << 6) | (text[i + k] & 0x3F);
        i += 1 + extra;
        out += static_cast<char>(code & 0xFF);
        out += static_cast<char>(code >> 8);
    }
    return out;
}

std::string unescape_line_breaks(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += value[i];
        }
    }
    return out;
}

Offer offer_of(Display* display, const std::string& option) {
    const auto equals = option.find('=');
    if (equals == std::string::npos) fail("--type wants MIME=VALUE");
    const std::string name = option.substr(0, equals);
    std::string value = unescape_line_breaks(option.substr(equals + 1));
    if (name == "text/x-moz-url") value = utf16le(value);
    return {XInternAtom(display, name.c_str(), False), std::move(value)};
}

void answer_selection_request(Display* display, const XSelectionRequestEvent& request, const Atoms& atoms,
                              const std::vector<Offer>& offers) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // An obsolete client may ask without a property; the target's name serves then.
    const Atom property = request.property != None ? request.property : request.target;
    reply.xselection.property = None;
    if (request.selection == atoms.selection && request.target == atoms.targets) {
        std::vector<Atom> offered{atoms.targets};
        for (const auto& offer : offers) offered.push_back(offer.type);
        XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered.data()), static_cast<int>(offered.size()));
        reply.xselection.property = property;
    } else if (request.selection == atoms.selection) {
        for (const auto& offer : offers) {
            if (offer.type != request.target) continue;
            XChangeProperty(display, request.requestor, property, offer.type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offer.bytes.data()),
                            static_cast<int>(offer.bytes.size()));
            reply.xselection.property = property;
        }
    }
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
}

// Keeps the drag over the window, answering its requests, until `path` exists.
template <typename Answer>
void hover_until(Display* display, const std::filesystem::path& path, Answer answer) {
    const auto deadline = Clock::now() + kPatience;
    while (!std::filesystem::exists(path)) {
        if (Clock::now() > deadline) fail("the hover was never ended");
        if (const auto event = next_event(display, Clock::now() + std::chrono::milliseconds(50))) {
            if (event->type == SelectionRequest) answer(event->xselectionrequest);
        }
    }
}

// The options before the positional arguments.
struct Options {
    std::vector<std::string> types;
    std::optional<std::filesystem::path> hover_until;
    bool ignore_proxy = false;
    std::vector<std::string> positional;
};

Options read_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--type" && i + 1 < argc) {
            options.types.emplace_back(argv[++i]);
        } else if (argument == "--hover-until" && i + 1 < argc) {
            options.hover_until = argv[++i];
        } else if (argument == "--ignore-proxy") {
            options.ignore_proxy = true;
        } else {
            options.positional.push_back(argument);
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = read_options(argc, argv);
    if (options.positional.size() < 3 || (options.positional.size() == 3 && options.types.empty())) {
        fail("usage: xdnd_drop [--type MIME=VALUE]... [--hover-until PATH] [--ignore-proxy] "
             "WINDOW X Y [FILE...]");
    }
    const auto target = static_cast<Window>(std::strtoul(options.positional[0].c_str(), nullptr, 0));
    const int x = std::atoi(options.positional[1].c_str());
    const int y = std::atoi(options.positional[2].c_str());

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) fail("cannot open the display");
    const Atoms atoms(display);

    std::vector<Offer> offers;
    for (const auto& option : options.types) offers.push_back(offer_of(display, option));
    if (options.positional.size() > 3) {
        std::string uri_list;
        for (std::size_t i = 3; i < options.positional.size(); ++i) uri_list += file_uri(options.positional[i]) + "\r\n";
        offers.push_back({atoms.uri_list, uri_list});
    }

    const Window to = options.ignore_proxy ? target : message_window(display, target, atoms);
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
    // Up to three types ride in the message; more are listed in XdndTypeList on the source's window.
    long enter_types[3] = {0, 0, 0};
    const bool listed = offers.size() > 3;
    if (listed) {
        std::vector<Atom> types;
        for (const auto& offer : offers) types.push_back(offer.type);
        XChangeProperty(display, own, atoms.type_list, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(types.data()), static_cast<int>(types.size()));
    } else {
        for (std::size_t i = 0; i < offers.size(); ++i) enter_types[i] = static_cast<long>(offers[i].type);
    }
    send(display, to, target, atoms.enter, source, (used_version << 24) | (listed ? 1 : 0), enter_types[0],
         enter_types[1], enter_types[2]);
    send(display, to, target, atoms.position, source, 0, (static_cast<long>(root_x) << 16) | (root_y & 0xffff),
         static_cast<long>(time), static_cast<long>(atoms.action_copy));

    const auto deadline = Clock::now() + kPatience;
    bool dropped = false;
    while (true) {
        const auto event = next_event(display, deadline);
        if (!event) fail(dropped ? "no XdndFinished in time" : "no XdndStatus in time");
        if (event->type == SelectionRequest) {
            answer_selection_request(display, event->xselectionrequest, atoms, offers);
            continue;
        }
        if (event->type != ClientMessage) continue;
        const auto& message = event->xclient;
        if (!dropped && message.message_type == atoms.status) {
            if ((message.data.l[1] & 1) == 0) {
                send(display, to, target, atoms.leave, source, 0, 0, 0, 0);
                fail("the window refused the drop");
            }
            if (options.hover_until) {
                hover_until(display, *options.hover_until, [&](const XSelectionRequestEvent& request) {
                    answer_selection_request(display, request, atoms, offers);
                });
                send(display, to, target, atoms.leave, source, 0, 0, 0, 0);
                break;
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
