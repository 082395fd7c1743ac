// One read of the CLIPBOARD: TARGETS, then the preferred text target, then the preferred image target, each a
// whole conversion (INCR of any size up to the decode limit); the image is decoded here too, off the main thread.
// And the serving of our own copies: the selection owner's loop on a thread of its own.
#include "platform/x11_clipboard.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <memory>
#include <unordered_set>

#include "image_formats/image_formats.hpp"
#include "platform/image_clipboard.hpp"
#include "util/format.hpp"

// After our headers: Xlib defines Status and None as macros.
#include <X11/Xlib.h>
#include <X11/Xatom.h>

namespace platform::x11_clipboard {

namespace {

using portlatch::clipboard::Contents;
using portlatch::clipboard::ImageReadError;
using Kind = ImageReadError::Kind;

constexpr std::array<std::string_view, 3> kTextTargets{"UTF8_STRING", "STRING", "TEXT"};
// The raster types the decoders read, under the names X clients offer them by; PNG first, as it is lossless and
// what screenshot tools and browsers offer.
constexpr std::array<std::string_view, 16> kImageTargets{
    "image/png",    "image/jpeg",          "image/jpg",      "image/webp",         "image/bmp",
    "image/x-bmp",  "image/x-ms-bmp",      "image/tiff",     "image/gif",          "image/x-icon",
    "image/vnd.microsoft.icon", "image/x-tga", "image/x-portable-anymap", "image/x-portable-pixmap",
    "image/x-exr",  "image/qoi",
};

std::string first_offered(std::span<const std::string_view> preferred, std::span<const std::string> offered) {
    for (const auto name : preferred) {
        if (std::ranges::find(offered, name) != offered.end()) return std::string(name);
    }
    return {};
}

std::unexpected<ImageReadError> image_error(Kind kind, std::string message) {
    return std::unexpected(ImageReadError{kind, std::move(message)});
}

std::string latin1_to_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Code points past U+00FF become "?"; malformed bytes are taken one at a time as Latin-1 would show them.
std::string utf8_to_latin1(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size() ||
            std::any_of(text.begin() + i + 1, text.begin() + i + length,
                        [](char b) { return (static_cast<unsigned char>(b) & 0xC0) != 0x80; })) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (length == 1) {
            out += static_cast<char>(c);
        } else if (length == 2 && c <= 0xC3) {
            out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
        } else {
            out += '?';
        }
        i += length;
    }
    return out;
}

using DisplayCloser = ClipboardServer::DisplayCloser;

// The longest an image copy waits for xclip's server to take the clipboard.
constexpr std::chrono::milliseconds kNewOwnerPatience{1000};

// Reads on one connection; the requestor window goes before the connection does. All conversions of one read
// share one deadline.
class Reader {
public:
    Reader(Display* display, const x11_selection::Limits& limits, const std::atomic<bool>& cancelled)
        : display_(display),
          requestor_(display),
          limits_(limits),
          cancelled_(cancelled),
          deadline_(std::chrono::steady_clock::now() + limits.whole),
          clipboard_(XInternAtom(display, "CLIPBOARD", False)) {}

    Contents read() {
        Contents contents{std::nullopt, image_error(Kind::no_image, "the clipboard is empty")};
        if (XGetSelectionOwner(display_, clipboard_) == None) return contents;

        std::vector<std::string> offered;
        const auto targets = convert("TARGETS");
        if (auto failure = unreachable(targets)) {
            contents.image = std::move(*failure);
            return contents;
        }
        if (targets.outcome == x11_selection::Outcome::complete) {
            offered = wanted_among(x11_selection::atoms_of(targets.value));
        } else {
            // An owner that lists nothing may still answer the common targets.
            offered = {"UTF8_STRING", "image/png"};
        }

        if (const auto target = choose_text_target(offered); !target.empty()) {
            const auto text = convert(target);
            if (auto failure = unreachable(text)) {
                contents.image = std::move(*failure);
                return contents;
            }
            if (text.outcome == x11_selection::Outcome::complete) contents.text = text_of(text.value);
        }
        contents.image = read_image(offered);
        return contents;
    }

private:
    x11_selection::Conversion convert(const std::string& target) {
        return requestor_.convert(clipboard_, atom_of(target), limits_, cancelled_, deadline_);
    }

