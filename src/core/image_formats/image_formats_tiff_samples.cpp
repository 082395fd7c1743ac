// Our reader of TIFF samples: strips or tiles, interleaved or one plane a sample, read block by block through
// libtiff's decoders (which also undo compression, predictors and byte order) and converted pixel by pixel.
#include "image_formats/image_formats_tiff_samples.hpp"

#include <Imath/half.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace jobs::image_formats::detail {

namespace {

// Decides which TIFF images are decoded here rather than by libtiff's RGBA interface, and decodes
// those to 8-bit RGBA. tiff_layout_for_sample_reader comes first: it describes the samples, or
// returns nothing to leave the image to libtiff. read_tiff_samples then relies on that layout for
// its bit depths and sample positions. It cuts the image with block_grid, loads the blocks, turns
// samples into floats with sample_value and lets write_pixel make the colour, placing pixels by
// the file's orientation.
bool is_declared_alpha(std::uint16_t extra_sample) {
    return extra_sample == EXTRASAMPLE_ASSOCALPHA || extra_sample == EXTRASAMPLE_UNASSALPHA;
}

// How the image's pixels are cut into blocks: strips are blocks as wide as the image.
struct BlockGrid {
    bool tiled = false;
    std::uint32_t block_width = 0;
    std::uint32_t block_height = 0;
    // Strips keep this at 1, since they span the full width.
    std::uint32_t across = 1;
    std::uint32_t down = 1;

    // With separate planes the file holds this many blocks for each sample, one plane after the
    // other.
    std::uint32_t per_plane() const { return across * down; }
};

util::Result<BlockGrid> block_grid(TIFF* tiff, std::uint32_t width, std::uint32_t height) {
    BlockGrid grid;
    grid.tiled = TIFFIsTiled(tiff) != 0;
    if (grid.tiled) {
        // A zero tile side is refused because both sides are divisors below.
        if (!TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &grid.block_width) ||
            !TIFFGetField(tiff, TIFFTAG_TILELENGTH, &grid.block_height) || grid.block_width == 0 ||
            grid.block_height == 0) {
            return util::fail(std::string("TIFF has no valid tile size"));
        }
        // Rounds up without adding to width first, which could wrap: 1000 pixels in tiles of 256
        // give 3 + 1 = 4.
        grid.across = width / grid.block_width + (width % grid.block_width != 0);
    } else {
        std::uint32_t rows_per_strip = 0;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
        grid.block_width = width;
        // A missing tag defaults to a huge row count, meaning one strip for the whole image, so it
        // is cut to the height; zero is read the same way. The height must not be zero, which
        // decode_tiff_rgba has already checked.
        grid.block_height = rows_per_strip == 0 ? height : std::min(rows_per_strip, height);
    }
    grid.down = height / grid.block_height + (height % grid.block_height != 0);
    return grid;
}

// Integer samples are scaled to 0..1, so 255 and 65535 both become 1. Float samples keep their
// stored value and may lie above 1.
float sample_value(const std::uint8_t* at, const TiffSampleLayout& layout) {
    if (layout.bits == 8) return static_cast<float>(*at) / 255.0f;
    if (layout.bits == 16) {
        std::uint16_t bits = 0;
        // Copied with memcpy because the byte buffer is not an array of this type. libtiff has
        // already put the bytes in native order.
        std::memcpy(&bits, at, sizeof bits);
        return layout.floating ? imath_half_to_float(bits) : static_cast<float>(bits) / 65535.0f;
    }
    // What remains is 32-bit float: the layout function lets integer samples through with 8 or 16
    // bits only.
    float value = 0.0f;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Ink to RGB as libtiff's RGBA interface does it for 8-bit CMYK, in whole numbers, so that 16-bit ink v · 257
// gives exactly what 8-bit ink v gives: (255 − K) · (255 − ink) / 255, rounded down.
void write_ink(const float* ink, std::uint8_t* out) {
    // With K = 55 and ink = 100, white is 200 and the result is 200 * 155 / 255 = 121. Multiplying
    // before dividing keeps the precision.
    const unsigned white = 255u - unit_float_byte(ink[3]);
    for (int i = 0; i < 3; ++i) out[i] = static_cast<std::uint8_t>(white * (255u - unit_float_byte(ink[i])) / 255u);
}

// `samples`: the colour samples (one, three or four), then alpha when the layout has it.
void write_pixel(const float* samples, const TiffSampleLayout& layout, std::uint8_t* out) {
    // Alpha sits right after the colours in this array, wherever it is in the file, because
    // read_tiff_samples gathers it last.
    const float alpha = layout.alpha_sample ? samples[layout.colour_samples] : 1.0f;
    out[3] = unit_float_byte(alpha);
    // Alpha is written before this return, so ink images keep theirs.
    if (layout.colour_samples == 4) {
        write_ink(samples, out);
        return;
    }
    // Grey fills all three channels; RGB then overwrites them.
    float colour[3] = {samples[0], samples[0], samples[0]};
    if (layout.colour_samples == 3) std::copy_n(samples, 3, colour);
    // Restores straight colour: 0.25 stored at alpha 0.5 becomes 0.5. Alpha 0 has nothing to
    // divide by and is skipped. This comes before tone mapping, which should see the colour itself
    // and not colour times alpha.
    if (layout.associated_alpha && alpha > 0.0f) {
        for (float& c : colour) c /= alpha;
    }
    for (int i = 0; i < 3; ++i) {
        out[i] = unit_float_byte(layout.floating ? tone_map_scene_value(colour[i]) : colour[i]);
    }
}

}  // namespace

