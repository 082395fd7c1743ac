// glReadPixels of the back buffer, through libepoxy.
#include "portlatch/src/gl_readback.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <cassert>

namespace portlatch {

// Copies the back buffer out of GL into a vector, then corrects row order and alpha in place
// through flip_rows_and_make_opaque. A zero or negative side returns an empty vector before GL is
// touched.
std::vector<std::uint8_t> read_back_buffer(int width, int height) {
    if (width <= 0 || height <= 0) return {};
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // This and the pack alignment stay set in the context after the call.
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    flip_rows_and_make_opaque(pixels, width, height);
    return pixels;
}

void flip_rows_and_make_opaque(std::span<std::uint8_t> rgba, int width, int height) {
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    assert(rgba.size() == row * static_cast<std::size_t>(height) && "read-back buffer size");
    // With three rows, 0 and 2 trade places and the middle one stays.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(rgba.begin() + top * row, rgba.begin() + (top + 1) * row, rgba.begin() + bottom * row);
    }
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
}

}  // namespace portlatch
