// Building decoded results: the RasterFormat facts, the memory limit, the animation frame budget and the route
// through the general codec wrappers (`decode_with_codec_library`).
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "image_formats/image_formats_internal.hpp"
#include "image_formats/import_guard.hpp"
#include "util/format.hpp"

namespace jobs::image_formats {

namespace detail {

// Turns raw RGBA pixels into a DecodedImage, and refuses sizes that would exceed the decode memory
// limit. A still of known format enters at decode_with_codec_library, which hands GIF and OpenEXR
// to their own readers and sends the rest through run_codec under an exception guard. An animation
// is gathered frame by frame in FrameCollector, whose add must have succeeded at least once before
// finish. Both routes meet in decoded_image_from_rgba, which adds the format's names and passes
// down to the function that fills in the fields. The limit checks multiply with saturation, so an
// overflowing size counts as the largest number instead of wrapping to a small one.
std::uint64_t saturating_size(std::uint64_t width, std::uint64_t height, std::uint64_t factor) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t product = 0;
    // Both multiplications are checked: 2^32 by 2^32 already overflows here and returns kMax,
    // before the factor is looked at.
    if (__builtin_mul_overflow(width, height, &product)) return kMax;
    if (__builtin_mul_overflow(product, factor, &product)) return kMax;
    return product;
}

std::string limit_cause(std::uint64_t width, std::uint64_t height, std::uint64_t bytes, std::uint64_t limit) {
    return util::format("image of {}x{} needs {} bytes, more than the {} byte limit", width, height, bytes, limit);
}

// A zero side makes the byte count 0, which would pass under the limit, so check_decode_limit asks
// this before it multiplies.
util::Status check_image_sides(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0) return util::fail(std::string(kZeroSideCause));
    return {};
}

util::Status check_decode_limit(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel,
                                std::uint64_t limit) {
    if (auto sides = check_image_sides(width, height); !sides) return sides;
    // What we hand on is 4 bytes a pixel whatever the file stores, so a one-channel header cannot buy a
    // four times larger result than the limit allows.
    const std::uint64_t needed = saturating_size(width, height, std::max<std::uint64_t>(bytes_per_pixel, 4));
    // A need equal to the limit still passes. For 1000x1000 pixels, a one-channel file is charged
    // 4,000,000 bytes and one with 8 bytes a pixel 8,000,000.
    if (needed > limit) return util::fail(limit_cause(width, height, needed, limit));
    return {};
}

// The cast comes first so that the product is formed in size_t: 40000 x 40000 x 4 is 6.4 billion
// and would wrap in 32 bits. The limit is not checked here.
PixelBytes allocate_rgba(std::uint32_t width, std::uint32_t height) {
    return PixelBytes::recycled(static_cast<std::size_t>(width) * height * 4);
}

// The delay is a fraction of milliseconds turned into seconds: 100/1 gives 0.1, while 5/1 gives
// 0.005 and is raised to the floor of 0.01.
float frame_delay_seconds(float numerator_ms, float denominator_ms) {
    // A zero denominator has no quotient, so a tenth of a second stands in for it.
    if (denominator_ms == 0.0f) return 0.1f;
    const float seconds = numerator_ms / denominator_ms / 1000.0f;
    // Written as "greater than" so that a NaN, which fails the comparison, also ends up at the
    // floor, as do zero and negative delays.
    return seconds > 0.01f ? seconds : 0.01f;
}

util::Status FrameCollector::add(std::span<const std::uint8_t> rgba, float delay_seconds) {
    // A file of millions of one-pixel frames meets the limit as surely as one of few large frames.
    const std::uint64_t frame_bytes = std::max<std::uint64_t>(saturating_size(width_, height_, 4), kMinimumFrameCost);
    // The frames so far, this one, the copy of the first frame in `rgba` and the decoder's own buffers.
    const std::uint64_t total = saturating_size(frame_bytes, frames_.size() + 2, 1) + decoder_buffer_bytes_;
    // With two frames held, the third is charged as four. The test runs before the frame is built,
    // so a refused frame leaves frames_ as it was.
    if (total > kDecodeMemoryLimit) return util::fail(limit_cause(width_, height_, total, kDecodeMemoryLimit));
    DecodedAnimationFrame frame;
    frame.rgba = PixelBytes(rgba);
    frame.delay_seconds = delay_seconds;
    frames_.push_back(std::move(frame));
    return {};
}

// Callable on an rvalue because it moves the frames out and leaves the collector spent. front()
// needs at least one frame.
DecodedImage FrameCollector::finish(std::uint64_t source_bytes, RasterFormat format) && {
    // A single frame is a still: its pixels are moved, not copied, and the result carries no
    // animation.
    if (frames_.size() == 1) {
        return decoded_image_from_rgba(std::move(frames_.front().rgba), width_, height_, source_bytes, format,
                                       std::nullopt);
    }
    // A copy, because the first frame serves both as the still picture and as part of the
    // animation. It must be taken before frames_ is moved; add has already counted its bytes.
    PixelBytes first = frames_.front().rgba;
    return decoded_image_from_rgba(std::move(first), width_, height_, source_bytes, format,
                                   DecodedAnimation{std::move(frames_)});
}

}  // namespace detail