// An empty result is not an error: decode_tiff_rgba then goes on to the RGBA interface.
std::optional<TiffSampleLayout> tiff_layout_for_sample_reader(TIFF* tiff) {
    std::uint16_t photometric = 0;
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) return std::nullopt;
    TiffSampleLayout layout;
    if (photometric == PHOTOMETRIC_RGB) {
        layout.colour_samples = 3;
    } else if (photometric == PHOTOMETRIC_MINISBLACK) {
        layout.colour_samples = 1;
    } else if (photometric == PHOTOMETRIC_SEPARATED) {
        std::uint16_t inks = INKSET_CMYK;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inks);
        // Other ink sets have no fixed meaning for their inks, so the CMYK formula would not
        // apply.
        if (inks != INKSET_CMYK) return std::nullopt;
        layout.colour_samples = 4;
    } else {
        return std::nullopt;
    }
    std::uint16_t format = SAMPLEFORMAT_UINT;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samples_per_pixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bits);
    // With fewer samples than colours, the reader would index past the end of a pixel.
    if (layout.samples_per_pixel < layout.colour_samples) return std::nullopt;
    layout.floating = format == SAMPLEFORMAT_IEEEFP;
    layout.separate_planes = planar == PLANARCONFIG_SEPARATE;

    std::uint16_t extra_count = 0;
    std::uint16_t* extra_types = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra_types);
    // Entry i of the list describes sample colour_samples + i, and the first declared alpha wins.
    // RGB with the extras unspecified, unassociated alpha takes sample 4. The list belongs to
    // libtiff and is not freed here.
    for (std::uint16_t i = 0; extra_types && i < extra_count; ++i) {
        const auto sample = static_cast<std::uint16_t>(layout.colour_samples + i);
        // The list may name more samples than a pixel has; stopping here keeps alpha_sample inside
        // the pixel.
        if (sample >= layout.samples_per_pixel) break;
        if (is_declared_alpha(extra_types[i])) {
            layout.alpha_sample = sample;
            layout.associated_alpha = extra_types[i] == EXTRASAMPLE_ASSOCALPHA;
            break;
        }
    }

    if (layout.floating) {
        if (layout.bits != 16 && layout.bits != 32) return std::nullopt;
        return layout;
    }
    // Integer ink: the RGBA interface reads 8 bits (and refuses the rest with its own words).
    if (layout.colour_samples == 4) {
        if (format != SAMPLEFORMAT_UINT || layout.bits != 16) return std::nullopt;
        return layout;
    }
    // Integer samples: the RGBA interface reads all but an RGB image whose fourth sample is not declared alpha.
    const bool fourth_is_alpha = extra_types && extra_count > 0 && is_declared_alpha(extra_types[0]);
    // Plain RGB with an unspecified fourth sample is read here as opaque; with a fourth sample
    // declared alpha it goes to libtiff. Integer grey also leaves here.
    if (format != SAMPLEFORMAT_UINT || layout.colour_samples != 3 || layout.samples_per_pixel < 4 ||
        fourth_is_alpha || (layout.bits != 8 && layout.bits != 16)) {
        return std::nullopt;
    }
    return layout;
}

