// Image files made by the tests: byte builders for the formats whose variants matter (PNG chunks, ICO, PNM, DDS,
// farbfeld, BMP run-length data, minimal TIFF) and wrappers over the libraries' own encoders for the rest.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image_formats/image_formats.hpp"

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

// A temporary folder removed with its contents when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path write(const std::string& name, std::span<const std::uint8_t> bytes) const;

private:
    std::filesystem::path path_;
};

Bytes read_file(const std::filesystem::path& path);
Bytes to_bytes(std::string_view text);
Bytes to_bytes(const jobs::image_formats::PixelBytes& pixels);

// A deterministic RGBA test pattern with varied colours and alpha.
Bytes pattern_rgba(std::uint32_t width, std::uint32_t height, bool opaque = false);
// The same pattern without alpha (3 bytes a pixel).
Bytes rgb_from_rgba(std::span<const std::uint8_t> rgba);
// A smooth image (slow gradients) for lossy codecs.
Bytes smooth_rgb(std::uint32_t width, std::uint32_t height);
Bytes rgba_from_rgb(std::span<const std::uint8_t> rgb);

// Largest absolute difference of corresponding bytes; SIZE_MAX when the sizes differ.
std::size_t max_difference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// ---- PNG from chunks ----
void append_be32(Bytes& out, std::uint32_t value);
void append_le16(Bytes& out, std::uint16_t value);
void append_le32(Bytes& out, std::uint32_t value);
Bytes png_chunk(std::string_view type, std::span<const std::uint8_t> data);
struct PngLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bit_depth = 8;
    std::uint8_t color_type = 6;
    bool interlaced = false;
    Bytes palette{};                    // PLTE contents
    Bytes transparency{};               // tRNS contents
    Bytes extra_chunk_type_and_data{};  // optional: 4-byte type then data, placed before IDAT
    // Unfiltered rows of packed samples (each row ceil(width * bits per pixel / 8) bytes, top to bottom).
    std::vector<Bytes> rows{};
};
Bytes png_file(const PngLayout& layout);
// An SVG whose stylesheet librsvg matches for minutes: `rules` rules `g>g>g>g>g>g>rect:nth-child(i){fill:red}`
// (i from 1) over `rects` sibling `rect` elements under six nested `g`. 20,000 and 2,000 make 905 KB.
std::string svg_with_costly_stylesheet(int rules, int rects);

// A PNG whose IHDR declares the given size, with one tiny IDAT: for limit tests.
Bytes png_with_declared_size(std::uint32_t width, std::uint32_t height);
// `layout`'s PNG with `chunks` compressed iTXt chunks before IDAT, each inflating to `inflated_bytes` zero bytes
// (about a thousandth of that in the file): text that costs far more to read than the pixels.
Bytes png_with_inflating_text(const PngLayout& layout, int chunks, std::size_t inflated_bytes);

// ---- GIF through giflib's encoder ----
struct GifFrame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices;        // width * height, row-major in display order
    std::vector<std::uint8_t> local_palette;  // RGB triples; empty for none
    int transparent = -1;
    int disposal = 0;  // 0 unspecified, 1 keep, 2 background, 3 previous
    int delay_hundredths = 0;
    bool interlaced = false;
    bool control_block = true;
};
Bytes gif_file(int screen_width, int screen_height, const std::vector<std::uint8_t>& global_palette,
               const std::vector<GifFrame>& frames);

// ---- WebP animations through libwebpmux ----
struct WebPFrame {
    Bytes rgba;  // whole canvas
    int duration_ms = 0;
};
Bytes webp_animation(int width, int height, const std::vector<WebPFrame>& frames);
// An animation on a large canvas whose frames are single pixels: for the frame budget.
Bytes webp_sparse_animation(int canvas_width, int canvas_height, int frame_count);

// ---- JPEG variants ----
Bytes jpeg_turbo(std::span<const std::uint8_t> pixels, int width, int height, int pixel_format, int subsampling,
                 int quality, int flags);
// A CMYK JPEG written by libjpeg (with its Adobe marker), from 4 bytes a pixel as stored.
Bytes jpeg_cmyk(std::span<const std::uint8_t> cmyk, int width, int height);
// The bytes with an APP1 Exif segment asking for the given orientation inserted after SOI.
Bytes jpeg_with_exif_orientation(std::span<const std::uint8_t> jpeg, std::uint16_t orientation);
// The bytes with the frame header's width and height replaced.
Bytes jpeg_with_declared_size(std::span<const std::uint8_t> jpeg, std::uint16_t width, std::uint16_t height);

