// XDND target side on a proxy window: the source's messages and selection replies arrive on SDL's X connection
// as SDL_SYSWMEVENT and are answered here; file drags feed the adapter's hover and drop events, other drags the
// native drop state. SDL never sees the XDND messages while the layer runs, so only the layer answers a source
// and no drop is imported twice.
#include "platform/xdnd_drag_layer.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native_drop/native_drop.hpp"
#include "platform/x11_errors.hpp"
#include "platform/x11_selection.hpp"
#include "portlatch/src/shell.hpp"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
constexpr long kXdndVersion = 5;
// Browsers offer small texts; a larger value is not a drag we can use, and reading it would stall the window.
constexpr long kValueCapBytes = 1 << 20;
constexpr auto kDataPatience = std::chrono::seconds(1);

struct Atoms {
    Atom aware, proxy, enter, position, status, leave, drop, finished, selection, type_list, action_copy, incr,
        property;

    explicit Atoms(Display* display)
        : aware(XInternAtom(display, "XdndAware", False)),
          proxy(XInternAtom(display, "XdndProxy", False)),
          enter(XInternAtom(display, "XdndEnter", False)),
          position(XInternAtom(display, "XdndPosition", False)),
          status(XInternAtom(display, "XdndStatus", False)),
          leave(XInternAtom(display, "XdndLeave", False)),
          drop(XInternAtom(display, "XdndDrop", False)),
          finished(XInternAtom(display, "XdndFinished", False)),
          selection(XInternAtom(display, "XdndSelection", False)),
          type_list(XInternAtom(display, "XdndTypeList", False)),
          action_copy(XInternAtom(display, "XdndActionCopy", False)),
          incr(XInternAtom(display, "INCR", False)),
          property(XInternAtom(display, "MOODQUILT_XDND_VALUE", False)) {}
};

// Declared here rather than through Xlibint.h, whose min and max macros break the standard library.
extern "C" {
using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);
WireToEvent XESetWireToEvent(Display* display, int event_number, WireToEvent proc);
}

// SDL answers every XDND message that names its window, and a message sent to the proxy still names the window
// it is for: SDL would answer each drag alongside the layer (accepting what the layer refuses, converting the
// data again, sending its own XdndFinished). Xlib's conversion of ClientMessage events is wrapped so that such
// messages name the proxy before SDL reads them; then only the layer answers. One window per process.
struct MessageRedirect {
    WireToEvent previous = nullptr;
    Window window = None;
    Window proxy = None;
    std::array<Atom, 4> incoming{};  // XdndEnter, XdndPosition, XdndLeave, XdndDrop
};
MessageRedirect redirect;

Bool redirect_xdnd_messages(Display* display, XEvent* event, xEvent* wire) {
    const Bool converted = redirect.previous(display, event, wire);
    if (converted && event->type == ClientMessage && event->xclient.window == redirect.window &&
        std::ranges::find(redirect.incoming, event->xclient.message_type) != redirect.incoming.end()) {
        event->xclient.window = redirect.proxy;
    }
    return converted;
}

// One drag from its XdndEnter to its XdndLeave or XdndFinished.
struct Drag {
    Window source = None;
    std::vector<native_drop::OfferedTarget> targets;  // the offered text types, named once at XdndEnter
    std::vector<Atom> target_atoms;   // beside `targets`, one each
    std::size_t reading = 0;          // index into `targets` of the conversion under way
    bool read_done = false;
    bool refused = false;             // INCR or data too late: the drag is not ours
    bool dropping = false;
    bool status_owed = false;         // a position waits for its answer until the data is read
    Time time = CurrentTime;
    Clock::time_point deadline;
    std::optional<native_drop::DragSnapshot> snapshot;
    native_drop::NativeDropPayload payload;
};

class XdndDragLayer final : public portlatch::NativeEventHook {
public:
    XdndDragLayer(Display* display, Window window, portlatch::DragFeed& feed, const portlatch::RepaintRequester& repaint)
        : display_(display), window_(window), atoms_(display), feed_(feed), repaint_(repaint) {
        proxy_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
        const Atom version = kXdndVersion;
        for (const Window each : {window_, proxy_}) {
            XChangeProperty(display_, each, atoms_.aware, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&version), 1);
            XChangeProperty(display_, each, atoms_.proxy, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&proxy_), 1);
        }
        redirect = {.previous = nullptr,
                    .window = window_,
                    .proxy = proxy_,
                    .incoming = {atoms_.enter, atoms_.position, atoms_.leave, atoms_.drop}};
        redirect.previous = XESetWireToEvent(display_, ClientMessage, redirect_xdnd_messages);
        XFlush(display_);
    }

    ~XdndDragLayer() override {
        XESetWireToEvent(display_, ClientMessage, redirect.previous);
        XDeleteProperty(display_, window_, atoms_.proxy);
        XDeleteProperty(display_, window_, atoms_.aware);
        XDestroyWindow(display_, proxy_);
        XSync(display_, False);
    }

    XdndDragLayer(const XdndDragLayer&) = delete;
    XdndDragLayer& operator=(const XdndDragLayer&) = delete;

    bool on_event(const SDL_Event& event) override {
        if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr) return false;
        if (event.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
        const XEvent& x = event.syswm.msg->msg.x11.event;
        if (x.type == ClientMessage && x.xclient.window == proxy_) return on_client_message(x.xclient);
        if (x.type == SelectionNotify && x.xselection.requestor == proxy_) return on_selection_notify(x.xselection);
        return false;
    }

    // The data's deadline is checked only once the queued events are handled: after a slow frame of our own the
    // source's answer may be waiting in the queue, and the drag is the source's to lose, not ours.
    bool on_loop_pass() override { return check_deadline(); }

