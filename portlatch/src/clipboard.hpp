// The clipboard that copies and pastes go through: an interface with the system implementation (text through SDL,
// images through a reader the application plugs in) and an in-process fake for tests.
// Main thread only: SDL's clipboard calls belong to the thread that runs the video subsystem.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "portlatch/src/output.hpp"

namespace portlatch::clipboard {

// Why no image could be read: the clipboard itself could not be reached (no tool, no display, a time-out), or it
// holds no image that can be decoded.
struct ImageReadError {
    enum class Kind : std::uint8_t { unavailable, no_image };
    Kind kind = Kind::unavailable;
    std::string message;
};

using ImageReadResult = std::expected<RgbaImage, ImageReadError>;

// The image half of the system clipboard, supplied by the application so that this library needs none of its code.
class ImageClipboard {
public:
    virtual ~ImageClipboard() = default;
    virtual ImageReadResult read_image() = 0;
    virtual std::expected<void, std::string> write_image(const RgbaImage& image) = 0;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // The plain text on the clipboard; none when it holds no text or cannot be read.
    virtual std::optional<std::string> get() = 0;
    // Failures are ignored: a copy that cannot reach the clipboard is simply lost.
    virtual void set_text(std::string text) = 0;
    virtual void set_image(const RgbaImage& image) = 0;
    virtual ImageReadResult read_image() = 0;
};

// Text through SDL while its video subsystem runs (checked once, at creation), else an in-process fallback text
// that is never none; images through the plugged-in reader, and lost without a system clipboard.
class SystemClipboard final : public Clipboard {
public:
    explicit SystemClipboard(std::shared_ptr<ImageClipboard> images = nullptr);

    std::optional<std::string> get() override;
    void set_text(std::string text) override;
    void set_image(const RgbaImage& image) override;
    ImageReadResult read_image() override;

    bool has_system_clipboard() const { return system_; }
    void set_image_clipboard(std::shared_ptr<ImageClipboard> images) { images_ = std::move(images); }

private:
    bool system_ = false;
    std::string fallback_text_;
    std::shared_ptr<ImageClipboard> images_;
};

// Holds text and an image in memory, for tests.
class FakeClipboard final : public Clipboard {
public:
    std::optional<std::string> text;
    std::optional<RgbaImage> image;

    std::optional<std::string> get() override { return text; }
    void set_text(std::string value) override { text = std::move(value); }
    void set_image(const RgbaImage& value) override { image = value; }
    ImageReadResult read_image() override {
        if (!image) return std::unexpected(ImageReadError{ImageReadError::Kind::no_image, "no image"});
        return *image;
    }
};

}  // namespace portlatch::clipboard
