// The clipboard that copies and pastes go through: an interface with the system implementation (text through SDL,
// reads of the whole clipboard through a reader the application plugs in) and an in-process fake for tests.
// Main thread only, except the plugged-in reader, which runs on the clipboard's own reading thread.
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "portlatch/src/output.hpp"

namespace portlatch::clipboard {

// What one read of the clipboard found: its plain text (none when it holds none) and its image.
struct Contents {
    std::optional<std::string> text;
    ImageReadResult image;
};

// The system clipboard's reading and image writing, supplied by the application so that this library needs none
// of its code.
class PlatformClipboard {
public:
    virtual ~PlatformClipboard() = default;
    // Blocking; runs on the clipboard's reading thread, never the main thread. Ends soon after `cancelled` is set.
    virtual Contents read_contents(const std::atomic<bool>& cancelled) = 0;
    virtual std::expected<void, std::string> write_image(const RgbaImage& image) = 0;
    // Main thread. A reader that cannot also serve text leaves copies to the window layer's own clipboard.
    virtual std::expected<void, std::string> write_text(std::string_view) {
        return std::unexpected(std::string("this clipboard serves no text"));
    }
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // The plain text on the clipboard; none when it holds no text or cannot be read.
    virtual std::optional<std::string> get() = 0;
    // Failures are ignored: a copy that cannot reach the clipboard is simply lost.
    virtual void set_text(std::string text) = 0;
    virtual void set_image(const RgbaImage& image) = 0;
    // Starts reading the text and the image, unless a read is under way; `done` is called, on any thread, once
    // take_read has the result. Another client may take seconds to answer: the window does not wait for it.
    virtual void start_read(std::function<void()> done) = 0;
    // The finished read, handed out once; none while it runs.
    virtual std::optional<Contents> take_read() = 0;
};

// Text through SDL while its video subsystem runs (checked once, at creation), else an in-process fallback text
// that is never none; copied text goes to the plugged-in clipboard first, as SDL's serves a value only up to
// the X server's request size. Reads go through the plugged-in reader on a thread of their own; without a reader or a
// system clipboard a read finishes at once with the text and no image.
class SystemClipboard final : public Clipboard {
public:
    explicit SystemClipboard(std::shared_ptr<PlatformClipboard> platform = nullptr);
    ~SystemClipboard() override;  // cancels a read under way and joins its thread

    std::optional<std::string> get() override;
    void set_text(std::string text) override;
    void set_image(const RgbaImage& image) override;
    void start_read(std::function<void()> done) override;
    std::optional<Contents> take_read() override;

    bool has_system_clipboard() const { return system_; }

private:
    bool system_ = false;
    std::string fallback_text_;
    std::shared_ptr<PlatformClipboard> platform_;

    // The reading thread writes `finished_` under `mutex_`; the main thread takes it. `reading_` is main-thread
    // state: true from start_read until take_read hands the result out.
    std::thread reader_;
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::optional<Contents> finished_;
    bool reading_ = false;
};

// Holds text and an image in memory, for tests; a read finishes at once, or when the test says so.
class FakeClipboard final : public Clipboard {
public:
    std::optional<std::string> text;
    std::optional<RgbaImage> image;
    // While set, a read stays under way until finish_read(), as one from a slow owner does.
    bool hold_reads = false;
    int reads_started = 0;

    std::optional<std::string> get() override { return text; }
    void set_text(std::string value) override { text = std::move(value); }
    void set_image(const RgbaImage& value) override { image = value; }
    void start_read(std::function<void()> done) override {
        ++reads_started;
        held_done_ = std::move(done);
        if (!hold_reads) finish_read();
    }
    // Ends the read under way with what the clipboard holds now.
    void finish_read() {
        read_ = Contents{text, image ? ImageReadResult(*image)
                                     : std::unexpected(ImageReadError{ImageReadError::Kind::no_image, "no image"})};
        if (auto done = std::exchange(held_done_, nullptr)) done();
    }
    std::optional<Contents> take_read() override { return std::exchange(read_, std::nullopt); }

private:
    std::optional<Contents> read_;
    std::function<void()> held_done_;
};

}  // namespace portlatch::clipboard
