// Test tool: drops files on an X11 window the way a file manager does, or offers typed values the way a browser
// does, through the XDND protocol, so window tests exercise the same path as a user's drop.
// Usage: xdnd_drop [--type MIME=VALUE]... [--type-file MIME=PATH]... [--hover-until PATH] [--ignore-proxy]
//                  [--incr] [--delay-after-drop MS|never] [hostile serving options, below] WINDOW X Y [FILE...]
// (X, Y in the window's pixels; "\n" in a VALUE is a line break; "text/x-moz-url" is served as UTF-16LE, as
// Firefox does; --type-file serves PATH's bytes as they are, for values too long for a command line; with
// --hover-until the drag hovers until PATH exists, then leaves without dropping; with --ignore-proxy the messages
// go to the window itself, as from sources that do not honour XdndProxy; --incr serves every value as an INCR
// transfer; --delay-after-drop answers the conversions asked after the drop that much later, or never, as a
// source that hangs.) Each XdndStatus and XdndFinished the window sends is printed on standard output as
// "XdndStatus accept=N" or "XdndFinished accept=N".
// Two clipboard modes speak the same selection protocol on CLIPBOARD:
//   xdnd_drop --own-clipboard [--type MIME=VALUE]... [--type-file MIME=PATH]... [--incr] [--delay-after-drop MS|never]
// takes the clipboard and serves it (late or never with the delay) until another client takes it or it is killed,
// printing "owning" once it owns it;
//   xdnd_drop --vanishing-requests N
// asks N times for the clipboard (TARGETS, UTF8_STRING, image/png in turn) from a window destroyed right after
// the request, as a client that quits mid-paste does, and prints "requested N";
//   xdnd_drop --forged-requests
// sends the clipboard's owner requests no honest client makes (a property atom the server never made, a requestor
// id inside the owner's own id range that names no window, MULTIPLE with no pairs, no property at all), and prints
// "forged N".
// Hostile serving, in both roles: --format 16|32 serves values as items of that format (4 bytes of the value to a
// format-32 item, stored by Xlib as a long); --chunk-bytes N sets the INCR chunk size (64 KiB); --chunk-delay MS
// sends each chunk that much after the requestor took the last; --endless repeats the value in chunks that never
// end; --bad-atom lists an atom id the server never made among the targets (clipboard) or the types (drag);
// --extra-targets N lists N more real atoms in TARGETS, offered by name only.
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
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr long kXdndVersion = 5;
constexpr auto kPatience = std::chrono::seconds(30);

