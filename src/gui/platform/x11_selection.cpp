// The requestor's half of ICCCM selection transfers: XConvertSelection, the SelectionNotify answer, and the
// INCR chunks that follow each deletion of the property, each step bounded by the stall limit.
#include "platform/x11_selection.hpp"

#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>

namespace platform::x11_selection {

namespace {

using Clock = std::chrono::steady_clock;

std::size_t item_bytes(int format) { return format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8); }

// The next event of the connection; none once the deadline passed or the caller cancelled.
std::optional<XEvent> next_event(Display* display, Clock::time_point deadline, const std::atomic<bool>& cancelled) {
    while (XPending(display) == 0) {
        if (cancelled.load()) return std::nullopt;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
    }
    XEvent event;
    XNextEvent(display, &event);
    return event;
}

}  // namespace

std::optional<PropertyValue> take_property(Display* display, Window window, Atom property, std::size_t cap) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length is in 32-bit units; one more than the cap tells "exactly the cap" from "more".
    const long units = static_cast<long>(std::min<std::size_t>(cap / 4 + 1, 0x1fffffff));
    const int status =
        XGetWindowProperty(display, window, property, 0, units, True, AnyPropertyType, &type, &format, &count, &after,
                           &data);
    std::optional<PropertyValue> value;
    if (status == Success && type != None) {
        value.emplace();
        value->type = type;
        value->format = format;
        const std::size_t size = count * item_bytes(format);
        const std::size_t wire_size = count * static_cast<std::size_t>(format / 8);
        if (after != 0 || wire_size > cap) {
            value->over_cap = true;
        } else if (data != nullptr) {
            value->bytes.assign(reinterpret_cast<const char*>(data), size);
        }
    }
    if (data != nullptr) XFree(data);
    // A value read only in part is not deleted by Xlib; the owner must still see it gone.
    if (after != 0) XDeleteProperty(display, window, property);
    return value;
}

std::string atom_name(Display* display, Atom atom) {
    if (atom == None) return {};
    char* name = XGetAtomName(display, atom);
    if (name == nullptr) return {};
    std::string result(name);
    XFree(name);
    return result;
}

std::vector<Atom> atoms_of(const PropertyValue& value) {
    std::vector<Atom> atoms;
    if (value.format != 32) return atoms;
    const auto* items = reinterpret_cast<const long*>(value.bytes.data());
    const std::size_t count = value.bytes.size() / sizeof(long);
    for (std::size_t i = 0; i < count; ++i) atoms.push_back(static_cast<Atom>(static_cast<unsigned long>(items[i])));
    return atoms;
}

Requestor::Requestor(Display* display)
    : display_(display),
      property_(XInternAtom(display, "MOODQUILT_SELECTION_VALUE", False)),
      incr_(XInternAtom(display, "INCR", False)) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
    // INCR chunks are announced as property changes on this window.
    XSelectInput(display_, window_, PropertyChangeMask);
}

Requestor::~Requestor() {
    // An owner in the middle of an INCR transfer learns from the window's end that nobody reads any more.
    XDestroyWindow(display_, window_);
    XFlush(display_);
}

Conversion Requestor::convert(Atom selection, Atom target, const Limits& limits, const std::atomic<bool>& cancelled) {
    Conversion result;
    XDeleteProperty(display_, window_, property_);
    XConvertSelection(display_, selection, target, property_, window_, CurrentTime);
    XFlush(display_);

    const auto stop = [&](Outcome outcome) {
        result.outcome = cancelled.load() ? Outcome::cancelled : outcome;
        result.value = {};
        XDeleteProperty(display_, window_, property_);
        XFlush(display_);
        return result;
    };

    auto deadline = Clock::now() + limits.stall;
    bool answered = false;
    bool incremental = false;
    while (true) {
        const auto event = next_event(display_, deadline, cancelled);
        if (!event) return stop(Outcome::stalled);
        if (!answered) {
            if (event->type != SelectionNotify || event->xselection.requestor != window_ ||
                event->xselection.selection != selection || event->xselection.target != target) {
                continue;
            }
            answered = true;
            if (event->xselection.property == None) return stop(Outcome::refused);
            auto value = take_property(display_, window_, event->xselection.property, limits.max_bytes);
            XFlush(display_);  // the deletion asks an INCR owner for its first chunk
            if (!value) return stop(Outcome::refused);
            if (value->over_cap) return stop(Outcome::over_cap);
            if (value->type != incr_) {
                result.outcome = Outcome::complete;
                result.value = std::move(*value);
                return result;
            }
            // The announced size is a lower bound by ICCCM; a bound past the cap already decides it.
            const auto announced = atoms_of(*value);
            if (!announced.empty() && announced.front() > limits.max_bytes) return stop(Outcome::over_cap);
            incremental = true;
            deadline = Clock::now() + limits.stall;
            continue;
        }
        if (!incremental || event->type != PropertyNotify || event->xproperty.window != window_ ||
            event->xproperty.atom != property_ || event->xproperty.state != PropertyNewValue) {
            continue;
        }
        auto chunk = take_property(display_, window_, property_, limits.max_bytes - result.value.bytes.size());
        XFlush(display_);
        if (!chunk) continue;
        if (chunk->over_cap) return stop(Outcome::over_cap);
        if (chunk->bytes.empty()) {
            result.outcome = Outcome::complete;
            return result;
        }
        result.value.type = chunk->type;
        result.value.format = chunk->format;
        result.value.bytes += chunk->bytes;
        deadline = Clock::now() + limits.stall;
    }
}

}  // namespace platform::x11_selection
