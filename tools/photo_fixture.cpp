// Photo-like test images; see photo_fixture.hpp.
#include "photo_fixture.hpp"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

namespace tools::photo_fixture {

namespace {

// Builds a picture in floating point, where 1.0 is full brightness, in layers that each work on
// the result of the one before: background, translucent ellipses, opaque rectangles, then noise
// and rounding to bytes. Layer order matters, since rectangles overwrite what lies beneath and
// noise must come last to touch everything. One seeded generator supplies every shape, so adding,
// removing or reordering a draw changes all that follows. The JPEG path encodes those finished
// bytes and hands back its own copy.
struct Rgb {
    float r, g, b;
};

// Maps x to 0 at edge0 and 1 at edge1 with flat ends. The edges must differ, or the division
// fails; the caller's softness of at least 0.2 ensures that.
float smoothstep(float edge0, float edge1, float x) {
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

}  // namespace

// The same seed repeats the image with one standard library, but the standard leaves the
// distribution's algorithm open, so another library may give different pixels.
std::vector<std::uint8_t> photo_rgb(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    // Widened before multiplying: 40000 x 40000 x 3 would overflow 32 bits.
    std::vector<float> image(std::size_t{width} * height * 3);

    // Smooth gradients: a sky-to-ground ramp with slow waves, separable so each row costs little.
    std::vector<float> column_wave(width);
    std::vector<float> row_wave(height);
    const float phase_x = unit(random) * 6.28f;
    const float phase_y = unit(random) * 6.28f;
    for (std::uint32_t x = 0; x < width; ++x) column_wave[x] = 0.08f * std::sin(x / w * 7.0f + phase_x);
    for (std::uint32_t y = 0; y < height; ++y) row_wave[y] = 0.08f * std::sin(y / h * 5.0f + phase_y);
    // Braces evaluate their initialisers left to right, which fixes which draw goes to which
    // channel.
    const Rgb top{0.45f + 0.3f * unit(random), 0.55f + 0.3f * unit(random), 0.75f + 0.2f * unit(random)};
    const Rgb bottom{0.25f + 0.3f * unit(random), 0.2f + 0.3f * unit(random), 0.1f + 0.2f * unit(random)};
    for (std::uint32_t y = 0; y < height; ++y) {
        const float t = y / h;
        float* row = image.data() + std::size_t{y} * width * 3;
        for (std::uint32_t x = 0; x < width; ++x) {
            const float wave = column_wave[x] + row_wave[y];
            row[x * 3] = top.r + (bottom.r - top.r) * t + wave;
            row[x * 3 + 1] = top.g + (bottom.g - top.g) * t + wave * 0.8f;
            // Blue moves against the wave while red and green follow it, so crests turn warmer as
            // well as brighter.
            row[x * 3 + 2] = top.b + (bottom.b - top.b) * t - wave * 0.5f;
        }
    }

    // Blurred shapes: soft-edged ellipses blended over the background.
    for (int i = 0; i < 60; ++i) {
        const float cx = unit(random) * w;
        const float cy = unit(random) * h;
        const float rx = (0.02f + 0.12f * unit(random)) * w;
        const float ry = (0.02f + 0.12f * unit(random)) * h;
        const float softness = 0.2f + 0.6f * unit(random);
        const Rgb colour{unit(random), unit(random), unit(random)};
        const float opacity = 0.3f + 0.6f * unit(random);
        const auto x0 = static_cast<std::uint32_t>(std::max(0.0f, cx - rx));
        const auto x1 = static_cast<std::uint32_t>(std::min(w, cx + rx));
        const auto y0 = static_cast<std::uint32_t>(std::max(0.0f, cy - ry));
        const auto y1 = static_cast<std::uint32_t>(std::min(h, cy + ry));
        for (std::uint32_t y = y0; y < y1; ++y) {
            const float dy = (y - cy) / ry;
            float* row = image.data() + std::size_t{y} * width * 3;
            for (std::uint32_t x = x0; x < x1; ++x) {
                const float dx = (x - cx) / rx;
                const float d = std::sqrt(dx * dx + dy * dy);
                // With softness 0.2 the fade runs from d = 0.8 to 1: at d = 0.9 smoothstep gives
                // 0.5, so half the opacity remains. The corners of the bounding box, past d = 1,
                // get 0.
                const float a = opacity * (1.0f - smoothstep(1.0f - softness, 1.0f, d));
                if (a <= 0.0f) continue;
                row[x * 3] += (colour.r - row[x * 3]) * a;
                row[x * 3 + 1] += (colour.g - row[x * 3 + 1]) * a;
                row[x * 3 + 2] += (colour.b - row[x * 3 + 2]) * a;
            }
        }
    }

    // Sharp edges: hard rectangles, some striped like fences or windows.
    for (int i = 0; i < 40; ++i) {
        const auto x0 = static_cast<std::uint32_t>(unit(random) * w);
        const auto y0 = static_cast<std::uint32_t>(unit(random) * h);
        const auto x1 = std::min(width, x0 + static_cast<std::uint32_t>((0.01f + 0.15f * unit(random)) * w));
        const auto y1 = std::min(height, y0 + static_cast<std::uint32_t>((0.01f + 0.15f * unit(random)) * h));
        const Rgb colour{unit(random), unit(random), unit(random)};
        // Zero means plain; otherwise stripes are 4 to 15 pixels wide. The width is drawn only for
        // striped rectangles, so this choice also shifts later draws.
        const std::uint32_t stripe = unit(random) < 0.4f ? 4 + static_cast<std::uint32_t>(unit(random) * 12) : 0;
        for (std::uint32_t y = y0; y < y1; ++y) {
            float* row = image.data() + std::size_t{y} * width * 3;
            for (std::uint32_t x = x0; x < x1; ++x) {
                // Counted from the image's left edge, not the rectangle's: with stripe 4, columns
                // 0 to 3 are dark and 4 to 7 full. The zero test must precede the division.
                const float shade = (stripe != 0 && (x / stripe) % 2 == 0) ? 0.6f : 1.0f;
                row[x * 3] = colour.r * shade;
                row[x * 3 + 1] = colour.g * shade;
                row[x * 3 + 2] = colour.b * shade;
            }
        }
    }

    // Per-pixel sensor noise, then 8 bits.
    std::vector<std::uint8_t> out(image.size());
    // Xorshift would stay at zero forever; a 32-bit seed cannot clear the constant's upper half,
    // so the state never starts there.
    std::uint64_t state = 0x9e3779b97f4a7c15ull ^ seed;
    for (std::size_t i = 0; i < image.size(); ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The sum of two uniform values approximates a bell curve cheaply.
        const float noise =
            (static_cast<float>(state & 0xff) + static_cast<float>((state >> 8) & 0xff) - 255.0f) / 255.0f;
        // Noise spans -1 to 1, so each channel moves by at most 24 levels, independently of its
        // neighbours.
        const float value = image[i] * 255.0f + noise * 24.0f;
        // Clamping comes before the rounding half: 255.5 still truncates to 255 and cannot wrap.
        out[i] = static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f) + 0.5f);
    }
    return out;
}

std::vector<std::uint8_t> photo_jpeg(std::uint32_t width, std::uint32_t height, std::uint32_t seed, int quality) {
    const std::vector<std::uint8_t> rgb = photo_rgb(width, height, seed);
    tjhandle handle = tjInitCompress();
    if (!handle) throw std::runtime_error("tjInitCompress failed");
    // A null buffer makes TurboJPEG allocate the output, which must then be released with tjFree.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Pitch 0 means tightly packed rows, as photo_rgb lays them out.
    const int status = tjCompress2(handle, rgb.data(), static_cast<int>(width), 0, static_cast<int>(height), TJPF_RGB,
                                   &buffer, &size, TJSAMP_420, quality, 0);
    // Destroyed before the status check, so success and failure both release it.
    tjDestroy(handle);
    if (status != 0) {
        tjFree(buffer);
        throw std::runtime_error("tjCompress2 failed");
    }
    std::vector<std::uint8_t> out(buffer, buffer + size);
    tjFree(buffer);
    return out;
}

}  // namespace tools::photo_fixture