struct Atoms {
    Atom aware, proxy, enter, position, status, drop, finished, leave, selection, action_copy, uri_list, targets,
        type_list, incr;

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
          type_list(XInternAtom(display, "XdndTypeList", False)),
          incr(XInternAtom(display, "INCR", False)) {}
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

std::pair<std::string, std::string> split_option(const std::string& option, const char* what) {
    const auto equals = option.find('=');
    if (equals == std::string::npos) fail(std::string(what) + " wants MIME=VALUE");
    return {option.substr(0, equals), option.substr(equals + 1)};
}

Offer offer_of(Display* display, const std::string& option) {
    const auto [name, text] = split_option(option, "--type");
    std::string value = unescape_line_breaks(text);
    if (name == "text/x-moz-url") value = utf16le(value);
    return {XInternAtom(display, name.c_str(), False), std::move(value)};
}

Offer offer_from_file(Display* display, const std::string& option) {
    const auto [name, path] = split_option(option, "--type-file");
    std::ifstream file(path, std::ios::binary);
    if (!file) fail("cannot read " + path);
    std::string value{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return {XInternAtom(display, name.c_str(), False), std::move(value)};
}

// An atom id no X server hands out: ids have 29 bits.
constexpr Atom kBadAtom = 0x7ffffff0;

// How values are served: the options that make an owner behave as a badly written or hostile one would.
struct Serving {
    bool incr = false;
    int format = 8;
    std::size_t chunk_bytes = 64 * 1024;
    std::chrono::milliseconds chunk_delay{0};
    bool endless = false;
    bool bad_atom = false;
    int extra_targets = 0;
};

// `bytes` as items of `format` in the memory layout XChangeProperty takes (char, short or long per item), and the
// item count; a tail too short for one item is left out.
std::pair<std::string, int> items_of(std::string_view bytes, int format) {
    if (format == 8) return {std::string(bytes), static_cast<int>(bytes.size())};
    const std::size_t wire = static_cast<std::size_t>(format / 8);
    const std::size_t count = bytes.size() / wire;
    const std::size_t item_size = format == 16 ? sizeof(short) : sizeof(long);
    std::string items(count * item_size, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        // The wire bytes of the item in the item's low bytes (a little-endian host's order).
        std::memcpy(items.data() + i * item_size, bytes.data() + i * wire, wire);
    }
    return {std::move(items), static_cast<int>(count)};
}

// The owner's side of XdndSelection: answers conversions at once or late, whole or as INCR transfers (ICCCM: the
// property first holds the size as type INCR; each time the requestor deletes it, the next chunk follows, and an
// empty chunk ends the transfer).
class SelectionServer {
public:
    SelectionServer(Display* display, const Atoms& atoms, Atom selection, std::vector<Offer> offers, Serving serving)
        : display_(display), atoms_(atoms), selection_(selection), offers_(std::move(offers)), serving_(serving) {
        std::vector<std::string> names;
        for (int i = 0; i < serving_.extra_targets; ++i) names.push_back("x-filler-" + std::to_string(i));
        std::vector<char*> pointers;
        for (auto& name : names) pointers.push_back(name.data());
        extra_targets_.resize(names.size());
        if (!names.empty()) {
            XInternAtoms(display_, pointers.data(), static_cast<int>(pointers.size()), False, extra_targets_.data());
        }
    }

    bool lost(const XEvent& event) const {
        return event.type == SelectionClear && event.xselectionclear.selection == selection_;
    }

    // Requests that arrive from now on are answered `delay` late; none: never.
    void delay_answers(std::optional<std::chrono::milliseconds> delay) { delay_ = delay; }

    void on_event(const XEvent& event) {
        if (event.type == SelectionRequest) {
            if (delay_ && *delay_ == std::chrono::milliseconds::zero()) {
                answer(event.xselectionrequest);
            } else {
                const auto due = delay_ ? Clock::now() + *delay_ : Clock::time_point::max();
                waiting_.push_back({event.xselectionrequest, due});
            }
        } else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
            for (auto& transfer : transfers_) {
                if (transfer.requestor == event.xproperty.window && transfer.property == event.xproperty.atom) {
                    transfer.due = Clock::now() + serving_.chunk_delay;
                }
            }
        }
    }

    // Answers the delayed requests and sends the delayed chunks that are due.
    void answer_due() {
        const auto now = Clock::now();
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if (it->due > now) {
                ++it;
                continue;
            }
            answer(it->request);
            it = waiting_.erase(it);
        }
        for (std::size_t i = 0; i < transfers_.size();) {
            if (transfers_[i].due <= now && !send_chunk(transfers_[i])) {
                transfers_.erase(transfers_.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }

    Clock::time_point next_due() const {
        auto next = Clock::time_point::max();
        for (const auto& each : waiting_) next = std::min(next, each.due);
        for (const auto& each : transfers_) next = std::min(next, each.due);
        return next;
    }

private:
    struct Waiting {
        XSelectionRequestEvent request;
        Clock::time_point due;
    };

    struct Transfer {
        Window requestor;
        Atom property;
        Atom type;
        std::string_view value;  // the offer's bytes
        std::size_t sent = 0;
        Clock::time_point due = Clock::time_point::max();  // of the next chunk; max until the last one is taken
        std::string endless_items{};  // the chunk an endless transfer repeats, once made
        int endless_count = 0;
    };

    const Offer* offer_for(Atom type) const {
        for (const auto& offer : offers_) {
            if (offer.type == type) return &offer;
        }
        return nullptr;
    }

    void answer(const XSelectionRequestEvent& request) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = display_;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        // An obsolete client may ask without a property; the target's name serves then.
        const Atom property = request.property != None ? request.property : request.target;
        reply.xselection.property = None;
        if (request.selection == selection_ && request.target == atoms_.targets) {
            std::vector<Atom> offered{atoms_.targets};
            if (serving_.bad_atom) offered.push_back(kBadAtom);
            offered.insert(offered.end(), extra_targets_.begin(), extra_targets_.end());
            for (const auto& offer : offers_) offered.push_back(offer.type);
            XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered.data()), static_cast<int>(offered.size()));
            reply.xselection.property = property;
        } else if (const Offer* offer = request.selection == selection_ ? offer_for(request.target) : nullptr) {
            if (serving_.incr) {
                start_transfer(request.requestor, property, *offer);
            } else {
                const auto [items, count] = items_of(offer->bytes, serving_.format);
                XChangeProperty(display_, request.requestor, property, offer->type, serving_.format, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(items.data()), count);
            }
            reply.xselection.property = property;
        }
        XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
        XFlush(display_);
    }

