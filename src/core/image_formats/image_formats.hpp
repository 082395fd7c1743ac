// Image decoding for every raster route of the import jobs: format detection, the decoders, RGBA8 results, the
// header-only size read, and the shrinking of stills and animations for cache tiers and preview textures.
// Not for SVG (the import jobs keep its bytes) nor for encoding (storage::image_encode).
// Every function is pure and may run on any number of threads at once; each call owns its buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/byte_buffer.hpp"
#include "util/result.hpp"

namespace jobs::image_formats {

// RGBA8 pixels, rows top to bottom. Allocated without a zero-fill, since decoders write every byte.
using PixelBytes = util::ByteBuffer;

// One composed frame of an animation, as large as the whole image.
struct DecodedAnimationFrame {
    PixelBytes rgba;
    float delay_seconds = 0.0f;
};

// All frames of a GIF or animated WebP with two or more frames, in display order; the first is also `rgba`.
struct DecodedAnimation {
    std::vector<DecodedAnimationFrame> frames;
};

// A decoded image, owned by the caller and moved into the import job's result.
struct DecodedImage {
    PixelBytes rgba;  // width * height * 4 bytes, straight alpha
    std::string format_label;
    std::string mime_type;
    std::string extension;  // without the dot
    std::optional<DecodedAnimation> animation;
    std::uint64_t source_bytes = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t source_width = 0;  // differs from width on the operating-system routes and fitted decodes
    std::uint32_t source_height = 0;
};

// The formats that detection can yield. Values outside this list name "unknown image format".
enum class RasterFormat : std::uint8_t {
    Png,
    Jpeg,
    Gif,
    WebP,
    Pnm,
    Tiff,
    Tga,
    Dds,
    Bmp,
    Ico,
    Hdr,
    OpenExr,
    Farbfeld,
    Avif,
    Qoi,
};

// The decoded size of any buffer is held to this many bytes in the format's own sample layout, checked from the
// header before a pixel buffer exists.
inline constexpr std::uint64_t kDecodeMemoryLimit = 536'870'912;

std::string_view format_name(RasterFormat format);

// A file on disk: detection and in-process decoding, then the operating-system fallback.
util::Result<DecodedImage> decode_image_file(const std::filesystem::path& path);

// The same, for a caller that only needs the image fitted into `max_side` (a cache tier, a preview): a JPEG
// whose fitted size is at most half its own is decoded by TurboJPEG at the smallest scale still at least that
// size and resized with the triangle filter to exactly the fitted size of the original, so that its `width` and
// `height` are the fitted size while `source_width` and `source_height` stay the original's. Everything else
// decodes in full, as above, for the caller to fit.
util::Result<DecodedImage> decode_image_file_fitted(const std::filesystem::path& path, std::size_t max_side);

// Bytes with optional hints: `label` names the source in messages, `mime_hint` is a type from outside (a
// download's Content-Type), `path` is the file the bytes came from.
util::Result<DecodedImage> decode_image_bytes_with_path_hint(std::span<const std::uint8_t> bytes,
                                                             std::optional<std::string_view> label,
                                                             std::optional<std::string_view> mime_hint,
                                                             const std::optional<std::filesystem::path>& path);

// `decode_image_bytes_with_path_hint` for a caller that only needs the image fitted into `max_side`, with the
// same reduced-scale JPEG decoding as `decode_image_file_fitted`.
util::Result<DecodedImage> decode_image_bytes_fitted(std::span<const std::uint8_t> bytes,
                                                     std::optional<std::string_view> label,
                                                     std::optional<std::string_view> mime_hint,
                                                     const std::optional<std::filesystem::path>& path,
                                                     std::size_t max_side);

// Decodes bytes of an already known format, without detection. Failure: "failed to decode {format}: {cause}".
util::Result<DecodedImage> decode_with_codec_library(std::span<const std::uint8_t> bytes, std::uint64_t source_bytes,
                                                     RasterFormat format);

// OpenEXR with the tone map into the displayable range.
util::Result<DecodedImage> decode_exr(std::span<const std::uint8_t> bytes, std::uint64_t source_bytes);

// The XBM and XPM readers and the operating-system fallback (camera raw, HEIC, JPEG 2000, ...).
util::Result<DecodedImage> decode_xbm(std::span<const std::uint8_t> bytes, std::uint64_t source_bytes);
util::Result<DecodedImage> decode_xpm(std::span<const std::uint8_t> bytes, std::uint64_t source_bytes);
util::Result<DecodedImage> decode_image_file_with_native_fallback(const std::filesystem::path& path,
                                                                  std::uint64_t source_bytes);

DecodedImage decoded_image_from_rgba(PixelBytes rgba, std::uint32_t width, std::uint32_t height,
                                     std::uint64_t source_bytes, RasterFormat format,
                                     std::optional<DecodedAnimation> animation);
DecodedImage decoded_custom_image_from_rgba(PixelBytes rgba, std::uint32_t width, std::uint32_t height,
                                            std::uint64_t source_bytes, std::string_view label,
                                            std::string_view mime_type, std::string_view extension);
DecodedImage decoded_custom_image_from_rgba_with_source_dimensions(
    PixelBytes rgba, std::uint32_t width, std::uint32_t height, std::uint32_t source_width, std::uint32_t source_height,
    std::uint64_t source_bytes, std::string_view label, std::string_view mime_type, std::string_view extension);

// True when the path's extension is valid UTF-8, exactly three bytes and equal to `letters` ignoring ASCII case.
bool path_extension_is(const std::filesystem::path& path, std::string_view letters);

// True exactly when the MIME type, cut at its first ";" and trimmed of white space, is "image/svg+xml" in any
// ASCII case.
bool mime_type_is_svg(std::string_view mime_type);

struct ImageDimensions {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const ImageDimensions&, const ImageDimensions&) = default;
};

