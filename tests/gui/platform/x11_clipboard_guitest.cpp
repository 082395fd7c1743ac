// The clipboard reader against a real X server, with the project's X test tool as the other client: which
// targets it picks, and how each transfer ends (whole, incremental, an owner that stalls, a value over the cap).
// Our own copies served to other clients: whole past the server's request size, to several requestors at once,
// with requestors that vanish or stall mid-transfer. The system Clipboard writes text and an image that the
// reader reads back.
#include "platform/x11_clipboard.hpp"

#include <SDL.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "gui_support/processes.hpp"
#include "platform/tool_runner.hpp"
#include "platform/x11_errors.hpp"
#include "storage/image_encode.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

// After our headers: Xlib defines Status and None as macros.
#include <X11/Xlib.h>
#include <X11/Xatom.h>

namespace {

using namespace std::chrono_literals;
using portlatch::clipboard::ImageReadError;
namespace x11_clipboard = platform::x11_clipboard;

TEST(X11ClipboardTargets, TextAndImageTargetsInOrderOfPreference) {
    struct Case {
        const char* label;
        std::vector<std::string> offered;
        std::string text;
        std::string image;
    };
    const Case cases[] = {
        {"a browser's image copy: PNG over the others", {"TARGETS", "text/html", "image/bmp", "image/png", "image/jpeg"}, "", "image/png"},
        {"a JPEG-only owner", {"TARGETS", "image/jpeg"}, "", "image/jpeg"},
        {"BMP and TIFF: the earlier in our list", {"image/tiff", "image/bmp"}, "", "image/bmp"},
        {"a type no decoder reads is not an image", {"image/svg+xml", "image/x-unknown"}, "", ""},
        {"UTF8_STRING over STRING and TEXT", {"TEXT", "STRING", "UTF8_STRING"}, "UTF8_STRING", ""},
        {"STRING over TEXT", {"TEXT", "STRING"}, "STRING", ""},
        {"TEXT last", {"TEXT", "image/gif"}, "TEXT", "image/gif"},
        {"nothing offered", {}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(x11_clipboard::choose_text_target(c.offered), c.text);
        EXPECT_EQ(x11_clipboard::choose_image_target(c.offered), c.image);
    }
}

class X11ClipboardOnX : public ::testing::Test {
protected:
    gui_support::VirtualDisplay display;
    support::TempDir dir;

    void SetUp() override {
        platform::x11_errors::install();
        ::setenv("DISPLAY", display.name().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("DISPLAY"); }

    // The test tool owning the clipboard with `arguments`, once it says so.
    std::unique_ptr<gui_support::ChildProcess> owner(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {XDND_DROP_EXECUTABLE, "--own-clipboard"});
        auto child = std::make_unique<gui_support::ChildProcess>(
            std::move(arguments), gui_support::ProcessOptions{.environment = {display.environment_entry()}});
        const auto line = child->wait_for_line("owning", 60s);
        EXPECT_TRUE(line) << "the owner never took the clipboard";
        return child;
    }

    // A PNG of noise (it does not compress) of `width` x `height`, and its pixels.
    std::string noise_png(const std::string& name, std::uint32_t width, std::uint32_t height,
                          std::vector<std::uint8_t>& rgba) {
        std::mt19937 random(7);
        rgba.resize(std::size_t{width} * height * 4);
        for (auto& byte : rgba) byte = static_cast<std::uint8_t>(random());
        for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
        const auto png = storage::image_encode::encode_png(rgba, width, height);
        EXPECT_TRUE(png);
        const auto path = dir / name;
        support::write_file(path, std::string(png->begin(), png->end()));
        return path.string();
    }
};

TEST_F(X11ClipboardOnX, TransfersEndCompleteIncrementalStalledOrOverTheCap) {
    std::vector<std::uint8_t> pixels;
    // 300 x 200 of noise: about 240 KB, four chunks of the tool's 64 KB as an INCR transfer.
    const auto png = noise_png("noise.png", 300, 200, pixels);
    const auto long_text = dir / "long.txt";
    support::write_file(long_text, std::string(200'000, 'w'));
    std::vector<std::uint8_t> jpeg_pixels;
    (void)noise_png("unused.png", 40, 30, jpeg_pixels);
    const auto jpeg = storage::image_encode::encode_jpeg_rgba(jpeg_pixels, 40, 30, 90);
    ASSERT_TRUE(jpeg);
    support::write_file(dir / "only.jpg", std::string(jpeg->begin(), jpeg->end()));

    const platform::x11_selection::Limits roomy{.stall = 60s, .max_bytes = 64u << 20};
    const platform::x11_selection::Limits small_cap{.stall = 60s, .max_bytes = 100'000};
    const platform::x11_selection::Limits impatient{.stall = 1s, .max_bytes = 64u << 20};
    using Kind = ImageReadError::Kind;
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        platform::x11_selection::Limits limits;
        std::optional<std::string> text;
        std::optional<std::uint32_t> image_width;  // none: the read fails with `kind` and a message from `message`
        Kind kind = Kind::no_image;
        std::string message{};
    };
    const Case cases[] = {
        {"complete: values in one property", {"--type", "UTF8_STRING=hello", "--type-file", "image/png=" + png},
         roomy, "hello", 300},
        {"incremental: every value in chunks, TARGETS too",
         {"--incr", "--type-file", "UTF8_STRING=" + long_text.string(), "--type-file", "image/png=" + png}, roomy,
         std::string(200'000, 'w'), 300},
        {"a JPEG-only owner", {"--type-file", "image/jpeg=" + (dir / "only.jpg").string()}, roomy, std::nullopt, 40},
        {"stalled: an owner that never answers", {"--delay-after-drop", "never", "--type", "UTF8_STRING=late"},
         impatient, std::nullopt, std::nullopt, Kind::unavailable, "the clipboard owner did not answer within 1 s"},
        {"over the cap in one property", {"--type-file", "image/png=" + png}, small_cap, std::nullopt, std::nullopt,
         Kind::unavailable, "the clipboard image is larger than"},
        {"over the cap as announced by INCR", {"--incr", "--type-file", "image/png=" + png}, small_cap, std::nullopt,
         std::nullopt, Kind::unavailable, "the clipboard image is larger than"},
        {"an unknown atom among the targets is skipped", {"--bad-atom", "--type-file", "image/png=" + png}, roomy,
         std::nullopt, 300},
        {"an owner that trickles past the deadline", {"--incr", "--chunk-bytes", "1024", "--chunk-delay", "300",
         "--endless", "--type-file", "image/png=" + png}, {.stall = 60s, .max_bytes = 64u << 20, .whole = 2s},
         std::nullopt, std::nullopt, Kind::unavailable, "the clipboard read took longer than 2 s"},
        {"endless format-32 chunks stop at the cap",
         {"--incr", "--format", "32", "--endless", "--type", "image/png=abcd"}, {.stall = 60s, .max_bytes = 1u << 20}, std::nullopt, std::nullopt, Kind::unavailable,
         "the clipboard image is larger than 1 MB"},
        {"no image offered", {"--type", "UTF8_STRING=just text"}, roomy, "just text", std::nullopt, Kind::no_image,
         "the clipboard holds no image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto child = owner(c.arguments);
        const std::atomic<bool> cancelled{false};
        const auto contents = x11_clipboard::read_clipboard(c.limits, cancelled);
        EXPECT_EQ(contents.text, c.text);
        if (c.image_width) {
            ASSERT_TRUE(contents.image) << contents.image.error().message;
            EXPECT_EQ(contents.image->width, *c.image_width);
            if (*c.image_width == 300) {
                EXPECT_TRUE(contents.image->pixels == pixels) << "the PNG's own pixels";
            }
        } else {
            ASSERT_FALSE(contents.image);
            EXPECT_EQ(contents.image.error().kind, c.kind);
            EXPECT_TRUE(contents.image.error().message.starts_with(c.message)) << contents.image.error().message;
        }
    }
}

TEST(X11SelectionCap, TheRoomLeftNeverWrapsAndStoredSizesSaturate) {
    namespace sel = platform::x11_selection;
    struct Case {
        const char* label;
        std::size_t cap, used, room;
    };
    const Case rooms[] = {
        {"one byte left", 100, 99, 1},
        {"exactly at the cap", 100, 100, 0},
        {"past the cap: none left, not a wrap to 2^64 - 1", 100, 108, 0},
    };
    for (const auto& c : rooms) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(sel::room_left(c.cap, c.used), c.room);
    }
    // Xlib's own memory layout: char, short and long per item.
    EXPECT_EQ(sel::stored_bytes(8, 10), 10u);
    EXPECT_EQ(sel::stored_bytes(16, 10), 10 * sizeof(short));
    EXPECT_EQ(sel::stored_bytes(32, 10), 10 * sizeof(long));
    EXPECT_EQ(sel::stored_bytes(32, std::numeric_limits<unsigned long>::max()),
              std::numeric_limits<std::size_t>::max());
}

// Values written straight onto a window of our own, at the cap and one item past it, as stored by Xlib.
TEST_F(X11ClipboardOnX, APropertyAtTheCapIsTakenWholeAndOneItemPastItIsOver) {
    Display* connection = XOpenDisplay(display.name().c_str());
    ASSERT_NE(connection, nullptr);
    const Window window = XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0, 1, 1, 0, 0, 0);
    const Atom property = XInternAtom(connection, "CAP_PROBE", False);
    constexpr std::size_t kCap = 1000;
    constexpr std::size_t kLong = sizeof(long);
    struct Case {
        const char* label;
        int format;
        std::size_t items;
        std::size_t cap;
        bool over;
    };
    const Case cases[] = {
        {"format 8 at the cap", 8, kCap, kCap, false},
        {"format 8 one byte past", 8, kCap + 1, kCap, true},
        {"format 16 at the cap", 16, kCap / 2, kCap, false},
        {"format 16 one item past", 16, kCap / 2 + 1, kCap, true},
        {"format 32 at the cap as stored", 32, kCap / kLong, kCap / kLong * kLong, false},
        {"format 32 one item past", 32, kCap / kLong + 1, kCap / kLong * kLong, true},
        {"format 32 at the cap on the wire is past it in memory", 32, kCap / 4, kCap, true},
        {"format 8 read in more than one piece", 8, 300'000, 300'000, false},
        {"an empty value under no room at all", 8, 0, 0, false},
        {"one byte under no room at all", 8, 1, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string items(c.items * platform::x11_selection::stored_item_bytes(c.format), '\0');
        for (std::size_t i = 0; i < items.size(); ++i) items[i] = static_cast<char>(i % 251);
        if (c.format == 32) {
            // Format-32 items go to Xlib as longs, of which only the low 32 bits travel.
            auto* longs = reinterpret_cast<long*>(items.data());
            for (std::size_t i = 0; i < c.items; ++i) longs[i] = static_cast<long>(i * 7919 % 0x7fffffff);
        }
        XChangeProperty(connection, window, property, XA_STRING, c.format, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(c.items));
        const auto value = platform::x11_selection::take_property(connection, window, property, c.cap);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->over_cap, c.over);
        EXPECT_EQ(value->format, c.format);
        if (c.over) {
            EXPECT_TRUE(value->bytes.empty());
        } else {
            EXPECT_TRUE(value->bytes == items) << value->bytes.size() << " of " << items.size() << " bytes";
        }
        EXPECT_FALSE(platform::x11_selection::take_property(connection, window, property, c.cap))
            << "the value is deleted either way, so an INCR owner goes on";
    }
    XDestroyWindow(connection, window);
    XCloseDisplay(connection);
}

// INCR transfers joined across chunks, each chunk counted as stored: 8000 bytes of value as 8000, 4000 or 2000
// items.
TEST_F(X11ClipboardOnX, IncrementalValuesAreCappedAsStoredOnEveryFormat) {
    const auto value = dir / "value.bin";
    std::string bytes(8000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 253);
    support::write_file(value, bytes);
    constexpr std::size_t kLong = sizeof(long);
    struct Case {
        const char* format;
        std::size_t stored;  // the whole value in memory
    };
    const Case cases[] = {{"8", 8000}, {"16", 8000}, {"32", 2000 * kLong}};
    Display* connection = XOpenDisplay(display.name().c_str());
    ASSERT_NE(connection, nullptr);
    {
        platform::x11_selection::Requestor requestor(connection);
        const Atom clipboard = XInternAtom(connection, "CLIPBOARD", False);
        const Atom png = XInternAtom(connection, "image/png", False);
        const std::atomic<bool> cancelled{false};
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string("format ") + c.format);
            const auto child = owner({"--incr", "--format", c.format, "--chunk-bytes", "1000", "--type-file",
                                      "image/png=" + value.string()});
            const auto at_cap = requestor.convert(clipboard, png, {.stall = 60s, .max_bytes = c.stored}, cancelled);
            ASSERT_EQ(at_cap.outcome, platform::x11_selection::Outcome::complete);
            EXPECT_EQ(at_cap.value.bytes.size(), c.stored);
            const auto past = requestor.convert(clipboard, png, {.stall = 60s, .max_bytes = c.stored - 1}, cancelled);
            EXPECT_EQ(past.outcome, platform::x11_selection::Outcome::over_cap);
            EXPECT_TRUE(past.value.bytes.empty());
        }
    }
    XCloseDisplay(connection);
}

TEST_F(X11ClipboardOnX, AnEmptyClipboardHoldsNoImageAndACancelledReadEndsAtOnce) {
    const std::atomic<bool> cancelled{false};
    const auto empty = x11_clipboard::read_clipboard(x11_clipboard::default_limits(), cancelled);
    EXPECT_FALSE(empty.text);
    ASSERT_FALSE(empty.image);
    EXPECT_EQ(empty.image.error().message, "the clipboard is empty");

    const auto child = owner({"--delay-after-drop", "never", "--type", "UTF8_STRING=late"});
    const std::atomic<bool> stop{true};
    const auto cancelled_read = x11_clipboard::read_clipboard(x11_clipboard::default_limits(), stop);
    ASSERT_FALSE(cancelled_read.image);
    EXPECT_EQ(cancelled_read.image.error().kind, ImageReadError::Kind::unavailable);
    EXPECT_EQ(cancelled_read.image.error().message, "the clipboard read was cancelled");
}

// Text goes out through our own clipboard server; the reader runs on the clipboard's own thread meanwhile. An
// image goes out through xclip.
TEST_F(X11ClipboardOnX, WhatTheSystemClipboardCopiesItReadsBack) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // SDL left running after a failed assertion would keep its connection to this test's display, and the next
    // run (--gtest_repeat) would end on that display's loss instead of reporting its own result.
    struct QuitSdl {
        ~QuitSdl() { SDL_Quit(); }
    } const quit_sdl;
    {
        portlatch::clipboard::SystemClipboard clipboard(std::make_shared<x11_clipboard::X11Clipboard>());
        ASSERT_TRUE(clipboard.has_system_clipboard());
        const auto read_back = [&] {
            std::atomic<bool> done{false};
            clipboard.start_read([&done] { done = true; });
            support::eventually(
                [&] {
                    SDL_PumpEvents();
                    return done.load();
                },
                10ms);
            return clipboard.take_read();
        };

        clipboard.set_text("copied text");
        const auto text = read_back();
        ASSERT_TRUE(text);
        EXPECT_EQ(text->text, "copied text");

        portlatch::RgbaImage image{3, 2, {}};
        for (std::uint8_t i = 0; i < 6; ++i) image.pixels.insert(image.pixels.end(), {i, std::uint8_t(40 * i), 7, 255});
        clipboard.set_image(image);
        const auto pasted = read_back();
        ASSERT_TRUE(pasted);
        ASSERT_TRUE(pasted->image) << pasted->image.error().message;
        EXPECT_EQ(*pasted->image, image);
    }
}

// xclip's server takes the clipboard a moment after xclip has exited. Stand-ins in xclip's place, after a text
// copy of our own: a server that takes the clipboard late, which a paste straight after the copy still meets, and
// none at all, which leaves the copy reported as made and our text where it was.
TEST_F(X11ClipboardOnX, AnImageCopyReturnsOnceXclipsServerHoldsTheClipboard) {
    const support::TempDir tools;
    const platform::tool_runner::ScopedToolFolders stand_in({tools.path()});
    const auto held = (dir / "held.png").string();
    const std::string late_server = "for image; do :; done\ncp \"$image\" '" + held +
                                    "'\n(sleep 0.1; exec xclip -selection clipboard -t image/png -i '" + held +
                                    "') >/dev/null 2>&1 &\n";
    const portlatch::RgbaImage image{2, 2, {0, 9, 0, 255, 60, 9, 1, 255, 120, 9, 2, 255, 180, 9, 3, 255}};
    struct Case {
        const char* label;
        std::string body;
        bool image_pasted;
    };
    const Case cases[] = {
        {"a server that takes the clipboard late", late_server, true},
        {"no server at all", "exit 0\n", false},
    };
    x11_clipboard::X11Clipboard clipboard;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        support::write_file(tools / "xclip", "#!/bin/sh\n" + c.body, true);
        ASSERT_TRUE(clipboard.write_text("earlier text"));
        const auto copied = clipboard.write_image(image);
        ASSERT_TRUE(copied) << copied.error();
        const std::atomic<bool> cancelled{false};
        const auto pasted = x11_clipboard::read_clipboard(x11_clipboard::default_limits(), cancelled);
        if (c.image_pasted) {
            ASSERT_TRUE(pasted.image) << pasted.image.error().message;
            EXPECT_EQ(*pasted.image, image);
        } else {
            EXPECT_EQ(pasted.text, "earlier text");
            ASSERT_FALSE(pasted.image);
            EXPECT_EQ(pasted.image.error().message, "the clipboard holds no image");
        }
    }
}

// A text one byte past what one request carries, with every line numbered, so that a lost, repeated or
// reordered chunk shows.
std::string text_past_one_request(std::size_t request_bytes) {
    std::string text;
    text.reserve(request_bytes + 64);
    for (std::size_t line = 0; text.size() <= request_bytes; ++line) text += "item " + std::to_string(line) + "\n";
    return text;
}

// A requestor of our own on a connection of its own, for the ways other clients leave a transfer midway.
class RawRequestor {
public:
    explicit RawRequestor(const std::string& display_name) : display_(XOpenDisplay(display_name.c_str())) {
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display_, window_, PropertyChangeMask);
        property_ = XInternAtom(display_, "RAW_VALUE", False);
    }
    ~RawRequestor() {
        if (window_ != 0) XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }

    // Asks for UTF8_STRING and returns the type of the answer's property (INCR for a large value).
    std::string ask() {
        XConvertSelection(display_, XInternAtom(display_, "CLIPBOARD", False),
                          XInternAtom(display_, "UTF8_STRING", False), property_, window_, CurrentTime);
        if (!wait_for([](const XEvent& e) { return e.type == SelectionNotify; })) return "no answer";
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display_, window_, property_, 0, 1, False, AnyPropertyType, &type, &format, &count,
                           &after, &data);
        if (data != nullptr) XFree(data);
        return platform::x11_selection::atom_name(display_, type);
    }
    // Deletes the property (asking for the next chunk) and waits for that chunk.
    bool take_one_chunk() {
        XDeleteProperty(display_, window_, property_);
        return wait_for([](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.state == PropertyNewValue;
        });
    }
    void vanish() {
        XDestroyWindow(display_, window_);
        XFlush(display_);
        window_ = 0;
    }

private:
    // The next event that `wanted` accepts, within the loaded machine's wait.
    template <typename Wanted>
    bool wait_for(Wanted wanted) {
        const auto deadline = std::chrono::steady_clock::now() + gui_support::kLoadedMachineWait;
        while (std::chrono::steady_clock::now() < deadline) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (wanted(event)) return true;
            }
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&fd, 1, 100);
        }
        return false;
    }

    Display* display_;
    Window window_ = 0;
    Atom property_ = 0;
};