    void start_transfer(Window requestor, Atom property, const Offer& offer) {
        // Before the INCR property is written, so that its deletion is not missed.
        XSelectInput(display_, requestor, PropertyChangeMask);
        const long size = static_cast<long>(offer.bytes.size());
        XChangeProperty(display_, requestor, property, atoms_.incr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        transfers_.push_back({requestor, property, offer.type, offer.bytes});
    }

    // The next chunk of the transfer; false once the empty chunk that ends it went out.
    bool send_chunk(Transfer& transfer) {
        transfer.due = Clock::time_point::max();
        if (serving_.endless && !transfer.value.empty()) {
            // Every chunk alike, made once: the value repeated to the chunk size.
            if (transfer.endless_items.empty()) {
                std::string chunk(transfer.value);
                while (chunk.size() < serving_.chunk_bytes) chunk += chunk;
                chunk.resize(serving_.chunk_bytes);
                std::tie(transfer.endless_items, transfer.endless_count) = items_of(chunk, serving_.format);
            }
            put(transfer, transfer.endless_items, transfer.endless_count);
            return true;
        }
        const std::size_t at = std::min(transfer.sent, transfer.value.size());
        const auto chunk = transfer.value.substr(at, serving_.chunk_bytes);
        transfer.sent += chunk.size();
        const auto [items, count] = items_of(chunk, serving_.format);
        put(transfer, items, count);
        return count > 0;
    }

    void put(const Transfer& transfer, const std::string& items, int count) {
        XChangeProperty(display_, transfer.requestor, transfer.property, transfer.type, serving_.format,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(items.data()), count);
        XFlush(display_);
    }

    Display* display_;
    const Atoms& atoms_;
    Atom selection_;
    std::vector<Offer> offers_;
    Serving serving_;
    std::vector<Atom> extra_targets_;
    std::optional<std::chrono::milliseconds> delay_ = std::chrono::milliseconds::zero();
    std::vector<Waiting> waiting_;
    std::vector<Transfer> transfers_;
};

// The next event, meanwhile answering the server's delayed requests as they fall due; none once `deadline` passed.
std::optional<XEvent> next_event(Display* display, SelectionServer& server, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        server.answer_due();
        if (auto event = next_event(display, std::min(deadline, server.next_due()))) return event;
    }
    return std::nullopt;
}

// Keeps the drag over the window, answering its requests, until `path` exists.
void hover_until(Display* display, SelectionServer& server, const std::filesystem::path& path) {
    const auto deadline = Clock::now() + kPatience;
    while (!std::filesystem::exists(path)) {
        if (Clock::now() > deadline) fail("the hover was never ended");
        if (const auto event = next_event(display, server, Clock::now() + std::chrono::milliseconds(50))) {
            server.on_event(*event);
        }
    }
}

std::optional<std::chrono::milliseconds> delay_of(const std::string& value) {
    if (value == "never") return std::nullopt;
    char* end = nullptr;
    const long ms = std::strtol(value.c_str(), &end, 10);
    if (end == value.c_str() || *end != '\0' || ms < 0) fail("--delay-after-drop wants MS or never");
    return std::chrono::milliseconds(ms);
}

// The options before the positional arguments.
struct Options {
    std::vector<std::string> types;
    std::vector<std::string> type_files;
    std::optional<std::filesystem::path> hover_until;
    bool ignore_proxy = false;
    Serving serving;
    bool own_clipboard = false;
    int vanishing_requests = 0;
    bool forged_requests = false;
    std::optional<std::chrono::milliseconds> delay_after_drop = std::chrono::milliseconds::zero();  // none: never
    std::vector<std::string> positional;
};

