// X11 selections (ICCCM) from both ends. As a requestor: a property taken with a size cap, and whole conversions
// with incremental (INCR) transfers and a stall limit, for the drag layer and the clipboard reader alike. As an
// owner: values served to any number of requestors at once, in INCR chunks past the server's request size.
// Not thread-bound itself: each caller owns its connection and says which threads may call in.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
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