// ---- TIFF ----
// An 8-bit RGBA TIFF with unassociated alpha, written by libtiff.
Bytes tiff_rgba_unassociated(const TempFolder& folder, std::span<const std::uint8_t> rgba, std::uint32_t width,
                             std::uint32_t height);
// A TIFF written by libtiff with the given sample layout, for float and extra-sample forms.
struct TiffLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t photometric = 2;  // RGB; 1 for grey
    std::uint16_t samples_per_pixel = 3;
    std::uint16_t bits = 8;
    std::uint16_t sample_format = 1;              // 1 unsigned integer, 3 IEEE float
    std::vector<std::uint16_t> extra_samples{};  // the ExtraSamples tag; left out when empty
    bool separate_planes = false;
    bool tiled = false;             // 16x16 tiles; else strips of one row
    bool compressed = false;        // LZW with the predictor for the sample format
    std::uint16_t orientation = 1;  // where the first stored row and column are shown; 1 is top left
    bool big_endian = false;        // the file's byte order; `samples` stay in the machine's
    Bytes samples{};                // interleaved in the machine's byte order, rows top to bottom
};
Bytes tiff_file(const TempFolder& folder, const TiffLayout& layout);
// A minimal uncompressed RGB TIFF built byte by byte, its directory before the pixels.
Bytes tiff_minimal_rgb(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb);

// ---- stb writers ----
Bytes bmp_file(std::span<const std::uint8_t> pixels, int width, int height, int channels);
Bytes tga_file(std::span<const std::uint8_t> pixels, int width, int height, int channels);
Bytes hdr_file(std::span<const float> rgb, int width, int height);
// A run-length BMP: 8 or 4 bits, the palette as RGB triples, the compressed stream as given.
Bytes bmp_rle(int bits, std::int32_t width, std::int32_t height, const std::vector<std::uint8_t>& palette_rgb,
              std::span<const std::uint8_t> stream);

// An uncompressed or bit-field BMP built field by field, for the header versions and layouts other writers use.
struct BmpLayout {
    std::uint32_t header_size = 40;  // 12: OS/2 core header (16-bit sides, palette of RGB triples)
    std::int32_t width = 0;
    std::int32_t height = 0;  // negative: rows stored top-down
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t colors_used = 0;
    std::vector<std::uint8_t> palette_rgb{};  // RGB triples, written in the header version's entry size
    // Inside a header of 52 bytes or more (red, green, blue, alpha), else written after the header.
    std::vector<std::uint32_t> masks{};
    std::uint32_t gap = 0;     // bytes between the palette and the pixels, which the pixel offset skips
    std::vector<Bytes> rows{};  // packed rows in stored order, each padded here to a multiple of 4 bytes
};
Bytes bmp_file(const BmpLayout& layout);

// ---- Own formats ----
struct IcoEntry {
    std::uint8_t directory_width = 0;
    std::uint8_t directory_height = 0;
    std::uint16_t bit_count = 32;
    Bytes data;
};
Bytes ico_file(const std::vector<IcoEntry>& entries);
// A DIB entry body: header, palette (RGB triples, for <= 8 bits), pixel rows top-down as packed values, and an
// AND mask given top-down as one flag per pixel.
Bytes ico_dib(int width, int height, int bits, const std::vector<std::uint8_t>& palette_rgb,
              const std::vector<Bytes>& packed_rows_top_down, const std::vector<std::vector<bool>>& mask_top_down);
Bytes dds_file(std::uint32_t width, std::uint32_t height, std::string_view four_cc,
               std::span<const std::uint8_t> blocks);
Bytes farbfeld_file(std::uint32_t width, std::uint32_t height, std::span<const std::uint16_t> samples);
Bytes qoi_file(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, int channels);

// ---- OpenEXR and JPEG XL ----
struct ExrChannel {
    std::string name;
    std::vector<float> values;  // width * height
    bool half = false;
};
Bytes exr_file(const TempFolder& folder, int width, int height, const std::vector<ExrChannel>& channels,
               int origin_x = 0, int origin_y = 0, bool tiled = false);
// The bytes with the dataWindow attribute's box replaced.
Bytes exr_with_data_window(std::span<const std::uint8_t> exr, int min_x, int min_y, int max_x, int max_y);
Bytes jxl_lossless(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);
// A bare JPEG XL codestream header declaring a square image of the given side.
Bytes jxl_declared_size(std::uint32_t side);

}  // namespace fixtures
