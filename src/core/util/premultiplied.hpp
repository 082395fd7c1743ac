// Premultiplied colours to straight alpha. The interface's translucent colours are given premultiplied, while
// ImGui's OpenGL3 renderer blends straight alpha; passing premultiplied values to IM_COL32 draws them far too dark.
#pragma once

#include <cstdint>
#include <span>

namespace util::premultiplied {

struct Rgba8 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

// Each channel min(255, round(c × 255 / a)), alpha kept: (20, 20, 20, 20) is white at alpha 20. A fully
// transparent colour has no straight form and is returned as it is.
constexpr std::uint8_t to_straight_channel(std::uint8_t channel, std::uint8_t alpha) {
    if (alpha == 0) return channel;
    const unsigned value = (channel * 255u + alpha / 2u) / alpha;
    return static_cast<std::uint8_t>(value > 255u ? 255u : value);
}

constexpr Rgba8 to_straight(Rgba8 c) {
    return {to_straight_channel(c.r, c.a), to_straight_channel(c.g, c.a), to_straight_channel(c.b, c.a), c.a};
}

// RGBA8 pixels in place; pixels of alpha 0 or 255 stay as they are.
void unpremultiply_rgba(std::span<std::uint8_t> rgba);

}  // namespace util::premultiplied
