// The two screenshot steps of a frame and the PNG file write.
#include "app/screenshot.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "storage/image_encode.hpp"
#include "util/format.hpp"
#include "util/premultiplied.hpp"

namespace screenshot {

namespace {

// Replaces the file: a screenshot path is the user's to overwrite, unlike the library's exclusive writes.
util::Status write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return util::fail(std::error_code(errno, std::generic_category()).message());
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string message = std::error_code(errno, std::generic_category()).message();
            ::close(fd);
            return util::fail(message);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return util::fail(std::error_code(errno, std::generic_category()).message());
    return {};
}

}  // namespace

util::Status write_png(const std::filesystem::path& path, std::span<const std::uint8_t> rgba, std::uint32_t width,
                       std::uint32_t height) {
    std::vector<std::uint8_t> straight(rgba.begin(), rgba.end());
    util::premultiplied::unpremultiply_rgba(straight);
    const auto folder = path.parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) return util::fail(util::format("failed to create {}: {}", folder, ec));
    }
    auto png = storage::image_encode::encode_png(straight, width, height);
    if (!png) return util::fail(util::format("failed to write screenshot to {}: {}", path, png.error()));
    if (auto written = write_bytes(path, *png); !written) {
        return util::fail(util::format("failed to write screenshot to {}: {}", path, written.error()));
    }
    return {};
}

bool ScreenshotCapture::begin_frame(portlatch::Frame& frame, std::string& status) {
    (void)status;
    if (!pending_ || in_flight_) return false;
    if (!armed_) {
        // The first frame's layout is not settled: capture the next one.
        armed_ = true;
        frame.viewport.request_repaint();
        return false;
    }
    armed_ = false;
    // Linux has no native view to draw from: the shell reads back the frame that asks for it.
    in_flight_ = std::move(pending_);
    pending_.reset();
    frames_waited_ = 0;
    frame.viewport.screenshot();
    frame.viewport.request_repaint();
    return false;
}

bool ScreenshotCapture::handle_event(portlatch::Frame& frame, std::string& status) {
    if (!in_flight_) return false;
    const auto* shot = frame.input.screenshot();
    if (shot == nullptr) {
        // The request frame counts as 0: the picture is due in the frame after it.
        if (frames_waited_++ >= kMaxFramesWithoutImage) {
            status = util::format("failed to capture screenshot {}: no image after {} frames", *in_flight_,
                                  kMaxFramesWithoutImage);
            failure_ = status;
            in_flight_.reset();
            return true;
        }
        frame.viewport.request_repaint();
        return false;
    }
    const std::span<const std::uint8_t> pixels = shot->rgba ? std::span<const std::uint8_t>(*shot->rgba)
                                                            : std::span<const std::uint8_t>();
    if (auto written = write_png(*in_flight_, pixels, shot->width, shot->height); written) {
        status = util::format("Saved screenshot to {}", *in_flight_);
    } else {
        status = written.error();
        failure_ = status;
    }
    in_flight_.reset();
    return true;
}

}  // namespace screenshot
