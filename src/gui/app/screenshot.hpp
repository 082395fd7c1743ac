// The window capture of `--screenshot`: armed in the first frame, requested from the shell in the second, written
// as a PNG when the read-back picture arrives, and given up when it does not arrive within a few frames.
// Main thread only, a member of the application state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "portlatch/src/shell.hpp"
#include "util/result.hpp"

namespace screenshot {

// Frames after its request within which the shell's picture must arrive.
constexpr int kMaxFramesWithoutImage = 10;

class ScreenshotCapture {
public:
    explicit ScreenshotCapture(std::optional<std::filesystem::path> path) : pending_(std::move(path)) {}

    // Early in every frame. True when the capture has finished (written or failed): the window is to close.
    bool begin_frame(portlatch::Frame& frame, std::string& status);
    // Last in every frame. True when the capture has finished: the window is to close.
    bool handle_event(portlatch::Frame& frame, std::string& status);

    bool in_flight() const { return in_flight_.has_value(); }
    // The message of a failed capture, which the program reports as its error.
    const std::optional<std::string>& failure() const { return failure_; }

private:
    std::optional<std::filesystem::path> pending_;
    std::optional<std::filesystem::path> in_flight_;
    bool armed_ = false;
    int frames_waited_ = 0;
    std::optional<std::string> failure_;
};

// Writes RGBA8 pixels (premultiplied, as a read-back may deliver them) as a PNG file, creating missing parent
// folders and replacing an existing file. The error is the status text of a failed capture.
util::Status write_png(const std::filesystem::path& path, std::span<const std::uint8_t> rgba, std::uint32_t width,
                       std::uint32_t height);

}  // namespace screenshot