Options read_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--type" && i + 1 < argc) {
            options.types.emplace_back(argv[++i]);
        } else if (argument == "--type-file" && i + 1 < argc) {
            options.type_files.emplace_back(argv[++i]);
        } else if (argument == "--hover-until" && i + 1 < argc) {
            options.hover_until = argv[++i];
        } else if (argument == "--ignore-proxy") {
            options.ignore_proxy = true;
        } else if (argument == "--incr") {
            options.serving.incr = true;
        } else if (argument == "--format" && i + 1 < argc) {
            options.serving.format = std::atoi(argv[++i]);
            if (options.serving.format != 8 && options.serving.format != 16 && options.serving.format != 32) {
                fail("--format wants 8, 16 or 32");
            }
        } else if (argument == "--chunk-bytes" && i + 1 < argc) {
            options.serving.chunk_bytes = std::strtoul(argv[++i], nullptr, 10);
            if (options.serving.chunk_bytes == 0) fail("--chunk-bytes wants a positive size");
        } else if (argument == "--chunk-delay" && i + 1 < argc) {
            options.serving.chunk_delay = std::chrono::milliseconds(std::atol(argv[++i]));
        } else if (argument == "--endless") {
            options.serving.endless = true;
        } else if (argument == "--bad-atom") {
            options.serving.bad_atom = true;
        } else if (argument == "--extra-targets" && i + 1 < argc) {
            options.serving.extra_targets = std::atoi(argv[++i]);
        } else if (argument == "--own-clipboard") {
            options.own_clipboard = true;
        } else if (argument == "--vanishing-requests" && i + 1 < argc) {
            options.vanishing_requests = std::atoi(argv[++i]);
        } else if (argument == "--forged-requests") {
            options.forged_requests = true;
        } else if (argument == "--delay-after-drop" && i + 1 < argc) {
            options.delay_after_drop = delay_of(argv[++i]);
        } else {
            options.positional.push_back(argument);
        }
    }
    return options;
}

std::vector<Offer> offers_of(Display* display, const Atoms& atoms, const Options& options) {
    std::vector<Offer> offers;
    for (const auto& option : options.types) offers.push_back(offer_of(display, option));
    for (const auto& option : options.type_files) offers.push_back(offer_from_file(display, option));
    if (options.positional.size() > 3) {
        std::string uri_list;
        for (std::size_t i = 3; i < options.positional.size(); ++i) {
            uri_list += file_uri(options.positional[i]) + "\r\n";
        }
        offers.push_back({atoms.uri_list, uri_list});
    }
    return offers;
}

void report(const char* message, const XClientMessageEvent& answer) {
    std::printf("%s accept=%ld\n", message, answer.data.l[1] & 1);
    std::fflush(stdout);
}

// Owns CLIPBOARD and serves it until another client takes it over (or the process is killed).
int own_clipboard(const Options& options) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) fail("cannot open the display");
    const Atoms atoms(display);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Window own = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(display, own, PropertyChangeMask);
    XSetSelectionOwner(display, clipboard, own, server_time(display, own, atoms));
    if (XGetSelectionOwner(display, clipboard) != own) fail("cannot own CLIPBOARD");
    SelectionServer server(display, atoms, clipboard, offers_of(display, atoms, options), options.serving);
    server.delay_answers(options.delay_after_drop);
    std::printf("owning\n");
    std::fflush(stdout);
    while (true) {
        const auto event = next_event(display, server, Clock::now() + std::chrono::hours(1));
        if (!event) continue;
        if (server.lost(*event)) break;
        server.on_event(*event);
    }
    XCloseDisplay(display);
    return 0;
}

int vanishing_requests(int count) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) fail("cannot open the display");
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom property = XInternAtom(display, "XDND_DROP_VALUE", False);
    const Atom targets[] = {XInternAtom(display, "TARGETS", False), XInternAtom(display, "UTF8_STRING", False),
                            XInternAtom(display, "image/png", False)};
    for (int i = 0; i < count; ++i) {
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XConvertSelection(display, clipboard, targets[i % 3], property, window, CurrentTime);
        // In the same flush as the request: the owner's answer finds the window gone.
        XDestroyWindow(display, window);
        XSync(display, False);
    }
    XCloseDisplay(display);
    std::printf("requested %d\n", count);
    std::fflush(stdout);
    return 0;
}

