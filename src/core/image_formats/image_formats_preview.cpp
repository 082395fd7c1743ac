// Fitting decoded images into a maximum side, and shrinking stills and animation frames to that size for cache
// tiers and preview textures. Images are never enlarged, and an image that already fits is only copied.
#include <algorithm>
#include <cmath>
#include <new>

#include "image_formats/image_formats_internal.hpp"
#include "image_formats/import_guard.hpp"

namespace jobs::image_formats {

namespace {

// Whether `rgba` holds width * height * 4 bytes, the product taken without overflow. An image with a zero side
// holds nothing to resample from.
bool holds_frame(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return false;
    std::size_t needed = 0;
    if (__builtin_mul_overflow(std::size_t{width}, std::size_t{height}, &needed)) return false;
    if (__builtin_mul_overflow(needed, std::size_t{4}, &needed)) return false;
    return rgba.size() >= needed;
}

float preview_delay(float delay_seconds) {
    // NaN fails the comparison and also becomes the minimum.
    return delay_seconds >= 0.01f ? delay_seconds : 0.01f;
}

}  // namespace

FittedSize fitted_texture_size(std::size_t width, std::size_t height, std::size_t max_side) {
    if (max_side == 0) return {std::max<std::size_t>(width, 1), std::max<std::size_t>(height, 1)};
    // A zero side stands for 1, and the other side is still held to the maximum: a stored 0 x 2^31 image
    // must not become a 1 x 2^31 texture.
    if (width == 0 || height == 0) {
        return {std::clamp<std::size_t>(width, 1, max_side), std::clamp<std::size_t>(height, 1, max_side)};
    }
    if (width <= max_side && height <= max_side) return {width, height};
    const double scale = std::min(static_cast<double>(max_side) / static_cast<double>(width),
                                  static_cast<double>(max_side) / static_cast<double>(height));
    const auto side = [&](std::size_t value) {
        const double scaled = std::floor(scale * static_cast<double>(value));
        std::size_t result = scaled >= static_cast<double>(max_side) ? max_side : static_cast<std::size_t>(scaled);
        return std::clamp<std::size_t>(result, 1, max_side);
    };
    return {side(width), side(height)};
}

namespace {

util::Result<PreviewImage> preview_image_unguarded(std::uint32_t width, std::uint32_t height,
                                                   std::span<const std::uint8_t> rgba, std::size_t max_side) {
    const FittedSize fitted = fitted_texture_size(width, height, max_side);
    if (fitted.width == width && fitted.height == height) {
        return PreviewImage{PixelBytes(rgba), width, height};
    }
    if (!holds_frame(rgba, width, height))
        return util::fail(std::string("failed to rebuild RGBA image for preview resize"));
    const auto new_width = static_cast<std::uint32_t>(fitted.width);
    const auto new_height = static_cast<std::uint32_t>(fitted.height);
    return PreviewImage{resize_rgba_triangle(rgba, width, height, new_width, new_height), new_width, new_height};
}

util::Result<AnimatedPreview> preview_animation_unguarded(std::uint32_t width, std::uint32_t height,
                                                          std::span<const DecodedAnimationFrame> frames,
                                                          std::size_t max_side) {
    const FittedSize fitted = fitted_texture_size(width, height, max_side);
    AnimatedPreview preview;
    preview.width = static_cast<std::uint32_t>(fitted.width);
    preview.height = static_cast<std::uint32_t>(fitted.height);
    preview.frames.reserve(frames.size());
    const bool unchanged = fitted.width == width && fitted.height == height;
    for (const DecodedAnimationFrame& frame : frames) {
        AnimatedPreviewFrame out;
        out.delay_seconds = preview_delay(frame.delay_seconds);
        if (unchanged) {
            out.rgba = frame.rgba;
        } else {
            if (!holds_frame(frame.rgba, width, height)) {
                return util::fail(std::string("failed to rebuild RGBA image for animation resize"));
            }
            out.rgba = resize_rgba_triangle(frame.rgba, width, height, preview.width, preview.height);
        }
        preview.frames.push_back(std::move(out));
    }
    return preview;
}

}  // namespace

// A buffer that cannot be allocated is a failed rebuild like a short one; no exception leaves the module.
util::Result<PreviewImage> preview_image_from_rgba(std::uint32_t width, std::uint32_t height,
                                                   std::span<const std::uint8_t> rgba, std::size_t max_side) {
    return import::guard_job([&] { return preview_image_unguarded(width, height, rgba, max_side); },
                             [](const std::string&) -> util::Result<PreviewImage> {
                                 return util::fail(std::string("failed to rebuild RGBA image for preview resize"));
                             });
}

util::Result<AnimatedPreview> preview_animation_from_frames(std::uint32_t width, std::uint32_t height,
                                                            std::span<const DecodedAnimationFrame> frames,
                                                            std::size_t max_side) {
    return import::guard_job([&] { return preview_animation_unguarded(width, height, frames, max_side); },
                             [](const std::string&) -> util::Result<AnimatedPreview> {
                                 return util::fail(std::string("failed to rebuild RGBA image for animation resize"));
                             });
}

}  // namespace jobs::image_formats
