// Pieces shared by the decoder files of jobs::image_formats: the codec wrappers' common result, the memory limit
// check, the animation frame budget and bounds-checked byte readers. Not part of the module's interface.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image_formats/image_formats.hpp"
#include "util/result.hpp"

namespace jobs::image_formats::detail {

// What a codec wrapper gives: pixels, or the cause text that the route puts behind its own "failed to ...".
struct RgbaImage {
    PixelBytes rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
using CodecResult = util::Result<RgbaImage>;

std::string_view format_mime_type(RasterFormat format);
std::string_view format_extension(RasterFormat format);

// The cause text of a refused size: "image of {w}x{h} needs {n} bytes, more than the {limit} byte limit".
std::string limit_cause(std::uint64_t width, std::uint64_t height, std::uint64_t bytes, std::uint64_t limit);

// The cause text of an image with a side of 0, refused by every reader before any buffer exists.
inline constexpr std::string_view kZeroSideCause = "image has a zero width or height";
util::Status check_image_sides(std::uint64_t width, std::uint64_t height);

// Refuses a zero side, then checks width * height * max(bytes_per_pixel, 4) against `limit`: the larger of the
// decoder's own sample layout and the RGBA8 result (the product saturates instead of wrapping).
util::Status check_decode_limit(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel,
                                std::uint64_t limit = kDecodeMemoryLimit);

// Saturating width * height * factor.
std::uint64_t saturating_size(std::uint64_t width, std::uint64_t height, std::uint64_t factor);

// A pixel buffer of exactly width * height * 4 bytes, contents unspecified. Throws std::bad_alloc.
PixelBytes allocate_rgba(std::uint32_t width, std::uint32_t height);

// A float sample clamped to 0..1 (NaN to 0), times 255, rounded to nearest.
std::uint8_t unit_float_byte(float value);
// Scene-referred colour into the displayable range, for the float formats (OpenEXR, float TIFF): 0.5 + 0.5 *
// tanh(value - 0.5), so 0 gives 69 after unit_float_byte, 0.5 gives 128, 1 gives 186 and 2 gives 243.
float tone_map_scene_value(float scene);

// The display time of a GIF or WebP frame from its delay as numerator and denominator in milliseconds.
float frame_delay_seconds(float numerator_ms, float denominator_ms);

// Collects composed animation frames while holding their total size to the decode memory limit.
class FrameCollector {
public:
    // Each kept frame is charged at least this much: its allocation, its bookkeeping and the canvas's texture of
    // it cost more than a tiny frame's pixels, and giflib grows its own list of read frames one at a time
    // (quadratic in their count), so the limit must also bound the number of frames, here to about 8,000.
    static constexpr std::uint64_t kMinimumFrameCost = 65536;

    // `decoder_buffer_bytes`: what the decoder itself holds while composing (its canvases), charged once.
    FrameCollector(std::uint32_t width, std::uint32_t height, std::uint64_t decoder_buffer_bytes = 0)
        : width_(width), height_(height), decoder_buffer_bytes_(decoder_buffer_bytes) {}

    // Refuses (with the limit cause) when one more frame would pass the limit; else keeps a copy of `rgba`.
    util::Status add(std::span<const std::uint8_t> rgba, float delay_seconds);

    std::size_t size() const { return frames_.size(); }