// The requests are sent as events, as any client may: the owner cannot tell them from the server's.
int forged_requests() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) fail("cannot open the display");
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Window owner = XGetSelectionOwner(display, clipboard);
    if (owner == None) fail("nobody owns CLIPBOARD");
    const Window own = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    // Every client's id range has the same mask; the owner's range holds its window. Its last ids are far past
    // any the owner will have made.
    const XID mask = reinterpret_cast<_XPrivDisplay>(display)->private4;
    const Window ghost = (owner & ~mask) | (mask - 0xf);
    const Atom property = XInternAtom(display, "XDND_DROP_VALUE", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    struct Forged {
        Window requestor;
        Atom target;
        Atom property;
    };
    const Forged requests[] = {
        {own, utf8, kBadAtom},
        {ghost, utf8, property},
        {ghost, XInternAtom(display, "TARGETS", False), property},
        {own, XInternAtom(display, "MULTIPLE", False), property},
        {own, utf8, None},
    };
    for (const auto& forged : requests) {
        XEvent event{};
        event.xselectionrequest.type = SelectionRequest;
        event.xselectionrequest.display = display;
        event.xselectionrequest.owner = owner;
        event.xselectionrequest.requestor = forged.requestor;
        event.xselectionrequest.selection = clipboard;
        event.xselectionrequest.target = forged.target;
        event.xselectionrequest.property = forged.property;
        event.xselectionrequest.time = CurrentTime;
        XSendEvent(display, owner, False, NoEventMask, &event);
    }
    XSync(display, False);
    XCloseDisplay(display);
    std::printf("forged %zu\n", std::size(requests));
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = read_options(argc, argv);
    if (options.vanishing_requests > 0) return vanishing_requests(options.vanishing_requests);
    if (options.forged_requests) return forged_requests();
    if (options.own_clipboard) return own_clipboard(options);
    if (options.positional.size() < 3 ||
        (options.positional.size() == 3 && options.types.empty() && options.type_files.empty())) {
        fail("usage: xdnd_drop [--type MIME=VALUE]... [--type-file MIME=PATH]... [--hover-until PATH] "
             "[--ignore-proxy] [--incr] [--delay-after-drop MS|never] [--format 8|16|32] [--chunk-bytes N] "
             "[--chunk-delay MS] [--endless] [--bad-atom] WINDOW X Y [FILE...]");
    }
    const auto target = static_cast<Window>(std::strtoul(options.positional[0].c_str(), nullptr, 0));
    const int x = std::atoi(options.positional[1].c_str());
    const int y = std::atoi(options.positional[2].c_str());

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) fail("cannot open the display");
    const Atoms atoms(display);

    const std::vector<Offer> offers = offers_of(display, atoms, options);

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
    std::vector<Atom> types;
    for (const auto& offer : offers) types.push_back(offer.type);
    if (options.serving.bad_atom) types.insert(types.begin() + 1, kBadAtom);
    // Up to three types ride in the message; more are listed in XdndTypeList on the source's window.
    long enter_types[3] = {0, 0, 0};
    const bool listed = types.size() > 3;
    if (listed) {
        XChangeProperty(display, own, atoms.type_list, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(types.data()), static_cast<int>(types.size()));
    } else {
        for (std::size_t i = 0; i < types.size(); ++i) enter_types[i] = static_cast<long>(types[i]);
    }
    send(display, to, target, atoms.enter, source, (used_version << 24) | (listed ? 1 : 0), enter_types[0],
         enter_types[1], enter_types[2]);
    send(display, to, target, atoms.position, source, 0, (static_cast<long>(root_x) << 16) | (root_y & 0xffff),
         static_cast<long>(time), static_cast<long>(atoms.action_copy));

    SelectionServer server(display, atoms, atoms.selection, offers, options.serving);
    const auto deadline = Clock::now() + kPatience;
    bool dropped = false;
    while (true) {
        const auto event = next_event(display, server, deadline);
        if (!event) fail(dropped ? "no XdndFinished in time" : "no XdndStatus in time");
        server.on_event(*event);
        if (event->type != ClientMessage) continue;
        const auto& message = event->xclient;
        if (!dropped && message.message_type == atoms.status) {
            report("XdndStatus", message);
            if ((message.data.l[1] & 1) == 0) {
                send(display, to, target, atoms.leave, source, 0, 0, 0, 0);
                fail("the window refused the drop");
            }
            if (options.hover_until) {
                hover_until(display, server, *options.hover_until);
                send(display, to, target, atoms.leave, source, 0, 0, 0, 0);
                break;
            }
            server.delay_answers(options.delay_after_drop);
            send(display, to, target, atoms.drop, source, 0, static_cast<long>(time), 0, 0);
            dropped = true;
        } else if (dropped && message.message_type == atoms.finished) {
            report("XdndFinished", message);
            // Version 5 says whether the data was taken; older versions carry no such bit.
            if (used_version >= 5 && (message.data.l[1] & 1) == 0) fail("the window did not take the drop");
            break;
        }
    }
    XDestroyWindow(display, own);
    XCloseDisplay(display);
    return 0;
}