    // The atom of a target the owner listed, as learned from the list; others (TARGETS itself, and the guesses
    // made when no list came) are interned here, once per read.
    Atom atom_of(const std::string& target) {
        if (const auto known = listed_atoms_.find(target); known != listed_atoms_.end()) return known->second;
        return XInternAtom(display_, target.c_str(), False);
    }

    // The targets we can use that the owner lists, their atoms kept for the conversions. Compared by id: the
    // list may be long, and may hold ids the server never made, so no name of it is asked for.
    std::vector<std::string> wanted_among(const std::vector<Atom>& listed) {
        std::vector<std::string_view> wanted(kTextTargets.begin(), kTextTargets.end());
        wanted.insert(wanted.end(), kImageTargets.begin(), kImageTargets.end());
        const auto atoms = x11_selection::existing_atoms(display_, wanted);
        const std::unordered_set<Atom> offered(listed.begin(), listed.end());
        std::vector<std::string> names;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (atoms[i] == None || !offered.contains(atoms[i])) continue;
            names.emplace_back(wanted[i]);
            listed_atoms_.emplace(wanted[i], atoms[i]);
        }
        return names;
    }

    // A stalled, timed-out or cancelled conversion ends the whole read: the clipboard cannot be reached.
    std::optional<std::unexpected<ImageReadError>> unreachable(const x11_selection::Conversion& conversion) const {
        using x11_selection::Outcome;
        const auto seconds = [](std::chrono::milliseconds limit) {
            return std::chrono::duration_cast<std::chrono::seconds>(limit).count();
        };
        switch (conversion.outcome) {
            case Outcome::cancelled: return image_error(Kind::unavailable, "the clipboard read was cancelled");
            case Outcome::stalled:
                return image_error(Kind::unavailable, util::format("the clipboard owner did not answer within {} s",
                                                                   seconds(limits_.stall)));
            case Outcome::timed_out:
                return image_error(Kind::unavailable,
                                   util::format("the clipboard read took longer than {} s", seconds(limits_.whole)));
            default: return std::nullopt;
        }
    }

    std::string text_of(const x11_selection::PropertyValue& value) const {
        if (value.type == XA_STRING) return latin1_to_utf8(value.bytes);
        return value.bytes;
    }

    portlatch::clipboard::ImageReadResult read_image(std::span<const std::string> offered) {
        using x11_selection::Outcome;
        const auto target = choose_image_target(offered);
        if (target.empty()) return image_error(Kind::no_image, "the clipboard holds no image");
        auto conversion = convert(target);
        if (auto failure = unreachable(conversion)) return std::move(*failure);
        if (conversion.outcome == Outcome::over_cap) {
            return image_error(Kind::unavailable, util::format("the clipboard image is larger than {} MB",
                                                               limits_.max_bytes / 1024 / 1024));
        }
        if (conversion.outcome != Outcome::complete || conversion.value.format != 8) {
            return image_error(Kind::no_image, util::format("the clipboard owner did not hand over {}", target));
        }
        const auto& bytes = conversion.value.bytes;
        const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        auto decoded = jobs::image_formats::decode_image_bytes_with_path_hint(data, "clipboard", target, std::nullopt);
        if (!decoded) return image_error(Kind::no_image, decoded.error());
        return portlatch::RgbaImage{decoded->width, decoded->height,
                                    std::vector<std::uint8_t>(decoded->rgba.begin(), decoded->rgba.end())};
    }

    Display* display_;
    x11_selection::Requestor requestor_;
    const x11_selection::Limits& limits_;
    const std::atomic<bool>& cancelled_;
    std::chrono::steady_clock::time_point deadline_;
    Atom clipboard_;
    std::map<std::string, Atom, std::less<>> listed_atoms_;
};

}  // namespace

x11_selection::Limits default_limits() {
    return {.stall = std::chrono::seconds(10),
            .max_bytes = jobs::image_formats::kDecodeMemoryLimit,
            .whole = std::chrono::seconds(30)};
}

std::string choose_text_target(std::span<const std::string> offered) { return first_offered(kTextTargets, offered); }

std::string choose_image_target(std::span<const std::string> offered) {
    return first_offered(kImageTargets, offered);
}

