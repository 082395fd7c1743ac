// The requestor's half of ICCCM selection transfers: XConvertSelection, the SelectionNotify answer, and the
// INCR chunks that follow each deletion of the property, each step bounded by the stall limit and the whole by
// the caller's deadline. Every size is counted as stored, so that no owner's choice of format passes the cap.
#include "platform/x11_selection.hpp"

#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <memory>

#include "platform/x11_errors.hpp"

namespace platform::x11_selection {

namespace {

using Clock = std::chrono::steady_clock;

// XGetWindowProperty's length is a long of 32-bit units; past this its byte count would not fit an int.
constexpr long kMaxRequestUnits = 0x1fffffff;

std::size_t wire_item_bytes(int format) { return static_cast<std::size_t>(format / 8); }

// Why the wait for the next event ended without one.
enum class Wait : std::uint8_t { event, stalled, timed_out, cancelled };

// The next event of the connection into `event`, waiting at most until `step_deadline` and `deadline`.
Wait next_event(Display* display, Clock::time_point step_deadline, Clock::time_point deadline,
                const std::atomic<bool>& cancelled, XEvent& event) {
    while (XPending(display) == 0) {
        if (cancelled.load()) return Wait::cancelled;
        const auto now = Clock::now();
        if (now >= deadline) return Wait::timed_out;
        if (now >= step_deadline) return Wait::stalled;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(std::min(step_deadline, deadline) - now);
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(std::clamp<long long>(left.count(), 1, 100)));
    }
    XNextEvent(display, &event);
    return Wait::event;
}

struct XFreeDeleter {
    void operator()(unsigned char* data) const { XFree(data); }
};

// Bytes as Xlib handed them out: kept as they are rather than copied, so a large value is in memory once.
struct XBytes {
    std::unique_ptr<unsigned char, XFreeDeleter> data;
    std::size_t size = 0;
};

// One XGetWindowProperty from `offset` (32-bit units).
struct PropertyPiece {
    bool read = false;  // false: no such property, or the request failed
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;  // wire bytes not yet read
    XBytes bytes;
};

PropertyPiece read_piece(Display* display, Window window, Atom property, long offset, long units) {
    PropertyPiece piece;
    unsigned char* data = nullptr;
    // Deleting on read takes effect only when the read reaches the end of the value.
    const int status = XGetWindowProperty(display, window, property, offset, units, True, AnyPropertyType,
                                          &piece.type, &piece.format, &piece.count, &piece.after, &data);
    piece.bytes.data.reset(data);
    if (status == Success && piece.type != None && (piece.format == 8 || piece.format == 16 || piece.format == 32)) {
        piece.read = true;
        if (data != nullptr) piece.bytes.size = stored_bytes(piece.format, piece.count);
    }
    return piece;
}

// A property's value in the pieces it was read in.
struct PropertyPieces {
    Atom type = None;
    int format = 0;
    bool over_cap = false;
    std::size_t stored = 0;
    std::vector<XBytes> pieces;
};

std::string joined(std::vector<XBytes>& pieces, std::size_t stored) {
    std::string bytes;
    bytes.reserve(stored);
    for (auto& piece : pieces) {
        if (piece.data) bytes.append(reinterpret_cast<const char*>(piece.data.get()), piece.size);
        piece = {};
    }
    return bytes;
}

// take_property's reading, without joining the pieces.
std::optional<PropertyPieces> take_pieces(Display* display, Window window, Atom property, std::size_t cap) {
    std::optional<PropertyPieces> value;
    long offset = 0;
    while (true) {
        const std::size_t used = value ? value->stored : 0;
        auto piece = read_piece(display, window, property, offset,
                                request_units(room_left(cap, used), value ? value->format : 0));
        if (!piece.read || (value && (piece.type != value->type || piece.format != value->format))) {
            // Gone, or replaced midway by a value of another shape: nothing usable was read.
            value.reset();
            break;
        }
        if (!value) {
            value.emplace();
            value->type = piece.type;
            value->format = piece.format;
        }
        // Each reply tells what is left, so the whole value's stored size is known before it is read.
        const std::size_t rest = stored_bytes(piece.format, piece.count + piece.after / wire_item_bytes(piece.format));
        if (rest > room_left(cap, used)) {
            value->over_cap = true;
            value->pieces.clear();
            value->stored = 0;
            break;
        }
        value->stored += piece.bytes.size;
        value->pieces.push_back(std::move(piece.bytes));
        if (piece.after == 0) return value;
        offset += static_cast<long>(piece.count * wire_item_bytes(piece.format) / 4);
    }
    // A value left unread or read only in part is not deleted by Xlib; the owner must still see it gone.
    XDeleteProperty(display, window, property);
    return value;
}

}  // namespace

std::size_t stored_item_bytes(int format) {
    switch (format) {
        case 8: return sizeof(char);
        case 16: return sizeof(short);
        default: return sizeof(long);
    }
}

std::size_t stored_bytes(int format, unsigned long items) {
    const std::size_t item = stored_item_bytes(format);
    if (items > std::numeric_limits<std::size_t>::max() / item) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(items) * item;
}

