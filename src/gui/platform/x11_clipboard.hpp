// The system clipboard on X11, plugged into the window-event adapter. Reading: the CLIPBOARD selection's targets,
// its text and its image, on the adapter's reading thread through a connection of its own, so that an owner that
// is slow, huge or gone never holds up the window. Writing text: we own the CLIPBOARD from a thread and a
// connection of our own and serve copies of any size (INCR past the server's request size). Images are written
// through xclip, whose background server keeps offering them (INCR included) after we return.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/x11_selection.hpp"
#include "portlatch/src/clipboard.hpp"

namespace platform::x11_clipboard {

// The longest wait for the owner's next step, the most bytes taken of one value (the decoders' own limit), and
// the longest one read of the clipboard may take.
x11_selection::Limits default_limits();

// The text target to ask for, in order of preference; empty when none is offered.
std::string choose_text_target(std::span<const std::string> offered);
// image/png first, then any other raster type the decoders read; empty when none is offered.
std::string choose_image_target(std::span<const std::string> offered);

// Reads the clipboard of the display named by DISPLAY, with the given limits.
portlatch::clipboard::Contents read_clipboard(const x11_selection::Limits& limits, const std::atomic<bool>& cancelled);

// The CLIPBOARD's owner for our copies. The serving thread answers requestors and sends INCR chunks; offer_text
// runs on the caller's thread (the main thread). `mutex_` guards `owner_` and the connection between the two.
class ClipboardServer {
public:
    // Opens a connection to the display named by DISPLAY; without one every offer fails.
    explicit ClipboardServer(x11_selection::OwnerLimits limits = {});
    ~ClipboardServer();  // stops the thread; closing the connection gives the selection up
    ClipboardServer(const ClipboardServer&) = delete;
    ClipboardServer& operator=(const ClipboardServer&) = delete;

    // Owns the CLIPBOARD with the text; it is served until another client takes the clipboard or the next offer.
    // UTF8_STRING and the MIME text types carry the UTF-8 bytes, TEXT answers as UTF8_STRING, and STRING carries
    // Latin-1 ("?" for what Latin-1 lacks).
    // Asks only the X server (one round trip), never another client.
    std::expected<void, std::string> offer_text(std::string_view text);
    // Transfers under way, and whether we still own the clipboard.
    std::size_t transfers();
    bool owning();

    struct DisplayCloser {
        void operator()(Display* display) const;
    };

private:
    void serve();

    std::unique_ptr<Display, DisplayCloser> display_;
    std::mutex mutex_;
    std::unique_ptr<x11_selection::Owner> owner_;
    int wake_fd_ = -1;  // an eventfd: an offer pulled events into Xlib's queue, or the thread must stop
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

class X11Clipboard final : public portlatch::clipboard::PlatformClipboard {
public:
    portlatch::clipboard::Contents read_contents(const std::atomic<bool>& cancelled) override;
    // Returns once xclip's server owns the clipboard (or a second has passed), so that a paste straight after
    // reads the image.
    std::expected<void, std::string> write_image(const portlatch::RgbaImage& image) override;
    // Main thread; the server starts with the first copy.
    std::expected<void, std::string> write_text(std::string_view text) override;

private:
    std::unique_ptr<ClipboardServer> server_;
};

}  // namespace platform::x11_clipboard
