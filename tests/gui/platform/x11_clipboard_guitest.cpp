// The clipboard reader against a real X server, with the project's X test tool as the other client: which
// targets it picks, and how each transfer ends (whole, incremental, an owner that stalls, a value over the cap).
// The system Clipboard writes an image through xclip that the reader reads back.
#include "platform/x11_clipboard.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "gui_support/processes.hpp"
#include "platform/x11_errors.hpp"
#include "storage/image_encode.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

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
        std::string message;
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
         Kind::no_image, "the clipboard image is larger than"},
        {"over the cap as announced by INCR", {"--incr", "--type-file", "image/png=" + png}, small_cap, std::nullopt,
         std::nullopt, Kind::no_image, "the clipboard image is larger than"},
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
            if (*c.image_width == 300) EXPECT_TRUE(contents.image->pixels == pixels) << "the PNG's own pixels";
        } else {
            ASSERT_FALSE(contents.image);
            EXPECT_EQ(contents.image.error().kind, c.kind);
            EXPECT_TRUE(contents.image.error().message.starts_with(c.message)) << contents.image.error().message;
        }
    }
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

// Text goes out through SDL, which answers on the main thread while it pumps events; the reader runs on the
// clipboard's own thread meanwhile. An image goes out through xclip.
TEST_F(X11ClipboardOnX, WhatTheSystemClipboardCopiesItReadsBack) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        portlatch::clipboard::SystemClipboard clipboard(std::make_shared<x11_clipboard::X11Clipboard>());
        ASSERT_TRUE(clipboard.has_system_clipboard());
        const auto read_back = [&] {
            std::atomic<bool> done{false};
            clipboard.start_read([&done] { done = true; });
            const auto deadline = std::chrono::steady_clock::now() + gui_support::kLoadedMachineWait;
            while (!done && std::chrono::steady_clock::now() < deadline) {
                SDL_PumpEvents();
                std::this_thread::sleep_for(10ms);
            }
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
    SDL_Quit();
}

}  // namespace