TEST_F(X11ClipboardOnX, OurCopyPastOneRequestIsServedWholeUnderEachTextTarget) {
    Display* probe = XOpenDisplay(display.name().c_str());
    ASSERT_NE(probe, nullptr);
    const auto request_bytes = platform::x11_selection::max_property_bytes(probe);
    XCloseDisplay(probe);
    const auto text = text_past_one_request(request_bytes);

    x11_clipboard::ClipboardServer server;
    ASSERT_TRUE(server.offer_text(text));
    const std::atomic<bool> cancelled{false};
    const auto ours = x11_clipboard::read_clipboard({.stall = 60s, .max_bytes = request_bytes * 2}, cancelled);
    EXPECT_TRUE(ours.text == text) << "our reader got " << (ours.text ? ours.text->size() : 0) << " of "
                                   << text.size() << " bytes";
    const auto xclip = gui_support::run_to_end({"xclip", "-selection", "clipboard", "-o"},
                                               {.environment = {display.environment_entry()}}, 120s);
    ASSERT_TRUE(xclip && xclip->exit_status == 0);
    EXPECT_TRUE(xclip->output == text) << "xclip got " << xclip->output.size() << " of " << text.size() << " bytes";

    // Each text target with its own encoding; what is not offered is refused.
    ASSERT_TRUE(server.offer_text("caf\xc3\xa9 \xe2\x82\xac"));
    Display* connection = XOpenDisplay(display.name().c_str());
    {
        platform::x11_selection::Requestor requestor(connection);
        const Atom clipboard = XInternAtom(connection, "CLIPBOARD", False);
        struct Case {
            const char* target;
            std::string bytes;  // empty: refused
            const char* type;
        };
        const Case cases[] = {
            {"UTF8_STRING", "caf\xc3\xa9 \xe2\x82\xac", "UTF8_STRING"},
            {"text/plain;charset=utf-8", "caf\xc3\xa9 \xe2\x82\xac", "text/plain;charset=utf-8"},
            {"STRING", "caf\xe9 ?", "STRING"},  // Latin-1 has é but no euro sign
            {"TEXT", "caf\xc3\xa9 \xe2\x82\xac", "UTF8_STRING"},
            {"image/png", "", ""},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.target);
            const auto conversion = requestor.convert(clipboard, XInternAtom(connection, c.target, False),
                                                      {.stall = 60s, .max_bytes = 1 << 20}, cancelled);
            if (c.bytes.empty()) {
                EXPECT_EQ(conversion.outcome, platform::x11_selection::Outcome::refused);
                continue;
            }
            ASSERT_EQ(conversion.outcome, platform::x11_selection::Outcome::complete);
            EXPECT_EQ(conversion.value.bytes, c.bytes);
            EXPECT_EQ(platform::x11_selection::atom_name(connection, conversion.value.type), c.type);
        }
        const auto targets = requestor.convert(clipboard, XInternAtom(connection, "TARGETS", False),
                                               {.stall = 60s, .max_bytes = 1 << 20}, cancelled);
        std::vector<std::string> names;
        for (const Atom atom : platform::x11_selection::atoms_of(targets.value)) {
            names.push_back(platform::x11_selection::atom_name(connection, atom));
        }
        for (const char* name : {"TARGETS", "UTF8_STRING", "STRING", "TEXT"}) {
            EXPECT_NE(std::ranges::find(names, name), names.end()) << name;
        }
    }
    XCloseDisplay(connection);
}