CodecResult read_tiff_samples(TIFF* tiff, std::uint32_t width, std::uint32_t height, const TiffSampleLayout& layout) {
    auto grid = block_grid(tiff, width, height);
    if (!grid) return util::fail(grid.error());
    // Exact, since the layout function admits 8, 16 and 32 bits.
    const std::size_t sample_bytes = layout.bits / 8;
    const std::size_t block_samples = layout.separate_planes ? 1 : layout.samples_per_pixel;
    const std::uint32_t planes = layout.separate_planes ? layout.samples_per_pixel : 1;
    const std::uint64_t blocks = grid->tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    // Counts the planes of unused samples too: four samples in separate planes of 4 blocks need
    // 16. The product is formed in 64 bits.
    if (blocks < std::uint64_t{grid->per_plane()} * planes) {
        return util::fail(std::string("TIFF has fewer blocks than its size needs"));
    }

    std::vector<std::uint16_t> wanted;  // the samples used, in the order write_pixel takes them
    for (std::uint16_t i = 0; i < layout.colour_samples; ++i) wanted.push_back(i);
    if (layout.alpha_sample) wanted.push_back(*layout.alpha_sample);
    // One block for interleaved samples; one a wanted sample for separate planes.
    const std::size_t buffer_count = layout.separate_planes ? wanted.size() : 1;
    const std::uint64_t block_bytes =
        saturating_size(grid->block_width, grid->block_height, block_samples * sample_bytes);
    // The earlier limit check covered the image's pixels, but a tile can be far larger than the
    // image, so the buffers are checked before they are allocated.
    if (saturating_size(block_bytes, buffer_count, 1) > kDecodeMemoryLimit) {
        return util::fail(std::string("TIFF blocks are too large"));
    }
    std::vector<std::vector<std::uint8_t>> buffers(buffer_count);
    const auto read_block = [&](std::uint32_t index, std::vector<std::uint8_t>& buffer) {
        buffer.assign(static_cast<std::size_t>(block_bytes), 0);  // a short last strip leaves no old bytes
        const auto size = static_cast<tmsize_t>(block_bytes);
        // A negative count is libtiff's error. A short read is accepted, and the rest of the block
        // stays zero.
        return (grid->tiled ? TIFFReadEncodedTile(tiff, index, buffer.data(), size)
                            : TIFFReadEncodedStrip(tiff, index, buffer.data(), size)) >= 0;
    };

    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    // Bottom-right sets both flags, which together make a half turn.
    const bool mirrored = orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT;
    const bool upside_down = orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_BOTLEFT;

    RgbaImage image{PixelBytes(std::size_t{width} * height * 4, 0), width, height};
    float samples[5] = {};  // up to four colour samples and alpha
    for (std::uint32_t block = 0; block < grid->per_plane(); ++block) {
        for (std::size_t j = 0; j < buffers.size(); ++j) {
            // Planes follow one another: with 6 blocks a plane, block 1 of sample 2 is index 1 + 2
            // * 6 = 13. Planes of unwanted samples are not read.
            const std::uint32_t index = layout.separate_planes ? block + wanted[j] * grid->per_plane() : block;
            if (!read_block(index, buffers[j])) return util::fail(std::string("cannot read TIFF pixels"));
        }
        // Blocks run left to right, then down: with 4 across and tiles of 256, block 5 starts at
        // left 256, top 256.
        const std::uint32_t left = block % grid->across * grid->block_width;
        const std::uint32_t top = block / grid->across * grid->block_height;
        // Edge tiles are padded to full size. At width 1000 the tile starting at 768 would reach
        // 1024, so copying stops at 1000.
        const std::uint32_t right = std::min(width, left + grid->block_width);
        const std::uint32_t bottom = std::min(height, top + grid->block_height);
        for (std::uint32_t y = top; y < bottom; ++y) {
            for (std::uint32_t x = left; x < right; ++x) {
                // The row step is the full block width even in a cut-off edge tile, because the
                // padding is in the buffer.
                const std::size_t in_block = std::size_t{y - top} * grid->block_width + (x - left);
                for (std::size_t j = 0; j < wanted.size(); ++j) {
                    // In a separate plane, samples lie side by side. Interleaved, pixel 10 of four
                    // 16-bit samples has sample 2 at byte (40 + 2) * 2 = 84.
                    const std::uint8_t* at =
                        layout.separate_planes
                            ? buffers[j].data() + in_block * sample_bytes
                            : buffers[0].data() + (in_block * layout.samples_per_pixel + wanted[j]) * sample_bytes;
                    samples[j] = sample_value(at, layout);
                }
                // Flips affect only where a pixel is written: at width 1000, a mirrored x of 0
                // lands at 999.
                const std::uint32_t out_x = mirrored ? width - 1 - x : x;
                const std::uint32_t out_y = upside_down ? height - 1 - y : y;
                write_pixel(samples, layout, image.rgba.data() + (std::size_t{out_y} * width + out_x) * 4);
            }
        }
    }
    return image;
}

}  // namespace jobs::image_formats::detail
