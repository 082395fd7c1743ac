// Inputs that cost far more than their pixels unless the decoder takes care: an 8 × 8 PNG behind twenty compressed
// iTXt chunks of 100 MB each (about 2 MB of file), whose text must be skipped unread (aim: under 50 ms of processor
// time), beside the same image without them; and the refusal of an SVG whose stylesheet librsvg would match for
// minutes (905 KB). The CPU column is the processor time of one decode or check.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "image_formats/image_formats.hpp"
#include "platform/svg_raster.hpp"
#include "support/image_fixtures.hpp"

namespace {

namespace fmt = jobs::image_formats;

fixtures::PngLayout small_image() {
    const fixtures::Bytes rgba = fixtures::pattern_rgba(8, 8);
    fixtures::PngLayout layout{8, 8, 8, 6};
    for (std::uint32_t y = 0; y < 8; ++y) layout.rows.emplace_back(rgba.begin() + y * 32, rgba.begin() + (y + 1) * 32);
    return layout;
}

void decode_png(benchmark::State& state, const fixtures::Bytes& file) {
    for (auto _ : state) {
        auto image = fmt::decode_with_codec_library(file, file.size(), fmt::RasterFormat::Png);
        if (!image || image->width != 8) {
            std::fprintf(stderr, "bench_costly_inputs: %s\n", image ? "wrong size" : image.error().c_str());
            std::exit(1);
        }
        benchmark::DoNotOptimize(image->rgba.data());
    }
}

void BM_PngBehindInflatingText(benchmark::State& state) {
    static const fixtures::Bytes file = fixtures::png_with_inflating_text(small_image(), 20, 100u << 20);
    state.counters["file_mb"] = static_cast<double>(file.size()) / 1024 / 1024;
    decode_png(state, file);
}

void BM_PngWithoutText(benchmark::State& state) {
    static const fixtures::Bytes file = fixtures::png_file(small_image());
    decode_png(state, file);
}

void BM_SvgCostlyStylesheetRefused(benchmark::State& state) {
    static const std::string svg = fixtures::svg_with_costly_stylesheet(20000, 2000);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size());
    for (auto _ : state) {
        if (platform::svg_raster::check_svg_complexity(bytes)) {
            std::fputs("bench_costly_inputs: the costly stylesheet passed\n", stderr);
            std::exit(1);
        }
    }
}

}  // namespace

BENCHMARK(BM_PngBehindInflatingText)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_PngWithoutText)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_SvgCostlyStylesheetRefused)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
