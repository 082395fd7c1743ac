// The owner's half of ICCCM selection transfers: SelectionRequest answered with the value in one property, or
// with INCR and then one chunk per deletion of the property, for each requestor on its own; SelectionClear ends it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <thread>

#include "platform/x11_selection.hpp"

namespace platform::x11_selection {

namespace {

using Clock = std::chrono::steady_clock;

// A ChangeProperty request's header is 24 bytes, 28 with BIG-REQUESTS' longer length field; the rest is room.
constexpr std::size_t kRequestHeaderRoom = 64;

}  // namespace

std::size_t max_property_bytes(Display* display) {
    long units = XExtendedMaxRequestSize(display);
    if (units <= 0) units = XMaxRequestSize(display);
    return static_cast<std::size_t>(units) * 4 - kRequestHeaderRoom;
}

bool wait_for_other_owner(Display* display, Atom selection, Window previous, std::chrono::milliseconds patience) {
    constexpr auto kPollInterval = std::chrono::milliseconds(5);
    const auto deadline = Clock::now() + patience;
    while (XGetSelectionOwner(display, selection) == previous) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

Owner::Owner(Display* display, Atom selection, OwnerLimits limits)
    : display_(display),
      selection_(selection),
      targets_(XInternAtom(display, "TARGETS", False)),
      incr_(XInternAtom(display, "INCR", False)),
      limits_(limits) {
    if (limits_.whole_bytes == 0) limits_.whole_bytes = max_property_bytes(display);
    limits_.chunk_bytes = std::clamp<std::size_t>(limits_.chunk_bytes, 1, limits_.whole_bytes);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
}

Owner::~Owner() {
    drop_transfers_if([](const Transfer&) { return true; });
    XDestroyWindow(display_, window_);  // gives the selection up
    XFlush(display_);
}

bool Owner::own(std::map<Atom, OfferedValue> values) {
    values_ = std::move(values);
    XSetSelectionOwner(display_, selection_, window_, CurrentTime);
    owning_ = XGetSelectionOwner(display_, selection_) == window_;
    if (!owning_) values_.clear();
    return owning_;
}

void Owner::handle(const XEvent& event) {
    switch (event.type) {
        case SelectionRequest: {
            const auto& request = event.xselectionrequest;
            if (request.owner != window_ || request.selection != selection_) return;
            // Clients from before ICCCM name no property: the target's name serves as one.
            answer(request.requestor, request.target, request.property != None ? request.property : request.target,
                   request.time);
            return;
        }
        case PropertyNotify: {
            const auto& property = event.xproperty;
            if (property.state != PropertyDelete) return;
            const auto transfer = std::ranges::find_if(transfers_, [&](const Transfer& t) {
                return t.requestor == property.window && t.property == property.atom;
            });
            if (transfer != transfers_.end()) next_chunk(*transfer);
            return;
        }
        case DestroyNotify: {
            const Window gone = event.xdestroywindow.window;
            std::erase_if(transfers_, [gone](const Transfer& t) { return t.requestor == gone; });
            return;
        }
        case SelectionClear:
            // A clear that our own later own() overtook is stale: only the server's current owner counts.
            if (event.xselectionclear.window == window_ && event.xselectionclear.selection == selection_ &&
                XGetSelectionOwner(display_, selection_) != window_) {
                lose();
            }
            return;
        default:
            return;
    }
}

std::optional<Clock::time_point> Owner::expire(Clock::time_point now) {
    drop_transfers_if([&](const Transfer& t) { return now - t.last_step >= limits_.stall; });
    std::optional<Clock::time_point> next;
    for (const auto& transfer : transfers_) {
        const auto due = transfer.last_step + limits_.stall;
        if (!next || due < *next) next = due;
    }
    return next;
}

void Owner::answer(Window requestor, Atom target, Atom property, unsigned long time) {
    XEvent notify{};
    notify.xselection.type = SelectionNotify;
    notify.xselection.display = display_;
    notify.xselection.requestor = requestor;
    notify.xselection.selection = selection_;
    notify.xselection.target = target;
    notify.xselection.time = time;
    notify.xselection.property = owning_ && put(requestor, target, property) ? property : None;
    // The requestor may have closed its window already: the error that follows is about another client's window,
    // which the process's X error handler ignores.
    XSendEvent(display_, requestor, False, NoEventMask, &notify);
    XFlush(display_);
}

bool Owner::put(Window requestor, Atom target, Atom property) {
    if (target == targets_) {
        std::vector<long> atoms{static_cast<long>(targets_)};
        for (const auto& [offered, value] : values_) atoms.push_back(static_cast<long>(offered));
        XChangeProperty(display_, requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
        return true;
    }
    const auto offered = values_.find(target);
    if (offered == values_.end()) return false;
    const auto& bytes = *offered->second.bytes;
    if (bytes.size() <= limits_.whole_bytes) {
        XChangeProperty(display_, requestor, property, offered->second.type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
        return true;
    }
    // A requestor asking again on the same property starts over.
    drop_transfers_if([&](const Transfer& t) { return t.requestor == requestor && t.property == property; });
    // Its deletion of the INCR property asks for the first chunk; its window's end tells us it is gone.
    XSelectInput(display_, requestor, PropertyChangeMask | StructureNotifyMask);
    const long announced = static_cast<long>(bytes.size());
    XChangeProperty(display_, requestor, property, incr_, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&announced), 1);
    transfers_.push_back({requestor, property, offered->second, 0, Clock::now()});
    return true;
}

void Owner::next_chunk(Transfer& transfer) {
    const auto& bytes = *transfer.value.bytes;
    const std::size_t size = std::min(limits_.chunk_bytes, bytes.size() - transfer.sent);
    XChangeProperty(display_, transfer.requestor, transfer.property, transfer.value.type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data() + transfer.sent), static_cast<int>(size));
    XFlush(display_);
    transfer.sent += size;
    transfer.last_step = Clock::now();
    // The empty chunk ends the transfer: the requestor needs nothing more from us.
    if (size == 0) {
        const Window requestor = transfer.requestor;
        const Atom property = transfer.property;
        drop_transfers_if([&](const Transfer& t) { return t.requestor == requestor && t.property == property; });
    }
}

void Owner::drop_transfers_if(const std::function<bool(const Transfer&)>& which) {
    std::vector<Window> left;
    std::erase_if(transfers_, [&](const Transfer& t) {
        if (!which(t)) return false;
        left.push_back(t.requestor);
        return true;
    });
    // Stop listening to windows that no transfer uses any more (an error about a vanished one is ignored).
    for (const Window window : left) {
        if (std::ranges::none_of(transfers_, [window](const Transfer& t) { return t.requestor == window; })) {
            XSelectInput(display_, window, NoEventMask);
        }
    }
    if (!left.empty()) XFlush(display_);
}

void Owner::lose() {
    owning_ = false;
    values_.clear();
    drop_transfers_if([](const Transfer&) { return true; });
}

}  // namespace platform::x11_selection
