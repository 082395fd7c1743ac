// One read of the CLIPBOARD: TARGETS, then the preferred text target, then the preferred image target, each a
// whole conversion (INCR of any size up to the decode limit); the image is decoded here too, off the main thread.
#include "platform/x11_clipboard.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "jobs/image_formats.hpp"
#include "platform/image_clipboard.hpp"
#include "util/format.hpp"

// After our headers: Xlib defines Status and None as macros.
#include <X11/Xlib.h>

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

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// Reads on one connection; the requestor window goes before the connection does.
class Reader {
public:
    Reader(Display* display, const x11_selection::Limits& limits, const std::atomic<bool>& cancelled)
        : display_(display),
          requestor_(display),
          limits_(limits),
          cancelled_(cancelled),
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
            for (const Atom atom : x11_selection::atoms_of(targets.value)) {
                offered.push_back(x11_selection::atom_name(display_, atom));
            }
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
        return requestor_.convert(clipboard_, XInternAtom(display_, target.c_str(), False), limits_, cancelled_);
    }

    // A stalled or cancelled conversion ends the whole read: the clipboard cannot be reached.
    std::optional<std::unexpected<ImageReadError>> unreachable(const x11_selection::Conversion& conversion) const {
        using x11_selection::Outcome;
        if (conversion.outcome == Outcome::cancelled) {
            return image_error(Kind::unavailable, "the clipboard read was cancelled");
        }
        if (conversion.outcome == Outcome::stalled) {
            return image_error(Kind::unavailable,
                               util::format("the clipboard owner did not answer within {} s",
                                            std::chrono::duration_cast<std::chrono::seconds>(limits_.stall).count()));
        }
        return std::nullopt;
    }

    std::string text_of(const x11_selection::PropertyValue& value) const {
        const auto type = x11_selection::atom_name(display_, value.type);
        if (type == "STRING") return latin1_to_utf8(value.bytes);
        return value.bytes;
    }

    portlatch::clipboard::ImageReadResult read_image(std::span<const std::string> offered) {
        using x11_selection::Outcome;
        const auto target = choose_image_target(offered);
        if (target.empty()) return image_error(Kind::no_image, "the clipboard holds no image");
        auto conversion = convert(target);
        if (auto failure = unreachable(conversion)) return std::move(*failure);
        if (conversion.outcome == Outcome::over_cap) {
            return image_error(Kind::no_image, util::format("the clipboard image is larger than {} MB",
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
    Atom clipboard_;
};

}  // namespace

x11_selection::Limits default_limits() {
    return {.stall = std::chrono::seconds(10), .max_bytes = jobs::image_formats::kDecodeMemoryLimit};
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

std::expected<void, std::string> X11Clipboard::write_image(const portlatch::RgbaImage& image) {
    return image_clipboard::write_image({image.width, image.height, image.pixels});
}

}  // namespace platform::x11_clipboard
