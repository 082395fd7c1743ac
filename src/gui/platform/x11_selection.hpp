// Reading X11 selections as a requestor (ICCCM): a property taken with a size cap, and whole conversions with
// incremental (INCR) transfers and a stall limit, for the drag layer and the clipboard reader alike.
// Not thread-bound itself: each caller owns its connection and calls these on its own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Xlib's own names, declared as Xlib does, so that includers escape its macros (Status, None, Bool...).
typedef struct _XDisplay Display;
typedef unsigned long Atom;
typedef unsigned long Window;

namespace platform::x11_selection {

// One property's value. For format 32 Xlib hands out one `long` per item, so `bytes` holds sizeof(long) per item.
struct PropertyValue {
    Atom type = 0;
    int format = 0;
    std::string bytes;
    bool over_cap = false;  // more than the cap was there; `bytes` is then empty
};

// Reads and deletes the property (deleting it is what asks an INCR owner for its next chunk); none when the
// window has no such property.
std::optional<PropertyValue> take_property(Display* display, Window window, Atom property, std::size_t cap);

std::string atom_name(Display* display, Atom atom);

// The items of a format-32 value (atoms, numbers).
std::vector<Atom> atoms_of(const PropertyValue& value);

// How a conversion ended.
enum class Outcome : std::uint8_t {
    complete,   // the whole value is in `value` (for INCR, the chunks joined)
    refused,    // the owner answered with no property: it does not offer the target
    stalled,    // no answer, or no next chunk, within the stall limit
    over_cap,   // more bytes than the cap; the transfer was abandoned
    cancelled,  // the caller's flag was set
};

struct Conversion {
    Outcome outcome = Outcome::refused;
    PropertyValue value;
};

struct Limits {
    std::chrono::milliseconds stall{10'000};  // the longest wait for the owner's next step
    std::size_t max_bytes = 0;
};

// A requestor window on the caller's connection; it receives the values and the INCR chunks.
class Requestor {
public:
    explicit Requestor(Display* display);
    ~Requestor();
    Requestor(const Requestor&) = delete;
    Requestor& operator=(const Requestor&) = delete;

    // Asks the selection's owner for `target` and waits for the whole value, reading the connection's events
    // (others are dropped). `cancelled` is looked at at least every 100 ms.
    Conversion convert(Atom selection, Atom target, const Limits& limits, const std::atomic<bool>& cancelled);

private:
    Display* display_;
    Window window_ = 0;
    Atom property_;
    Atom incr_;
};

}  // namespace platform::x11_selection
