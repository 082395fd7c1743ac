// The system clipboard's reading on X11, plugged into the window-event adapter: the CLIPBOARD selection's
// targets, its text and its image, read on the adapter's reading thread through a connection of its own, so that
// an owner that is slow, huge or gone never holds up the window. Images are written through xclip, whose
// background server keeps offering them (INCR included) after we return.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x11_selection.hpp"
#include "portlatch/src/clipboard.hpp"

namespace platform::x11_clipboard {

// The longest wait for the owner's next step, and the most bytes taken of one value (the decoders' own limit).
x11_selection::Limits default_limits();

// The text target to ask for, in order of preference; empty when none is offered.
std::string choose_text_target(std::span<const std::string> offered);
// image/png first, then any other raster type the decoders read; empty when none is offered.
std::string choose_image_target(std::span<const std::string> offered);

// Reads the clipboard of the display named by DISPLAY, with the given limits.
portlatch::clipboard::Contents read_clipboard(const x11_selection::Limits& limits, const std::atomic<bool>& cancelled);

class X11Clipboard final : public portlatch::clipboard::PlatformClipboard {
public:
    portlatch::clipboard::Contents read_contents(const std::atomic<bool>& cancelled) override;
    std::expected<void, std::string> write_image(const portlatch::RgbaImage& image) override;
};

}  // namespace platform::x11_clipboard