// Width and height read from the file's header only (never its pixels), with the reader chosen by the file's
// extension; nothing for unknown extensions, AVIF and unreadable files.
std::optional<ImageDimensions> image_dimensions(const std::filesystem::path& path);

// ---- Previews ----

struct FittedSize {
    std::size_t width = 0;
    std::size_t height = 0;
    friend bool operator==(const FittedSize&, const FittedSize&) = default;
};

// The largest size with the aspect ratio kept whose sides do not exceed `max_side`; never enlarges.
FittedSize fitted_texture_size(std::size_t width, std::size_t height, std::size_t max_side);

struct PreviewImage {
    PixelBytes rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// One frame of an animated preview; owned by the import job's result, then by the canvas (main thread).
struct AnimatedPreviewFrame {
    PixelBytes rgba;              // width * height * 4 bytes of the owning AnimatedPreview
    float delay_seconds = 0.01f;  // at least 0.01
};

// The frames of an animated image resized to the preview size.
struct AnimatedPreview {
    std::vector<AnimatedPreviewFrame> frames;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

util::Result<PreviewImage> preview_image_from_rgba(std::uint32_t width, std::uint32_t height,
                                                   std::span<const std::uint8_t> rgba, std::size_t max_side);

util::Result<AnimatedPreview> preview_animation_from_frames(std::uint32_t width, std::uint32_t height,
                                                            std::span<const DecodedAnimationFrame> frames,
                                                            std::size_t max_side);

// ---- Pixel conversion and resize ----

enum class SampleLayout : std::uint8_t { Grey, GreyAlpha, Rgb, Rgba };

std::size_t channel_count(SampleLayout layout);

// Interleaved samples of `pixel_count` pixels to straight RGBA8; a missing alpha becomes 255. The sample spans
// must hold pixel_count * channel_count(layout) values.
PixelBytes rgba8_from_u8(std::span<const std::uint8_t> samples, SampleLayout layout, std::size_t pixel_count);
PixelBytes rgba8_from_u16(std::span<const std::uint16_t> samples, SampleLayout layout, std::size_t pixel_count);
// Floats are clamped to 0..1 (NaN to 0), times 255, rounded to nearest.
PixelBytes rgba8_from_f32(std::span<const float> samples, SampleLayout layout, std::size_t pixel_count);

// Separable triangle-filter resize of RGBA8 pixels (support widened by the reduction factor, no alpha
// premultiplication). `rgba` must hold width * height * 4 bytes and the new sides must be non-zero; an empty
// source gives transparent pixels.
PixelBytes resize_rgba_triangle(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                std::uint32_t new_width, std::uint32_t new_height);

}  // namespace jobs::image_formats
