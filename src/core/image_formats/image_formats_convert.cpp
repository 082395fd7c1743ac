// Conversion of interleaved grey, grey-alpha, RGB and RGBA samples (8-bit, 16-bit and float) to straight RGBA8, and
// the tone map that brings scene-referred float samples into the displayable range.
#include <cmath>

#include "image_formats/image_formats_internal.hpp"

namespace jobs::image_formats {

namespace {

// Shared loop behind the three public converters, which differ only in to_byte. Alpha passes
// through the same to_byte as colour and is not multiplied in; layouts without alpha get the
// opaque value.
template <class Sample, class ToByte>
PixelBytes expand_to_rgba(std::span<const Sample> samples, SampleLayout layout, std::size_t pixel_count,
                          std::uint8_t opaque, ToByte to_byte) {
    const std::size_t channels = channel_count(layout);
    // Dividing avoids the overflow that pixel_count * channels could cause. Too few samples give
    // an empty result, which callers must tell apart from an image; surplus samples are ignored.
    if (samples.size() / channels < pixel_count) return {};
    PixelBytes out(pixel_count * 4);
    const Sample* in = samples.data();
    std::uint8_t* target = out.data();
    for (std::size_t i = 0; i < pixel_count; ++i, in += channels, target += 4) {
        switch (layout) {
            case SampleLayout::Grey:
                target[0] = target[1] = target[2] = to_byte(in[0]);
                target[3] = opaque;
                break;
            case SampleLayout::GreyAlpha:
                target[0] = target[1] = target[2] = to_byte(in[0]);
                target[3] = to_byte(in[1]);
                break;
            case SampleLayout::Rgb:
                target[0] = to_byte(in[0]);
                target[1] = to_byte(in[1]);
                target[2] = to_byte(in[2]);
                target[3] = opaque;
                break;
            case SampleLayout::Rgba:
                target[0] = to_byte(in[0]);
                target[1] = to_byte(in[1]);
                target[2] = to_byte(in[2]);
                target[3] = to_byte(in[3]);
                break;
        }
    }
    return out;
}

}  // namespace

std::size_t channel_count(SampleLayout layout) {
    switch (layout) {
        case SampleLayout::Grey: return 1;
        case SampleLayout::GreyAlpha: return 2;
        case SampleLayout::Rgb: return 3;
        case SampleLayout::Rgba: return 4;
    }
    // Reached only by a value outside the enum; being nonzero, it keeps the division in
    // expand_to_rgba defined.
    return 4;
}

PixelBytes rgba8_from_u8(std::span<const std::uint8_t> samples, SampleLayout layout, std::size_t pixel_count) {
    return expand_to_rgba(samples, layout, pixel_count, 255, [](std::uint8_t v) { return v; });
}

PixelBytes rgba8_from_u16(std::span<const std::uint16_t> samples, SampleLayout layout, std::size_t pixel_count) {
    return expand_to_rgba(samples, layout, pixel_count, 255, [](std::uint16_t v) {
        // Rounds to nearest: 128 gives 0, 129 gives 1 and 65535 gives 255. The largest sum, 65535
        // * 255 + 32767, fits in 32 bits.
        return static_cast<std::uint8_t>((std::uint32_t{v} * 255 + 32767) / 65535);
    });
}

PixelBytes rgba8_from_f32(std::span<const float> samples, SampleLayout layout, std::size_t pixel_count) {
    return expand_to_rgba(samples, layout, pixel_count, 255, detail::unit_float_byte);
}

namespace detail {

std::uint8_t unit_float_byte(float value) {
    // Written as a negated comparison because every ordered comparison with NaN is false.
    if (!(value > 0.0f)) return 0;  // NaN too
    if (value >= 1.0f) return 255;
    return static_cast<std::uint8_t>(std::lround(value * 255.0f));
}

// An S-curve centred on 0.5, which maps to itself; 1.0 becomes about 0.73, and very bright values
// level off at 1 instead of clipping abruptly. NaN stays NaN and turns into 0 in unit_float_byte.
float tone_map_scene_value(float scene) { return 0.5f + 0.5f * std::tanh(scene - 0.5f); }

}  // namespace detail

}  // namespace jobs::image_formats