std::size_t room_left(std::size_t cap, std::size_t used) { return used >= cap ? 0 : cap - used; }

long request_units(std::size_t room, int format) {
    const int wire_format = format == 0 ? 32 : format;
    const std::size_t items = room / stored_item_bytes(wire_format);
    const std::size_t units = items / (32 / wire_format) + 1;
    return static_cast<long>(std::min<std::size_t>(units, kMaxRequestUnits));
}

std::optional<PropertyValue> take_property(Display* display, Window window, Atom property, std::size_t cap) {
    auto pieces = take_pieces(display, window, property, cap);
    if (!pieces) return std::nullopt;
    return PropertyValue{pieces->type, pieces->format, joined(pieces->pieces, pieces->stored), pieces->over_cap};
}

std::string atom_name(Display* display, Atom atom) {
    if (atom == None) return {};
    const Atom one[] = {atom};
    return atom_names(display, one).front().value_or("");
}

std::vector<std::optional<std::string>> atom_names(Display* display, std::span<const Atom> atoms) {
    std::vector<std::optional<std::string>> names(atoms.size());
    std::vector<Atom> asked;
    std::vector<std::size_t> where;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        if (atoms[i] == None) continue;
        asked.push_back(atoms[i]);
        where.push_back(i);
    }
    if (asked.empty()) return names;
    std::vector<char*> found(asked.size(), nullptr);
    {
        const x11_errors::UnknownAtoms unknown;
        // Pipelined: one round trip for the whole list, however long; an unknown id leaves its name null.
        XGetAtomNames(display, asked.data(), static_cast<int>(asked.size()), found.data());
    }
    for (std::size_t i = 0; i < asked.size(); ++i) {
        if (found[i] == nullptr) continue;
        names[where[i]] = std::string(found[i]);
        XFree(found[i]);
    }
    return names;
}

std::vector<Atom> existing_atoms(Display* display, std::span<const std::string_view> names) {
    std::vector<std::string> owned(names.begin(), names.end());
    std::vector<char*> pointers;
    for (auto& name : owned) pointers.push_back(name.data());
    std::vector<Atom> atoms(names.size(), None);
    if (!names.empty()) {
        XInternAtoms(display, pointers.data(), static_cast<int>(pointers.size()), True, atoms.data());
    }
    return atoms;
}

std::vector<Atom> atoms_of(const PropertyValue& value) {
    std::vector<Atom> atoms;
    if (value.format != 32) return atoms;
    const auto* items = reinterpret_cast<const long*>(value.bytes.data());
    const std::size_t count = value.bytes.size() / sizeof(long);
    atoms.reserve(count);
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

Conversion Requestor::convert(Atom selection, Atom target, const Limits& limits, const std::atomic<bool>& cancelled,
                              Clock::time_point deadline) {
    Conversion result;
    XDeleteProperty(display_, window_, property_);
    XConvertSelection(display_, selection, target, property_, window_, CurrentTime);
    XFlush(display_);

    // The INCR chunks, kept as Xlib handed them out until the last one: joining as they come would copy the
    // growing value at every reallocation, and an owner that never ends would have us hold twice the cap.
    std::vector<XBytes> chunks;
    std::size_t stored = 0;
    const auto stop = [&](Outcome outcome) {
        result.outcome = cancelled.load() ? Outcome::cancelled : outcome;
        result.value = {};
        chunks.clear();
        XDeleteProperty(display_, window_, property_);
        XFlush(display_);
        return result;
    };

    auto step_deadline = Clock::now() + limits.stall;
    bool answered = false;
    bool incremental = false;
    XEvent event;
    while (true) {
        switch (next_event(display_, step_deadline, deadline, cancelled, event)) {
            case Wait::event: break;
            case Wait::stalled: return stop(Outcome::stalled);
            case Wait::timed_out: return stop(Outcome::timed_out);
            case Wait::cancelled: return stop(Outcome::cancelled);
        }
        if (!answered) {
            if (event.type != SelectionNotify || event.xselection.requestor != window_ ||
                event.xselection.selection != selection || event.xselection.target != target) {
                continue;
            }
            answered = true;
            if (event.xselection.property == None) return stop(Outcome::refused);
            auto value = take_property(display_, window_, event.xselection.property, limits.max_bytes);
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
            step_deadline = Clock::now() + limits.stall;
            continue;
        }
        if (!incremental || event.type != PropertyNotify || event.xproperty.window != window_ ||
            event.xproperty.atom != property_ || event.xproperty.state != PropertyNewValue) {
            continue;
        }
        auto chunk = take_pieces(display_, window_, property_, room_left(limits.max_bytes, stored));
        XFlush(display_);
        if (!chunk) continue;
        if (chunk->over_cap) return stop(Outcome::over_cap);
        if (chunk->stored == 0) break;
        if (chunks.empty()) {
            result.value.type = chunk->type;
            result.value.format = chunk->format;
        }
        stored += chunk->stored;
        std::ranges::move(chunk->pieces, std::back_inserter(chunks));
        step_deadline = Clock::now() + limits.stall;
    }
    result.outcome = Outcome::complete;
    result.value.bytes = joined(chunks, stored);
    return result;
}

}  // namespace platform::x11_selection
