// Our own reader of TIFF samples, for what libtiff's RGBA interface refuses or misreads: float samples, RGB
// images whose extra samples are not declared alpha (the interface takes an unspecified one for associated alpha),
// and 16-bit CMYK (the interface reads only 8-bit ink).
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <optional>

#include "image_formats/image_formats_internal.hpp"

namespace jobs::image_formats::detail {

struct TiffSampleLayout {
    std::uint16_t samples_per_pixel = 1;
    std::uint16_t bits = 8;
    bool floating = false;
    bool separate_planes = false;
    std::uint16_t colour_samples = 3;           // 1 for grey, 3 for RGB, 4 for CMYK
    std::optional<std::uint16_t> alpha_sample;  // the first extra sample that ExtraSamples declares alpha
    bool associated_alpha = false;
};

// The layout when the image needs this reader; nothing when the RGBA interface reads it right (or refuses it with
// its own words).
std::optional<TiffSampleLayout> tiff_layout_for_sample_reader(TIFF* tiff);

// The first directory's pixels as straight RGBA8: float colour tone mapped as OpenEXR's is, CMYK ink turned into
// RGB as the RGBA interface turns 8-bit ink, associated alpha divided out (not from ink), unassociated alpha kept,
// other extra samples ignored.
CodecResult read_tiff_samples(TIFF* tiff, std::uint32_t width, std::uint32_t height, const TiffSampleLayout& layout);

}  // namespace jobs::image_formats::detail
