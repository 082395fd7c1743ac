// Reads the rendered back buffer for a screenshot. Only with a current GL context, after rendering and before the
// buffers are swapped.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace portlatch {

// The back buffer as straight RGBA8, rows top to bottom, alpha 255 (the default framebuffer has no alpha).
std::vector<std::uint8_t> read_back_buffer(int width, int height);

// GL's rows run bottom to top; this turns them around in place and makes every pixel opaque.
void flip_rows_and_make_opaque(std::span<std::uint8_t> rgba, int width, int height);

}  // namespace portlatch
