// The screenshot steps in-process, frame by frame: armed in the first frame, requested in the second, written
// when the picture arrives; every failure ends the capture with its message.
#include "app/screenshot.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/files.hpp"
#include "support/image_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace {

// One frame's records, with or without a delivered picture.
struct FakeFrame {
    // The tests hand over frame and then read viewport, so frame works through the records above
    // it. It is built from them and has to stay declared last, since members are initialised in
    // declaration order.
    portlatch::FrameInput input;
    portlatch::PlatformOutput output;
    portlatch::ViewportCommands viewport;
    portlatch::RepaintRequester repaint;
    portlatch::Frame frame{input, output, viewport, nullptr, repaint};

    explicit FakeFrame(bool with_picture = false) {
        if (with_picture) {
            // Premultiplied as a read-back may deliver it: half-transparent grey.
            auto pixels = std::make_shared<const std::vector<std::uint8_t>>(
                std::vector<std::uint8_t>{10, 10, 10, 255, 64, 64, 64, 128});
            // The picture is 2 × 1 pixels, so it needs 2 * 1 * 4 = 8 bytes.
            input.events.emplace_back(portlatch::event::Screenshot{2, 1, pixels});
        }
    }
    bool requested_screenshot() const {
        for (const auto& c : viewport.commands()) {
            if (std::holds_alternative<portlatch::viewport::Screenshot>(c)) return true;
        }
        return false;
    }
};

TEST(ScreenshotCapture, ArmsThenRequestsThenWritesWhenThePictureArrives) {
    support::TempDir dir;
    // None of the parent folders exist yet, so writing the file also proves that the capture
    // creates the whole chain.
    const auto path = dir / "made" / "for" / "it.png";
    screenshot::ScreenshotCapture capture(path);
    std::string status = "Library ready";

    FakeFrame first;
    EXPECT_FALSE(capture.begin_frame(first.frame, status));
    EXPECT_FALSE(first.requested_screenshot()) << "the first frame never captures";
    // Without a repaint request an idle window might draw no second frame, and the request for the
    // picture would never be made.
    EXPECT_TRUE(first.viewport.repaint_now());
    EXPECT_FALSE(capture.handle_event(first.frame, status));

    FakeFrame second;
    EXPECT_FALSE(capture.begin_frame(second.frame, status));
    EXPECT_TRUE(second.requested_screenshot());
    EXPECT_FALSE(capture.handle_event(second.frame, status));

    FakeFrame third(true);
    // The picture is already among this frame's events, yet begin_frame does not finish the
    // capture; only handle_event takes the picture.
    EXPECT_FALSE(capture.begin_frame(third.frame, status));
    EXPECT_TRUE(capture.handle_event(third.frame, status));
    EXPECT_EQ(status, "Saved screenshot to " + path.string());
    EXPECT_FALSE(capture.failure());

    const auto bytes = fixtures::read_file(path);
    auto image = jobs::image_formats::decode_with_codec_library(bytes, bytes.size(), jobs::image_formats::RasterFormat::Png);
    ASSERT_TRUE(image);
    // The PNG holds straight alpha, so the grey is divided by its alpha: 64 * 255 / 128 = 127.5,
    // rounded to 128. The opaque pixel stays as it was.
    EXPECT_EQ(fixtures::to_bytes(image->rgba), (fixtures::Bytes{10, 10, 10, 255, 128, 128, 128, 128}));

    // Once finished, the capture is idle: neither call reports an end a second time.
    FakeFrame later;
    EXPECT_FALSE(capture.begin_frame(later.frame, status));
    EXPECT_FALSE(capture.handle_event(later.frame, status));
}

// Runs frames until the capture finishes, delivering a picture from the third frame on when asked to.
std::string finish(screenshot::ScreenshotCapture& capture, bool deliver, int& frames) {
    std::string status;
    // The count goes back through the caller's reference: a break leaves it at the finishing
    // frame, and 100 means the capture never ended.
    for (frames = 1; frames < 100; ++frames) {
        FakeFrame frame(deliver && frames >= 3);
        // begin_frame runs first, as in the app's frame; if it finishes the capture, handle_event
        // is skipped.
        if (capture.begin_frame(frame.frame, status) || capture.handle_event(frame.frame, status)) break;
    }
    return status;
}

TEST(ScreenshotCapture, EveryFailureFinishesTheCaptureWithItsMessage) {
    support::TempDir dir;
    // A plain file stands where the first case needs a folder, and a folder stands where the
    // second needs a file, so both fail for any user, even one who may write everywhere.
    support::write_file(dir / "file", "not a folder");
    std::filesystem::create_directory(dir / "folder.png");
    struct Case {
        const char* label;
        std::filesystem::path path;
        bool deliver;
        std::string message;
        int frames;
    };
    // Frame counts: a picture can come in frame 3 at the earliest, where both write failures show.
    // Without one, the request in frame 2 plus 10 frames of waiting gives 12.
    const Case cases[] = {
        {"folder cannot be created", dir / "file" / "x.png", true,
         "failed to create " + (dir / "file").string() + ": Not a directory", 3},
        {"write fails", dir / "folder.png", true,
         "failed to write screenshot to " + (dir / "folder.png").string() + ": Is a directory", 3},
        {"the picture never arrives", dir / "never.png", false,
         "failed to capture screenshot " + (dir / "never.png").string() + ": no image after 10 frames", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        screenshot::ScreenshotCapture capture(c.path);
        int frames = 0;
        // finish sets frames, so this check has to come before the one on the count.
        EXPECT_EQ(finish(capture, c.deliver, frames), c.message);
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(capture.failure(), c.message);
    }
}

TEST(ScreenshotCapture, IdleWithoutAPath) {
    screenshot::ScreenshotCapture capture(std::nullopt);
    std::string status = "unchanged";
    for (int i = 0; i < 3; ++i) {
        // A picture nobody asked for is delivered in every frame, and a capture without a path
        // must leave it alone.
        FakeFrame frame(true);
        EXPECT_FALSE(capture.begin_frame(frame.frame, status));
        EXPECT_FALSE(capture.handle_event(frame.frame, status));
        EXPECT_FALSE(frame.viewport.repaint_now());
    }
    EXPECT_EQ(status, "unchanged");
}

}  // namespace