private:
    bool on_client_message(const XClientMessageEvent& message) {
        const auto source = static_cast<Window>(message.data.l[0]);
        if (message.message_type == atoms_.enter) {
            cancel_hover();
            start_drag(source, message);
            return true;
        }
        if (!drag_ || drag_->source != source) return false;
        if (message.message_type == atoms_.position) return on_position(message);
        if (message.message_type == atoms_.leave) {
            cancel_hover();
            drag_.reset();
            return true;
        }
        if (message.message_type == atoms_.drop) {
            if (drag_->refused) {
                send_finished(false);
                drag_.reset();
                return true;
            }
            drag_->dropping = true;
            start_reading(static_cast<Time>(message.data.l[2]));
            return true;
        }
        return false;
    }

    void start_drag(Window source, const XClientMessageEvent& message) {
        drag_.emplace();
        drag_->source = source;
        std::vector<Atom> types;
        if (message.data.l[1] & 1) {
            types = type_list(source);
        } else {
            for (int i = 2; i <= 4; ++i) {
                if (message.data.l[i] != None) types.push_back(static_cast<Atom>(message.data.l[i]));
            }
        }
        learn_targets(types);
        start_reading(CurrentTime);
    }

    std::vector<Atom> type_list(Window source) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::vector<Atom> types;
        if (XGetWindowProperty(display_, source, atoms_.type_list, 0, 1024, False, XA_ATOM, &type, &format, &count,
                               &after, &data) == Success &&
            type == XA_ATOM && format == 32) {
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            types.assign(atoms, atoms + count);
        }
        if (data != nullptr) XFree(data);
        return types;
    }

    // The offered text types with their names, which come in one round trip; a type the server does not know (a
    // source may list any id) is skipped. A drag's types are fixed from its XdndEnter on, so this is done once.
    void learn_targets(const std::vector<Atom>& types) {
        auto names = x11_selection::atom_names(display_, types);
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (!names[i] || !native_drop::is_text_pasteboard_type(*names[i])) continue;
            drag_->targets.push_back({std::move(*names[i]), std::nullopt});
            drag_->target_atoms.push_back(types[i]);
        }
    }

    // Converts each offered text type in turn; the values come back as SelectionNotify events. At the drop they
    // are read afresh, at the drop's time.
    void start_reading(Time time) {
        for (auto& target : drag_->targets) target.bytes.reset();
        drag_->reading = 0;
        drag_->read_done = false;
        drag_->snapshot.reset();
        drag_->time = time;
        drag_->deadline = Clock::now() + kDataPatience;
        repaint_.request_repaint_at(drag_->deadline);
        request_next();
    }

    void request_next() {
        if (drag_->reading >= drag_->targets.size()) {
            finish_reading();
            return;
        }
        XConvertSelection(display_, atoms_.selection, drag_->target_atoms[drag_->reading], atoms_.property, proxy_,
                          drag_->time);
        XFlush(display_);
    }

    bool on_selection_notify(const XSelectionEvent& reply) {
        if (!drag_ || drag_->read_done || drag_->refused || reply.selection != atoms_.selection) return false;
        if (drag_->reading >= drag_->targets.size()) return false;
        if (reply.target != drag_->target_atoms[drag_->reading]) return false;
        if (reply.property != None) {
            auto value = read_value();
            if (!value) {
                refuse();
                return true;
            }
            drag_->targets[drag_->reading].bytes = std::move(*value);
        }
        ++drag_->reading;
        request_next();
        return true;
    }

    // The converted value; an empty optional inside when it exceeds the cap; none for an INCR transfer.
    std::optional<std::optional<std::string>> read_value() {
        const auto value = x11_selection::take_property(display_, proxy_, atoms_.property, kValueCapBytes);
        if (value && value->type == atoms_.incr) return std::nullopt;
        if (!value || value->over_cap || value->format != 8) return std::optional<std::string>{};
        return std::optional<std::string>{value->bytes};
    }

    void finish_reading() {
        drag_->read_done = true;
        drag_->snapshot = native_drop::snapshot_of_targets(drag_->targets);
        if (drag_->dropping) {
            complete_drop();
            return;
        }
        if (drag_->snapshot->file_drag) {
            feed_.hovered_files_cancelled();
            for (const auto& path : native_drop::file_paths_of_uri_list(uri_list_of(*drag_))) feed_.file_hovered(path);
        } else {
            drag_->payload = native_drop::extract_drag_payload(*drag_->snapshot);
            native_drop::drag_entered(drag_->payload);
        }
        if (drag_->status_owed) send_status();
    }

    static std::string uri_list_of(const Drag& drag) {
        for (const auto& target : drag.targets) {
            if (target.name == "text/uri-list" && target.bytes) return *target.bytes;
        }
        return {};
    }

    void complete_drop() {
        bool accepted = false;
        if (drag_->snapshot->file_drag) {
            const auto paths = native_drop::file_paths_of_uri_list(uri_list_of(*drag_));
            for (const auto& path : paths) feed_.file_dropped(path);
            accepted = !paths.empty();
        } else {
            accepted = native_drop::drag_performed(native_drop::extract_drag_payload(*drag_->snapshot));
        }
        send_finished(accepted);
        drag_.reset();
    }

    bool on_position(const XClientMessageEvent& message) {
        const int root_x = static_cast<int>((message.data.l[2] >> 16) & 0xffff);
        const int root_y = static_cast<int>(message.data.l[2] & 0xffff);
        int x = 0;
        int y = 0;
        Window child = None;
        if (XTranslateCoordinates(display_, DefaultRootWindow(display_), window_, root_x, root_y, &x, &y, &child)) {
            feed_.drag_moved({static_cast<float>(x), static_cast<float>(y)});
        }
        if (drag_->read_done || drag_->refused) {
            send_status();
        } else {
            drag_->status_owed = true;  // answered once the data is read: the answer depends on it
        }
        return true;
    }

    bool accepting() const {
        if (!drag_ || drag_->refused || !drag_->read_done || !drag_->snapshot) return false;
        if (!drag_->snapshot->file_drag) return drag_->payload.claimed;
        return !native_drop::file_paths_of_uri_list(uri_list_of(*drag_)).empty();
    }

    void send_status() {
        drag_->status_owed = false;
        const bool accept = accepting();
        // Bit 1: positions are wanted everywhere, so the drop point and the hover preview follow the pointer.
        send(atoms_.status, static_cast<long>(proxy_), (accept ? 1 : 0) | 2, 0, 0,
             accept ? static_cast<long>(atoms_.action_copy) : None);
    }

    void send_finished(bool accepted) {
        send(atoms_.finished, static_cast<long>(proxy_), accepted ? 1 : 0, 0,
             accepted ? static_cast<long>(atoms_.action_copy) : None, 0);
    }

    void send(Atom type, long l0, long l1, long l2, long l3, long l4) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.display = display_;
        event.xclient.window = drag_->source;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = l0;
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent(display_, drag_->source, False, NoEventMask, &event);
        XFlush(display_);
    }

    // An INCR transfer or data that did not come in time: the drag is not taken, and a drop is answered so.
    void refuse() {
        drag_->refused = true;
        cancel_hover();
        if (drag_->dropping) {
            send_finished(false);
            drag_.reset();
            return;
        }
        if (drag_->status_owed) send_status();
    }

    bool check_deadline() {
        if (!drag_ || drag_->read_done || drag_->refused || Clock::now() < drag_->deadline) return false;
        refuse();
        return true;
    }

    void cancel_hover() {
        feed_.hovered_files_cancelled();
        native_drop::drag_exited();
    }

    Display* display_;
    Window window_;
    Window proxy_ = None;
    Atoms atoms_;
    portlatch::DragFeed& feed_;
    portlatch::RepaintRequester repaint_;
    std::optional<Drag> drag_;
};

}  // namespace

std::unique_ptr<portlatch::NativeEventHook> install_xdnd_drag_layer(SDL_Window* window, portlatch::DragFeed& feed,
                                                                    const portlatch::RepaintRequester& repaint) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    // A source may close its window before our last message reaches it; the program installs the handler at
    // start-up, and this covers a layer made without the program around it.
    x11_errors::install();
    // The layer takes every drop, from sources that honour the proxy and from those that message the window
    // itself; SDL's drop events stay off, so that nothing it might still deliver is imported twice.
    for (const Uint32 type : {SDL_DROPFILE, SDL_DROPTEXT, SDL_DROPBEGIN, SDL_DROPCOMPLETE}) {
        SDL_EventState(type, SDL_DISABLE);
    }
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return std::make_unique<XdndDragLayer>(info.info.x11.display, info.info.x11.window, feed, repaint);
}

}  // namespace platform