    // One frame: the image without `animation`; two or more: every frame, the first copied into `rgba`.
    DecodedImage finish(std::uint64_t source_bytes, RasterFormat format) &&;

private:
    std::uint32_t width_;
    std::uint32_t height_;
    std::uint64_t decoder_buffer_bytes_;
    std::vector<DecodedAnimationFrame> frames_;
};

// Codec wrappers; each gives pixels or a bare cause text.
CodecResult decode_png_rgba(std::span<const std::uint8_t> bytes);
CodecResult decode_jpeg_libjpeg_rgba(std::span<const std::uint8_t> bytes);
CodecResult decode_webp_still_rgba(std::span<const std::uint8_t> bytes);
CodecResult decode_tiff_rgba(std::span<const std::uint8_t> bytes);
CodecResult decode_stb_rgba(std::span<const std::uint8_t> bytes);  // TGA
CodecResult decode_bmp_rgba(std::span<const std::uint8_t> bytes);
CodecResult decode_hdr_rgba(std::span<const std::uint8_t> bytes);
CodecResult decode_ico_rgba(std::span<const std::uint8_t> bytes);
CodecResult decode_pnm_rgba(std::span<const std::uint8_t> bytes);
CodecResult decode_dds_rgba(std::span<const std::uint8_t> bytes);
CodecResult decode_farbfeld_rgba(std::span<const std::uint8_t> bytes);
CodecResult decode_qoi_rgba(std::span<const std::uint8_t> bytes);

// Where the entry that an ICO decode reads lies: the largest, then the one with the most bits a pixel.
// `head` needs the 6-byte header and the directory only.
struct IcoEntryPlace {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};
util::Result<IcoEntryPlace> largest_ico_entry(std::span<const std::uint8_t> head);

// The size in a PNM header; `head` may end anywhere after the header.
util::Result<ImageDimensions> pnm_header_dimensions(std::span<const std::uint8_t> head);

// The fields of a bitmap header that our readers use: the Windows info header in each of its versions (40, 52, 56,
// 108 and 124 bytes) and the OS/2 headers (the 12-byte core header and the 16- to 64-byte 2.x header).
struct BitmapInfoHeader {
    std::uint32_t header_size = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;  // negative for top-down rows; an ICO entry's covers the colour bitmap and the mask
    std::uint16_t bit_count = 0;
    std::uint32_t compression = 0;  // OS/2 headers give 3 and 4 other meanings than Windows ones
    std::uint32_t colors_used = 0;
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha as the header holds them (52 bytes and more)
    bool os2 = false;
};
// `dib` starts at the header (offset 14 of a BMP file, the start of an ICO bitmap entry). Fails with "bitmap
// header is truncated" when the bytes are shorter than the fields read, and names a header size of no known version.
util::Result<BitmapInfoHeader> read_bitmap_info_header(std::span<const std::uint8_t> dib);

// A BMP file's headers as the decoders and the size probe read them.
struct BmpHeaders {
    BitmapInfoHeader info;  // with the bit-field masks that follow a 40-byte header merged into `masks`
    std::uint32_t palette_at = 0;    // the first byte after the headers and masks
    std::uint32_t pixel_offset = 0;  // where the pixel data starts, from the file header
    std::uint32_t width = 0;
    std::uint32_t height = 0;  // the stored height's magnitude
    bool top_down = false;
};
// `head` may end anywhere after the headers. Refuses a negative width and the one height without a magnitude.
util::Result<BmpHeaders> read_bmp_headers(std::span<const std::uint8_t> head);

// The colours of a BMP's palette, opaque, in index order: as many entries as the header says (all for the bit
// count when it says 0), cut to those that fit between the headers and the pixel data.
std::vector<std::array<std::uint8_t, 4>> read_bmp_palette(std::span<const std::uint8_t> bytes,
                                                          const BmpHeaders& headers);

// The run-length forms (RLE8 and RLE4) of a BMP whose headers have been read.
CodecResult decode_bmp_rle_rgba(std::span<const std::uint8_t> bytes, const BmpHeaders& headers);

// The decoders with messages of their own.
util::Result<DecodedImage> decode_jpeg(std::span<const std::uint8_t> bytes, std::uint64_t source_bytes);
// A JPEG fitted into `max_side` through TurboJPEG's scaled decoding and a triangle resize to the exact fitted
// size; nothing when the fitted size is more than half the source's, for CMYK, or when TurboJPEG refuses.
std::optional<DecodedImage> decode_jpeg_fitted(std::span<const std::uint8_t> bytes, std::uint64_t source_bytes,
                                               std::size_t max_side);
// A JPEG decoded through TurboJPEG's scaled decoding at the smallest size that still covers `box` on both axes
// (the full size when only it does), aspect ratio kept; nothing for CMYK or when TurboJPEG refuses or warns.
std::optional<RgbaImage> decode_jpeg_covering(std::span<const std::uint8_t> bytes, FittedSize box);
util::Result<DecodedImage> decode_gif(std::span<const std::uint8_t> bytes, std::uint64_t source_bytes,
                                      bool first_frame_only);
util::Result<DecodedImage> decode_webp(std::span<const std::uint8_t> bytes, std::uint64_t source_bytes);
util::Result<DecodedImage> decode_jxl(std::span<const std::uint8_t> bytes, std::uint64_t source_bytes);

// The dispatch on a detected format; `label` names the source in the "not supported" message.
util::Result<DecodedImage> decode_detected(std::span<const std::uint8_t> bytes, RasterFormat format,
                                           std::string_view label);

std::optional<RasterFormat> format_from_signature(std::span<const std::uint8_t> bytes);
std::optional<RasterFormat> format_from_mime_essence(std::string_view essence);
std::optional<RasterFormat> format_from_extension(std::string_view extension);

// The size that `decode_exr` gives an OpenEXR file (the data window of the layer it would read), read by the same
// reader from the headers and chunk tables only; nothing when that reader refuses the file.
std::optional<ImageDimensions> exr_dimensions(std::FILE* file);

// The whole file, read with retries on EINTR; the error is the system's text.
util::Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path);

// The extension of a path without its dot, lower-cased (ASCII) when it is valid UTF-8; nothing without one.
std::optional<std::string> lower_extension(const std::filesystem::path& path);

// Bounds-checked integer reads; nothing when the bytes run out.
inline std::optional<std::uint16_t> read_le16(std::span<const std::uint8_t> bytes, std::size_t at) {
    if (at > bytes.size() || bytes.size() - at < 2) return std::nullopt;
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}
inline std::optional<std::uint32_t> read_le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    if (at > bytes.size() || bytes.size() - at < 4) return std::nullopt;
    return std::uint32_t{bytes[at]} | (std::uint32_t{bytes[at + 1]} << 8) | (std::uint32_t{bytes[at + 2]} << 16) |
           (std::uint32_t{bytes[at + 3]} << 24);
}
inline std::optional<std::uint32_t> read_be32(std::span<const std::uint8_t> bytes, std::size_t at) {
    if (at > bytes.size() || bytes.size() - at < 4) return std::nullopt;
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

inline bool starts_with_bytes(std::span<const std::uint8_t> bytes, std::string_view prefix) {
    if (bytes.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (bytes[i] != static_cast<std::uint8_t>(prefix[i])) return false;
    }
    return true;
}

}  // namespace jobs::image_formats::detail
