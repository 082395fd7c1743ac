// xclip through the tool runner, fed through an exclusive temporary file.
#include "platform/image_clipboard.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/temporary_files.hpp"
#include "platform/tool_runner.hpp"
#include "storage/image_encode.hpp"
#include "util/environment.hpp"
#include "util/format.hpp"

namespace platform::image_clipboard {

namespace {

namespace tr = tool_runner;

// Puts an image on the clipboard by saving it as a PNG in a temporary file and handing the file's
// name to xclip. write_image encodes before it creates the file, and removes the file when writing
// fails or once the xclip helper returns. The helper turns a failed start, a timeout and an
// unreachable display into errors but leaves the exit status for its caller to check.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Runs xclip on the CLIPBOARD selection.
util::Result<tr::Outcome> xclip(std::vector<std::string> arguments, tr::OutputMode mode, std::size_t max_output) {
    if (!util::non_empty_environment_variable("DISPLAY")) return util::fail("no X display: DISPLAY is not set");
    // The selection options go in front, so the caller passes only what differs: here "-t
    // image/png -i" and the file name.
    arguments.insert(arguments.begin(), {"-selection", "clipboard"});
    auto outcome = tr::run({.tool = "xclip", .arguments = std::move(arguments), .time_limit = kXclipTimeLimit,
                            .output = mode, .max_output_bytes = max_output});
    if (!outcome) return util::fail(util::format("failed to run xclip: {}", outcome.error()));
    if (outcome->timed_out) return util::fail(util::format("xclip timed out after {} ms", kXclipTimeLimit.count()));
    if (outcome->errors.find("Can't open display") != std::string::npos) return util::fail(first_line(outcome->errors));
    return *outcome;
}

}  // namespace

util::Status write_image(const Image& image) {
    auto png = storage::image_encode::encode_png(image.rgba, image.width, image.height);
    if (!png) return util::fail(util::format("failed to encode the clipboard image: {}", png.error()));

    // An exclusive file with an unpredictable name: xclip reads it whole before it forks its server.
    std::string name = (platform::temporary_files::folder() / "moodquilt-clipboard-XXXXXX.png").string();
    // The 4 is the length of ".png" and must change with that suffix. The call replaces the six X
    // characters in place, so name then holds the real path.
    const int fd = ::mkstemps(name.data(), 4);
    if (fd < 0) return util::fail(util::format("failed to create clipboard image file: {}", std::error_code(errno, std::generic_category())));
    std::size_t written = 0;
    while (written < png->size()) {
        // write may take fewer bytes than offered: after 60 of 100, the next round starts at
        // offset 60 with 40 left. An interrupted call wrote nothing and is simply repeated.
        const ssize_t n = ::write(fd, png->data() + written, png->size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Captured before close and unlink, which may overwrite errno.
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
    if (!outcome) return util::fail(outcome.error());
    // Here xclip did run to its end but reported failure, a case the helper lets through.
    if (!outcome->succeeded()) {
        return util::fail(util::format("xclip failed to take the clipboard image (exit status {})", outcome->exit_status));
    }
    return {};
}

}  // namespace platform::image_clipboard
