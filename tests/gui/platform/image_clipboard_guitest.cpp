// The image clipboard on xclip against a real X server: what the system Clipboard writes, xclip reads back with
// the same pixels, and a clipboard holding only text is "no image" rather than "unavailable".
#include "platform/image_clipboard.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "gui_support/processes.hpp"
#include "jobs/image_formats.hpp"
#include "platform/xclip_image_clipboard.hpp"
#include "portlatch/src/clipboard.hpp"

namespace {

using namespace std::chrono_literals;

// SDL, the reader and the xclip processes find the server through DISPLAY, so it is set for the
// whole process and removed after each test. The server itself outlives TearDown, being a member.
class ImageClipboardOnX : public ::testing::Test {
protected:
    gui_support::VirtualDisplay display;

    void SetUp() override { ::setenv("DISPLAY", display.name().c_str(), 1); }
    void TearDown() override { ::unsetenv("DISPLAY"); }
};

portlatch::RgbaImage sample() {
    portlatch::RgbaImage image{3, 2, {}};
    // Pixel 4, for example, is 4, 160, 7, 104. The largest product, 40 * 5 = 200, still fits a
    // byte. Alpha runs from 100 to 105, so a path that drops or forces alpha fails the comparison.
    for (std::uint8_t i = 0; i < 6; ++i) image.pixels.insert(image.pixels.end(), {i, std::uint8_t(40 * i), 7, std::uint8_t(100 + i)});
    return image;
}

TEST_F(ImageClipboardOnX, AnImageWrittenThroughTheClipboardReadsBackWithXclip) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        // The inner block ends the clipboard's life before SDL_Quit.
        portlatch::clipboard::SystemClipboard clipboard(std::make_shared<platform::XclipImageClipboard>());
        ASSERT_TRUE(clipboard.has_system_clipboard());
        clipboard.set_image(sample());

        // A separate process fetches the PNG, so this half of the test does not rely on our own
        // reader.
        const auto png = gui_support::run_to_end({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"}, {}, 30s);
        ASSERT_TRUE(png && png->exit_status == 0);
        // Only a view into png->output, which has to stay alive until the decoding is done.
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(png->output.data()),
                                                  png->output.size());
        auto decoded = jobs::image_formats::decode_with_codec_library(bytes, bytes.size(),
                                                                      jobs::image_formats::RasterFormat::Png);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->width, 3u);
        EXPECT_EQ(std::vector<std::uint8_t>(decoded->rgba.begin(), decoded->rgba.end()), sample().pixels);

        // The same image now comes back through our own reader, compared whole, size included.
        auto read = clipboard.read_image();
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(*read, sample());
    }
    SDL_Quit();
}

TEST_F(ImageClipboardOnX, TextOnlyClipboardIsNoImageAndNoDisplayIsUnavailable) {
    // xclip leaves a background process behind to serve the selection. Output is not captured,
    // because that process would inherit the pipe and hold it open.
    const auto offered = gui_support::run_to_end({"xclip", "-selection", "clipboard", "-i", "/dev/null"},
                                                 {.capture_output = false}, 30s);
    ASSERT_TRUE(offered && offered->exit_status == 0);
    auto text_only = platform::image_clipboard::read_image();
    ASSERT_FALSE(text_only);
    EXPECT_EQ(text_only.error().kind, platform::image_clipboard::Failure::no_image);

    ::unsetenv("DISPLAY");
    // DISPLAY is looked up on each read, so the same process now gets the other kind of failure.
    auto no_display = platform::image_clipboard::read_image();
    ASSERT_FALSE(no_display);
    EXPECT_EQ(no_display.error().kind, platform::image_clipboard::Failure::unavailable);
    EXPECT_EQ(no_display.error().message, "no X display: DISPLAY is not set");
}

}  // namespace