// Passing nullopt as the animation marks the result as a still.
DecodedImage decoded_image_from_rgba(PixelBytes rgba, std::uint32_t width, std::uint32_t height,
                                     std::uint64_t source_bytes, RasterFormat format,
                                     std::optional<DecodedAnimation> animation) {
    DecodedImage image =
        decoded_custom_image_from_rgba(std::move(rgba), width, height, source_bytes, format_name(format),
                                       detail::format_mime_type(format), detail::format_extension(format));
    image.animation = std::move(animation);
    return image;
}

// For pixels at the file's own size: the same width and height are passed on as the source
// dimensions.
DecodedImage decoded_custom_image_from_rgba(PixelBytes rgba, std::uint32_t width, std::uint32_t height,
                                            std::uint64_t source_bytes, std::string_view label,
                                            std::string_view mime_type, std::string_view extension) {
    return decoded_custom_image_from_rgba_with_source_dimensions(std::move(rgba), width, height, width, height,
                                                                 source_bytes, label, mime_type, extension);
}

// The width and height describe the pixels in rgba, the source pair the picture in the file, so
// the two may differ. The animation is left unset for the caller to fill in.
DecodedImage decoded_custom_image_from_rgba_with_source_dimensions(
    PixelBytes rgba, std::uint32_t width, std::uint32_t height, std::uint32_t source_width, std::uint32_t source_height,
    std::uint64_t source_bytes, std::string_view label, std::string_view mime_type, std::string_view extension) {
    DecodedImage image;
    image.rgba = std::move(rgba);
    image.format_label = label;
    image.mime_type = mime_type;
    image.extension = extension;
    image.source_bytes = source_bytes;
    image.width = width;
    image.height = height;
    image.source_width = source_width;
    image.source_height = source_height;
    return image;
}

namespace {

// There is no default label, so a compiler can warn when a new RasterFormat has no case here.
detail::CodecResult run_codec(std::span<const std::uint8_t> bytes, RasterFormat format) {
    using namespace detail;
    switch (format) {
        case RasterFormat::Png: return decode_png_rgba(bytes);
        case RasterFormat::Jpeg: return decode_jpeg_libjpeg_rgba(bytes);
        case RasterFormat::WebP: return decode_webp_still_rgba(bytes);
        case RasterFormat::Pnm: return decode_pnm_rgba(bytes);
        case RasterFormat::Tiff: return decode_tiff_rgba(bytes);
        case RasterFormat::Tga: return decode_stb_rgba(bytes);
        case RasterFormat::Bmp: return decode_bmp_rgba(bytes);
        case RasterFormat::Dds: return decode_dds_rgba(bytes);
        case RasterFormat::Ico: return decode_ico_rgba(bytes);
        case RasterFormat::Hdr: return decode_hdr_rgba(bytes);
        case RasterFormat::Farbfeld: return decode_farbfeld_rgba(bytes);
        case RasterFormat::Qoi: return decode_qoi_rgba(bytes);
        // Reported as an ordinary codec failure, so the caller puts the same "failed to decode"
        // prefix before it.
        case RasterFormat::Avif: return util::fail(std::string("no AVIF decoder in this build"));
        case RasterFormat::Gif:
        case RasterFormat::OpenExr: break;  // decoded by their own readers below
    }
    // Reached by the two formats that break above, which decode_with_codec_library returns for
    // earlier, and by a value outside the enumeration.
    return util::fail(std::string("The image format could not be determined"));
}

}  // namespace

util::Result<DecodedImage> decode_with_codec_library(std::span<const std::uint8_t> bytes, std::uint64_t source_bytes,
                                                     RasterFormat format) {
    // GIF and OpenEXR have decoders with messages of their own; as a still of a known format, a GIF is its
    // first frame.
    if (format == RasterFormat::Gif) return detail::decode_gif(bytes, source_bytes, true);
    if (format == RasterFormat::OpenExr) return decode_exr(bytes, source_bytes);

    // The codec's own failures and a thrown one read alike: "failed to decode {}: {}".
    const std::string failure = util::format("failed to decode {}", format_name(format));
    return import::guard_decode(failure, [&]() -> util::Result<DecodedImage> {
        auto pixels = run_codec(bytes, format);
        if (!pixels) return util::fail(util::format("{}: {}", failure, pixels.error()));
        // Width and height come from the codec's result. source_bytes is passed through as given
        // and not taken from the span's size.
        return decoded_image_from_rgba(std::move(pixels->rgba), pixels->width, pixels->height, source_bytes, format,
                                       std::nullopt);
    });
}

}  // namespace jobs::image_formats
