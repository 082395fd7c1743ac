// Unpremultiplying whole pixel buffers with the per-channel rule of to_straight.
#include "util/premultiplied.hpp"

namespace util::premultiplied {

void unpremultiply_rgba(std::span<std::uint8_t> rgba) {
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const std::uint8_t alpha = rgba[i + 3];
        if (alpha == 0 || alpha == 255) continue;
        for (std::size_t c = 0; c < 3; ++c) rgba[i + c] = to_straight_channel(rgba[i + c], alpha);
    }
}

}  // namespace util::premultiplied