TEST_F(X11ClipboardOnX, RequestorsThatVanishOrStallMidTransferLeaveTheOthersServed) {
    // Small chunks and a short patience keep this quick; the protocol is the one a large value takes.
    x11_clipboard::ClipboardServer server({.whole_bytes = 64 * 1024, .chunk_bytes = 16 * 1024, .stall = 2s});
    const auto text = text_past_one_request(1 << 20);
    ASSERT_TRUE(server.offer_text(text));

    RawRequestor vanishing(display.name());
    RawRequestor stalling(display.name());
    ASSERT_EQ(vanishing.ask(), "INCR");
    ASSERT_TRUE(vanishing.take_one_chunk());
    ASSERT_TRUE(vanishing.take_one_chunk());
    ASSERT_EQ(stalling.ask(), "INCR");  // and never deletes the property
    vanishing.vanish();

    const std::atomic<bool> cancelled{false};
    const auto read = x11_clipboard::read_clipboard({.stall = 60s, .max_bytes = 8u << 20}, cancelled);
    EXPECT_TRUE(read.text == text) << "read " << (read.text ? read.text->size() : 0) << " of " << text.size();
    // The stalled transfer is dropped after the patience; the vanished one at once.
    EXPECT_TRUE(gui_support::eventually([&] { return server.transfers() == 0; }));
    const auto again = gui_support::run_to_end({"xclip", "-selection", "clipboard", "-o"},
                                               {.environment = {display.environment_entry()}}, 60s);
    ASSERT_TRUE(again && again->exit_status == 0);
    EXPECT_TRUE(again->output == text);

    // Another client taking the clipboard ends our serving.
    EXPECT_TRUE(server.owning());
    const auto child = owner({"--type", "UTF8_STRING=theirs"});
    EXPECT_TRUE(gui_support::eventually([&] { return !server.owning(); }));
    const auto theirs = x11_clipboard::read_clipboard({.stall = 60s, .max_bytes = 1 << 20}, cancelled);
    EXPECT_EQ(theirs.text, "theirs");
}

}  // namespace