Contents read_clipboard(const x11_selection::Limits& limits, const std::atomic<bool>& cancelled) {
    const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display) return {std::nullopt, image_error(Kind::unavailable, "cannot open the X display")};
    return Reader(display.get(), limits, cancelled).read();
}

Contents X11Clipboard::read_contents(const std::atomic<bool>& cancelled) {
    return read_clipboard(default_limits(), cancelled);
}

void ClipboardServer::DisplayCloser::operator()(Display* display) const { XCloseDisplay(display); }

ClipboardServer::ClipboardServer(x11_selection::OwnerLimits limits) : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) {
        display_.reset();
        return;
    }
    owner_ = std::make_unique<x11_selection::Owner>(display_.get(), XInternAtom(display_.get(), "CLIPBOARD", False),
                                                    limits);
    thread_ = std::thread([this] { serve(); });
}

ClipboardServer::~ClipboardServer() {
    if (thread_.joinable()) {
        stopping_ = true;
        const std::uint64_t one = 1;
        (void)::write(wake_fd_, &one, sizeof one);
        thread_.join();
    }
    owner_.reset();
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

std::expected<void, std::string> ClipboardServer::offer_text(std::string_view text) {
    if (!display_) return std::unexpected(std::string("cannot open the X display"));
    bool owned = false;
    {
        std::lock_guard lock(mutex_);
        const auto atom = [&](const char* name) { return XInternAtom(display_.get(), name, False); };
        // One copy of the UTF-8 bytes serves every target that carries them, however large the copy.
        const auto utf8 = std::make_shared<const std::string>(text);
        const Atom utf8_type = atom("UTF8_STRING");
        std::map<Atom, x11_selection::OfferedValue> values;
        values[utf8_type] = {utf8_type, utf8};
        for (const char* mime : {"text/plain;charset=utf-8", "text/plain"}) values[atom(mime)] = {atom(mime), utf8};
        values[atom("STRING")] = {atom("STRING"), std::make_shared<const std::string>(utf8_to_latin1(text))};
        values[atom("TEXT")] = {utf8_type, utf8};
        owned = owner_->own(std::move(values));
    }
    // The round trip may have pulled requests into Xlib's queue, where the thread's poll cannot see them.
    const std::uint64_t one = 1;
    (void)::write(wake_fd_, &one, sizeof one);
    if (!owned) return std::unexpected(std::string("the X server did not hand us the clipboard"));
    return {};
}

std::size_t ClipboardServer::transfers() {
    std::lock_guard lock(mutex_);
    return owner_ ? owner_->transfers() : 0;
}

bool ClipboardServer::owning() {
    std::lock_guard lock(mutex_);
    return owner_ && owner_->owning();
}

void ClipboardServer::serve() {
    Display* display = display_.get();
    std::optional<std::chrono::steady_clock::time_point> due;
    while (!stopping_) {
        {
            std::lock_guard lock(mutex_);
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                owner_->handle(event);
            }
            due = owner_->expire(std::chrono::steady_clock::now());
        }
        int timeout = -1;
        if (due) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
        }
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        ::poll(fds, 2, timeout);
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            (void)::read(wake_fd_, &count, sizeof count);
        }
    }
}

std::expected<void, std::string> X11Clipboard::write_text(std::string_view text) {
    if (!server_) server_ = std::make_unique<ClipboardServer>();
    return server_->offer_text(text);
}

// xclip returns before its forked server has taken the clipboard, so a paste straight after the copy could still
// meet the owner before it (often our own text server). The copy returns once the owner has changed; a server
// slower than the patience leaves the copy reported as made, since xclip said it was.
std::expected<void, std::string> X11Clipboard::write_image(const portlatch::RgbaImage& image) {
    const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    const Atom clipboard = display ? XInternAtom(display.get(), "CLIPBOARD", False) : None;
    const Window before = display ? XGetSelectionOwner(display.get(), clipboard) : None;
    auto written = image_clipboard::write_image({image.width, image.height, image.pixels});
    if (written && display) {
        (void)x11_selection::wait_for_other_owner(display.get(), clipboard, before, kNewOwnerPatience);
    }
    return written;
}

}  // namespace platform::x11_clipboard
