// Decode and resize benchmark: a photo-like 4000 x 3000 JPEG decoded by plain TurboJPEG and by our decoder, and
// our decode resized to fit 2000 and 256 pixels. Prints the medians and two verdicts: our decode against plain
// TurboJPEG (target at most 1.10) and each resize against our decode (target below 1.0).
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "jobs/image_formats.hpp"
#include "photo_fixture.hpp"

namespace {

namespace fmt = jobs::image_formats;

constexpr std::uint32_t kWidth = 4000;
constexpr std::uint32_t kHeight = 3000;

const std::vector<std::uint8_t>& photo() {
    static const std::vector<std::uint8_t> bytes = tools::photo_fixture::photo_jpeg(kWidth, kHeight, 7, 90);
    return bytes;
}

const fmt::DecodedImage& decoded_photo() {
    static const fmt::DecodedImage image = [] {
        auto decoded = fmt::decode_image_bytes_with_path_hint(photo(), "photo.jpg", std::nullopt, std::nullopt);
        if (!decoded) {
            std::fprintf(stderr, "decode failed: %s\n", decoded.error().c_str());
            std::exit(1);
        }
        return std::move(*decoded);
    }();
    return image;
}

void plain_turbojpeg(benchmark::State& state) {
    const auto& bytes = photo();
    for (auto _ : state) {
        tjhandle handle = tjInitDecompress();
        int width = 0, height = 0, subsampling = 0, colorspace = 0;
        tjDecompressHeader3(handle, bytes.data(), bytes.size(), &width, &height, &subsampling, &colorspace);
        auto* pixels = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(width) * height * 4));
        if (tjDecompress2(handle, bytes.data(), bytes.size(), pixels, width, width * 4, height, TJPF_RGBA, 0) != 0) {
            state.SkipWithError("tjDecompress2 failed");
        }
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
        tjDestroy(handle);
    }
}

void our_decode(benchmark::State& state) {
    const auto& bytes = photo();
    for (auto _ : state) {
        auto image = fmt::decode_image_bytes_with_path_hint(bytes, "photo.jpg", std::nullopt, std::nullopt);
        if (!image) state.SkipWithError(image.error().c_str());
        benchmark::DoNotOptimize(image);
    }
}

void resize_to(benchmark::State& state) {
    const auto& image = decoded_photo();
    const auto max_side = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        auto preview = fmt::preview_image_from_rgba(image.width, image.height, image.rgba, max_side);
        if (!preview) state.SkipWithError(preview.error().c_str());
        benchmark::DoNotOptimize(preview);
    }
}

constexpr int kRepetitions = 7;

BENCHMARK(plain_turbojpeg)
    ->Name("turbojpeg_decode")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(our_decode)
    ->Name("our_decode")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(resize_to)
    ->Name("resize_fit")
    ->Arg(2000)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

// The console output as usual, keeping each benchmark's median for the verdicts.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    MedianReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.aggregate_name != "median") continue;
            const std::string& args = run.run_name.args;
            medians[run.run_name.function_name + (args.empty() ? "" : "/" + args)] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::printf("photo: %ux%u JPEG, quality 90, 4:2:0, %zu bytes\n", kWidth, kHeight, photo().size());
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto median = [&](const std::string& name) {
        const auto found = reporter.medians.find(name);
        return found == reporter.medians.end() ? 0.0 : found->second;
    };
    const double turbo = median("turbojpeg_decode");
    const double ours = median("our_decode");
    if (turbo <= 0.0 || ours <= 0.0) return 0;  // filtered out
    std::printf("verdict: our decode / TurboJPEG = %.3f (target at most 1.10): %s\n", ours / turbo,
                ours / turbo <= 1.10 ? "met" : "NOT met");
    for (const char* name : {"resize_fit/2000", "resize_fit/256"}) {
        const double resize = median(name);
        if (resize <= 0.0) continue;
        std::printf("verdict: %s / our decode = %.3f (target below 1.0): %s\n", name, resize / ours,
                    resize / ours < 1.0 ? "met" : "NOT met");
    }
    return 0;
}
