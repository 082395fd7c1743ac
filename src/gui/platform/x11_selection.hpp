// X11 selections (ICCCM) from both ends. As a requestor: a property taken with a size cap, and whole conversions
// with incremental (INCR) transfers and a stall limit, for the drag layer and the clipboard reader alike. As an
// owner: values served to any number of requestors at once, in INCR chunks past the server's request size.
// Not thread-bound itself: each caller owns its connection and says which threads may call in.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Xlib's own names, declared as Xlib does, so that includers escape its macros (Status, None, Bool...).
typedef struct _XDisplay Display;
typedef unsigned long Atom;
typedef unsigned long Window;
typedef union _XEvent XEvent;

namespace platform::x11_selection {

// One property's value. For format 32 Xlib hands out one `long` per item, so `bytes` holds sizeof(long) per item.
struct PropertyValue {
    Atom type = 0;
    int format = 0;
    std::string bytes;
    bool over_cap = false;  // more than the cap was there; `bytes` is then empty
};

// The size cap is counted as values are stored in memory, not as they travel: Xlib keeps format-8 items as
// char, format-16 as short and format-32 as long (8 bytes on 64-bit systems, twice their wire size).
std::size_t stored_item_bytes(int format);
// What `items` of `format` take once stored; saturates instead of wrapping.
std::size_t stored_bytes(int format, unsigned long items);
// The room left under `cap` once `used` bytes are stored; 0 when `used` is already past it.
std::size_t room_left(std::size_t cap, std::size_t used);
// The 32-bit units to ask XGetWindowProperty for so that what comes back, stored, is at most one item past
// `room`: one more item than fits tells "exactly the cap" from "more". Format 0 (not known yet) is sized as 32.
long request_units(std::size_t room, int format);

// Reads and deletes the property (deleting it is what asks an INCR owner for its next chunk); none when the
// window has no such property or it changed shape while being read. Past `cap` stored bytes it stops reading and
// returns `over_cap`.
std::optional<PropertyValue> take_property(Display* display, Window window, Atom property, std::size_t cap);

std::string atom_name(Display* display, Atom atom);
// The names of `atoms` in one round trip; none for an id the server never made (a peer may hand us any number).
std::vector<std::optional<std::string>> atom_names(Display* display, std::span<const Atom> atoms);
// The atoms of `names` that exist on the server, in one round trip; None for a name nobody interned, which
// therefore no peer can be offering.
std::vector<Atom> existing_atoms(Display* display, std::span<const std::string_view> names);

// The items of a format-32 value (atoms, numbers).
std::vector<Atom> atoms_of(const PropertyValue& value);

// How a conversion ended.
enum class Outcome : std::uint8_t {
    complete,   // the whole value is in `value` (for INCR, the chunks joined)
    refused,    // the owner answered with no property: it does not offer the target
    stalled,    // no answer, or no next chunk, within the stall limit
    timed_out,  // the caller's deadline for the whole read passed
    over_cap,   // more bytes than the cap; the transfer was abandoned and what it brought freed
    cancelled,  // the caller's flag was set
};

struct Conversion {
    Outcome outcome = Outcome::refused;
    PropertyValue value;
};

struct Limits {
    std::chrono::milliseconds stall{10'000};  // the longest wait for the owner's next step
    std::size_t max_bytes = 0;                // counted as stored (see stored_item_bytes)
    std::chrono::milliseconds whole{30'000};  // the longest one read may take, all its conversions together
};

// A requestor window on the caller's connection; it receives the values and the INCR chunks.
class Requestor {
public:
    explicit Requestor(Display* display);
    ~Requestor();
    Requestor(const Requestor&) = delete;
    Requestor& operator=(const Requestor&) = delete;

    // Asks the selection's owner for `target` and waits for the whole value, reading the connection's events
    // (others are dropped). `cancelled` is looked at at least every 100 ms; past `deadline` the conversion ends
    // as timed out, however steadily the owner trickles.
    Conversion convert(Atom selection, Atom target, const Limits& limits, const std::atomic<bool>& cancelled,
                       std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

private:
    Display* display_;
    Window window_ = 0;
    Atom property_;
    Atom incr_;
};

// Waits until `selection` is owned by another window than `previous` (None included), asking the server every few
// milliseconds; false when it still is once `patience` has passed. For a new owner that takes the selection a
// moment after we are told it will (a forked server), so that a paste straight after meets the new owner.
bool wait_for_other_owner(Display* display, Atom selection, Window previous, std::chrono::milliseconds patience);

// The most bytes one ChangeProperty may carry on this connection: the server's maximum request size
// (BIG-REQUESTS' when the server has it) less room for the request's header.
std::size_t max_property_bytes(Display* display);

// One value an owner hands out for a target: format-8 bytes with their type atom. Shared, so that a transfer
// under way keeps the value it started with when a new one is offered.
struct OfferedValue {
    Atom type = 0;
    std::shared_ptr<const std::string> bytes;
};

struct OwnerLimits {
    std::size_t whole_bytes = 0;  // larger values go in INCR chunks; 0: max_property_bytes of the connection
    std::size_t chunk_bytes = 1u << 20;  // at most whole_bytes
    std::chrono::milliseconds stall{10'000};  // the longest wait for a requestor to take a chunk
};

// Owns one selection through a window of its own on the caller's connection. The caller feeds it the
// connection's events and calls expire() by the time it names; the caller's lock guards every call.
class Owner {
public:
    Owner(Display* display, Atom selection, OwnerLimits limits = {});
    ~Owner();
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    // Takes the selection and serves `values` by target (TARGETS is answered from their targets); false when
    // the server gave the selection to nobody or to someone else. Transfers under way finish with their value.
    bool own(std::map<Atom, OfferedValue> values);
    bool owning() const { return owning_; }
    std::size_t transfers() const { return transfers_.size(); }

    // Answers requests, sends the next chunk when a requestor took the last one, and forgets requestors whose
    // window went; other events are left alone.
    void handle(const XEvent& event);
    // Drops the transfers whose requestor took nothing within the stall limit; the time of the next such
    // check, none while nothing is under way.
    std::optional<std::chrono::steady_clock::time_point> expire(std::chrono::steady_clock::time_point now);

private:
    struct Transfer {
        Window requestor = 0;
        Atom property = 0;
        OfferedValue value;
        std::size_t sent = 0;
        std::chrono::steady_clock::time_point last_step;
    };

    void answer(Window requestor, Atom target, Atom property, unsigned long time);
    // False when the target is not offered.
    bool put(Window requestor, Atom target, Atom property);
    void next_chunk(Transfer& transfer);
    void drop_transfers_if(const std::function<bool(const Transfer&)>& which);
    void lose();

    Display* display_;
    Window window_ = 0;
    Atom selection_;
    Atom targets_;
    Atom incr_;
    OwnerLimits limits_;
    bool owning_ = false;
    std::map<Atom, OfferedValue> values_;
    std::vector<Transfer> transfers_;
};

}  // namespace platform::x11_selection
