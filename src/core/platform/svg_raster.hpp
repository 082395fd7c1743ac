// SVG drawings rasterised with librsvg onto a cairo image surface and handed out as straight RGBA8, the form
// every texture upload takes. Any thread; each call parses its bytes anew and shares nothing.
#pragma once

#include <cstdint>
#include <span>

#include "jobs/image_formats.hpp"
#include "util/result.hpp"

namespace platform::svg_raster {

struct RgbaRaster {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    jobs::image_formats::PixelBytes rgba;  // width × height × 4, rows top to bottom, unpremultiplied
};

// The whole drawing stretched over width × height pixels (its own size, when it states one, mapped onto that
// box). "cannot rasterize SVG: {}" with librsvg's message when the bytes do not parse, or with a word on the
// size when a side is zero or the surface cannot be made.
util::Result<RgbaRaster> rasterize(std::span<const std::uint8_t> svg, std::uint32_t width, std::uint32_t height);

struct SvgSize {
    double width = 0.0;
    double height = 0.0;
};

// The drawing's size in pixels at 96 DPI: its width and height when both convert to pixels, else its viewBox's,
// else 100 × 100. The error is librsvg's own message when the bytes do not parse. Parsed from memory with no base
// file, so relative references resolve to nothing and no other file is ever read.
util::Result<SvgSize> intrinsic_size(std::span<const std::uint8_t> svg);

// The most elements one drawing may stand for once its `use` references are expanded.
inline constexpr std::uint64_t kSvgElementBound = 100'000;

// Fails with "SVG is too complex: more than {bound} elements once its references are expanded" when the drawing
// passes kSvgElementBound. Both the import and every rasterisation check it first, so such a drawing is refused
// at once instead of holding a thread for seconds. Bytes that are not XML pass (librsvg reports them).
util::Status check_svg_complexity(std::span<const std::uint8_t> svg);

}  // namespace platform::svg_raster
