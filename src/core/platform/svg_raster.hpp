// SVG drawings rasterised with librsvg onto a cairo image surface and handed out as straight RGBA8, the form
// every texture upload takes. Any thread; each call parses its bytes anew and shares nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <stop_token>

#include "util/byte_buffer.hpp"
#include "util/result.hpp"

namespace platform::svg_raster {

struct RgbaRaster {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    util::ByteBuffer rgba;  // width × height × 4, rows top to bottom, unpremultiplied
};

// The whole drawing stretched over width × height pixels (its own size, when it states one, mapped onto that
// box). "cannot rasterize SVG: {}" with librsvg's message when the bytes do not parse, or with a word on the
// size when a side is zero or the surface cannot be made.
util::Result<RgbaRaster> rasterize(std::span<const std::uint8_t> svg, std::uint32_t width, std::uint32_t height);

// The helper program that `rasterize_in_child` runs, found through the tool runner's folders (the program's own
// tool folder first). Its command line: the SVG file's path, width, height; it writes width × height × 4 bytes of
// `rasterize`'s pixels to standard output, or `rasterize`'s message to standard error with exit status 1.
inline constexpr const char* kRasterTool = "moodquilt-rasterize-svg";
// Processor time one raster may take in the child before it is given up.
inline constexpr std::chrono::seconds kRasterCpuTimeLimit{10};

// `rasterize` run by kRasterTool in a child process: librsvg cannot be interrupted, so a drawing that passes every
// bound and is still costly to draw (filters, huge paths) holds only a child, which the system ends after
// kRasterCpuTimeLimit of processor time ("cannot rasterize SVG: it took more than {} s of processor time"), and
// which is killed at once when `stop` is requested, so nobody waits for it ("cannot rasterize SVG: abandoned").
// Other failures: "cannot rasterize SVG: {}" with the child's message, or with what kept it from running.
util::Result<RgbaRaster> rasterize_in_child(std::span<const std::uint8_t> svg, std::uint32_t width,
                                            std::uint32_t height, std::stop_token stop = {});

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
// The most text its `style` elements may hold together.
inline constexpr std::uint64_t kSvgStylesheetBytesBound = 1u << 20;
// The most compound selectors in one selector, those inside :not() and its kin included.
inline constexpr std::uint64_t kSvgSelectorDepthBound = 32;
// The most selector steps that matching the stylesheets may take: each selector tried on each element (one step,
// and one more per 16 bytes of the class list or attribute values it reads), times the ancestors a descendant
// combinator may walk and times the siblings that a sibling combinator or a counting pseudo-class (:nth-child()
// and its kin) may walk. A few seconds of librsvg's time at most.
inline constexpr std::uint64_t kSvgSelectorStepBound = 50'000'000;

// Fails with "SVG is too complex: {what}" when the drawing passes one of the bounds above, naming it: "more than
// {} elements once its references are expanded", "more than {} bytes of stylesheets", "a selector deeper than {}
// compound selectors" or "more than {} selector steps to match its stylesheets". Both the import and every
// rasterisation check it first, so such a drawing is refused at once instead of holding a thread for minutes.
// Bytes that are not XML pass (librsvg reports them).
util::Status check_svg_complexity(std::span<const std::uint8_t> svg);

}  // namespace platform::svg_raster
