// xclip through the tool runner: TARGETS first, then the PNG; writes through an exclusive temporary file.
#include "platform/image_clipboard.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "platform/temporary_files.hpp"
#include "jobs/image_formats.hpp"
#include "platform/tool_runner.hpp"
#include "storage/image_encode.hpp"
#include "util/format.hpp"

namespace platform::image_clipboard {

namespace {

namespace tr = tool_runner;

std::unexpected<ReadError> failure(Failure kind, std::string message) {
    return std::unexpected(ReadError{kind, std::move(message)});
}

std::string first_line(const std::string& text) {
    const auto end = text.find('\n');
    return text.substr(0, end);
}

bool has_display() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// Runs xclip on the CLIPBOARD selection; failures to reach it become "unavailable".
std::expected<tr::Outcome, ReadError> xclip(std::vector<std::string> arguments, tr::OutputMode mode,
                                            std::size_t max_output) {
    if (!has_display()) return failure(Failure::unavailable, "no X display: DISPLAY is not set");
    arguments.insert(arguments.begin(), {"-selection", "clipboard"});
    auto outcome = tr::run({.tool = "xclip", .arguments = std::move(arguments), .time_limit = kXclipTimeLimit,
                            .output = mode, .max_output_bytes = max_output});
    if (!outcome) return failure(Failure::unavailable, util::format("failed to run xclip: {}", outcome.error()));
    if (outcome->timed_out) {
        return failure(Failure::unavailable, util::format("xclip timed out after {} ms", kXclipTimeLimit.count()));
    }
    if (outcome->errors.find("Can't open display") != std::string::npos) {
        return failure(Failure::unavailable, first_line(outcome->errors));
    }
    return *outcome;
}

}  // namespace

std::expected<Image, ReadError> read_image() {
    auto targets = xclip({"-t", "TARGETS", "-o"}, tr::OutputMode::capture, 1u << 20);
    if (!targets) return std::unexpected(targets.error());
    // Nothing owns the selection: xclip says "target TARGETS not available" and fails.
    if (!targets->succeeded()) return failure(Failure::no_image, "the clipboard is empty");
    bool offers_png = false;
    std::istringstream lines(targets->output);
    for (std::string line; std::getline(lines, line);) offers_png = offers_png || line == "image/png";
    if (!offers_png) return failure(Failure::no_image, "the clipboard holds no PNG image");

    auto png = xclip({"-t", "image/png", "-o"}, tr::OutputMode::capture, jobs::image_formats::kDecodeMemoryLimit);
    if (!png) return std::unexpected(png.error());
    if (!png->succeeded()) {
        return failure(Failure::no_image, util::format("failed to read the clipboard image: {}", first_line(png->errors)));
    }
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(png->output.data()),
                                              png->output.size());
    auto image = jobs::image_formats::decode_with_codec_library(bytes, bytes.size(), jobs::image_formats::RasterFormat::Png);
    if (!image) return failure(Failure::no_image, image.error());
    return Image{image->width, image->height, std::vector<std::uint8_t>(image->rgba.begin(), image->rgba.end())};
}

util::Status write_image(const Image& image) {
    auto png = storage::image_encode::encode_png(image.rgba, image.width, image.height);
    if (!png) return util::fail(util::format("failed to encode the clipboard image: {}", png.error()));

    // An exclusive file with an unpredictable name: xclip reads it whole before it forks its server.
    std::string name = (platform::temporary_files::folder() / "moodquilt-clipboard-XXXXXX.png").string();
    const int fd = ::mkstemps(name.data(), 4);
    if (fd < 0) return util::fail(util::format("failed to create clipboard image file: {}", std::error_code(errno, std::generic_category())));
    std::size_t written = 0;
    while (written < png->size()) {
        const ssize_t n = ::write(fd, png->data() + written, png->size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::error_code error(errno, std::generic_category());
            ::close(fd);
            ::unlink(name.c_str());
            return util::fail(util::format("failed to write clipboard image file: {}", error));
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);

    // xclip's server keeps the standard streams it inherited: they go to the null device, not to pipes.
    auto outcome = xclip({"-t", "image/png", "-i", name}, tr::OutputMode::discard, 0);
    ::unlink(name.c_str());
    if (!outcome) return util::fail(outcome.error().message);
    if (!outcome->succeeded()) {
        return util::fail(util::format("xclip failed to take the clipboard image (exit status {})", outcome->exit_status));
    }
    return {};
}

}  // namespace platform::image_clipboard
