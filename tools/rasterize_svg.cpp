// The SVG rasteriser that the program runs as a child process (platform::svg_raster::rasterize_in_child), so that
// a drawing librsvg takes too long over can be stopped: arguments the SVG file, width and height; the raster's
// straight RGBA bytes on standard output, or the message on standard error and exit status 1.
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "image_formats/image_formats_internal.hpp"
#include "platform/svg_raster.hpp"

namespace {

int fail(const std::string& message) {
    std::fputs(message.c_str(), stderr);
    std::fputc('\n', stderr);
    return 1;
}

bool parse_side(const char* text, std::uint32_t& side) {
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value > 0xffffffffUL) return false;
    side = static_cast<std::uint32_t>(value);
    return true;
}

bool write_all(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

// Sanitizer builds only: fontconfig's caches, which librsvg's text layout fills and nobody frees before exit, are
// no leak of ours; a leak report would turn every drawing with text into a failed raster.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
    // Ends with the program that started it, even one that was killed and could not stop it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (argc != 4 || !parse_side(argv[2], width) || !parse_side(argv[3], height)) {
        return fail("usage: moodquilt-rasterize-svg SVG-FILE WIDTH HEIGHT");
    }
    const auto svg = jobs::image_formats::detail::read_whole_file(argv[1]);
    if (!svg) return fail("cannot rasterize SVG: " + svg.error());
    const auto raster = platform::svg_raster::rasterize(*svg, width, height);
    if (!raster) return fail(raster.error());
    if (!write_all(raster->rgba.data(), raster->rgba.size())) return fail("cannot rasterize SVG: output closed");
    return 0;
}
