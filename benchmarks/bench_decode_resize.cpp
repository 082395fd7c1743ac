// Decode and resize benchmark: a photo-like 4000 x 3000 JPEG decoded by plain TurboJPEG and by our decoder, our
// full decode resized to fit 2000 and 256 pixels, and our fitted decode (scaled TurboJPEG decoding) to the same
// two sizes. Every round runs each measured side once, in an order that rotates from round to round, so that on
// a loaded machine a burst of other work falls on all of them alike; the verdicts compare medians of those
// interleaved samples: our decode against plain TurboJPEG (target at most 1.10), each resize against our decode
// (target below 1.0), and each fitted decode against the full decode and resize it replaces.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "image_formats/image_formats.hpp"
#include "photo_fixture.hpp"

namespace {

namespace fmt = jobs::image_formats;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = 4000;
constexpr std::uint32_t kHeight = 3000;
constexpr int kRounds = 9;

const std::vector<std::uint8_t>& photo() {
    static const std::vector<std::uint8_t> bytes = tools::photo_fixture::photo_jpeg(kWidth, kHeight, 7, 90);
    return bytes;
}

// The fitted decode reads a file, as the import does.
const std::filesystem::path& photo_file() {
    static const std::filesystem::path path = [] {
        const auto file = std::filesystem::temp_directory_path() / "moodquilt-bench-decode-resize.jpg";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(photo().data()), static_cast<std::streamsize>(photo().size()));
        return file;
    }();
    return path;
}

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "bench_decode_resize: %s\n", message.c_str());
    std::exit(1);
}

const fmt::DecodedImage& decoded_photo() {
    static const fmt::DecodedImage image = [] {
        auto decoded = fmt::decode_image_bytes_with_path_hint(photo(), "photo.jpg", std::nullopt, std::nullopt);
        if (!decoded) die(decoded.error());
        return std::move(*decoded);
    }();
    return image;
}

void plain_turbojpeg() {
    const auto& bytes = photo();
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    tjDecompressHeader3(handle, bytes.data(), bytes.size(), &width, &height, &subsampling, &colorspace);
    auto* pixels = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(width) * height * 4));
    if (tjDecompress2(handle, bytes.data(), bytes.size(), pixels, width, width * 4, height, TJPF_RGBA, 0) != 0) {
        die("tjDecompress2 failed");
    }
    benchmark::DoNotOptimize(pixels);
    std::free(pixels);
    tjDestroy(handle);
}

void our_decode() {
    auto image = fmt::decode_image_bytes_with_path_hint(photo(), "photo.jpg", std::nullopt, std::nullopt);
    if (!image) die(image.error());
    benchmark::DoNotOptimize(image);
}

void resize_fit(std::size_t max_side) {
    const auto& image = decoded_photo();
    auto preview = fmt::preview_image_from_rgba(image.width, image.height, image.rgba, max_side);
    if (!preview) die(preview.error());
    benchmark::DoNotOptimize(preview);
}

// What a tier costs now: the fitted decode and the resize left over, if any.
void fitted_decode(std::size_t max_side) {
    auto image = fmt::decode_image_file_fitted(photo_file(), max_side);
    if (!image) die(image.error());
    auto tier = fmt::preview_image_from_rgba(image->width, image->height, image->rgba, max_side);
    if (!tier) die(tier.error());
    benchmark::DoNotOptimize(tier);
}

// What a tier cost before: the full decode, then the resize.
void full_decode_then_resize(std::size_t max_side) {
    auto image = fmt::decode_image_file(photo_file());
    if (!image) die(image.error());
    auto tier = fmt::preview_image_from_rgba(image->width, image->height, image->rgba, max_side);
    if (!tier) die(tier.error());
    benchmark::DoNotOptimize(tier);
}

struct Side {
    std::string name;
    std::function<void()> run;
};

const std::vector<Side>& sides() {
    static const std::vector<Side> all = {
        {"turbojpeg_decode", plain_turbojpeg},
        {"our_decode", our_decode},
        {"resize_fit/2000", [] { resize_fit(2000); }},
        {"resize_fit/256", [] { resize_fit(256); }},
        {"full_decode_resize/2000", [] { full_decode_then_resize(2000); }},
        {"full_decode_resize/256", [] { full_decode_then_resize(256); }},
        {"fitted_decode/2000", [] { fitted_decode(2000); }},
        {"fitted_decode/256", [] { fitted_decode(256); }},
    };
    return all;
}

std::map<std::string, std::vector<double>> samples_ms;

void interleaved_rounds(benchmark::State& state) {
    decoded_photo();  // made before the clock starts
    std::size_t round = 0;
    for (auto _ : state) {
        const auto& all = sides();
        double total = 0.0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            const Side& side = all[(i + round) % all.size()];
            const auto start = Clock::now();
            side.run();
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            samples_ms[side.name].push_back(ms);
            total += ms;
        }
        state.SetIterationTime(total / 1000.0);
        ++round;
    }
}

BENCHMARK(interleaved_rounds)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::printf("photo: %ux%u JPEG, quality 90, 4:2:0, %zu bytes; %d interleaved rounds\n", kWidth, kHeight,
                photo().size(), kRounds);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove(photo_file(), ignored);

    std::map<std::string, double> medians;
    for (const auto& [name, values] : samples_ms) {
        medians[name] = median(values);
        std::printf("median %-24s %9.2f ms\n", name.c_str(), medians[name]);
    }
    const double turbo = medians["turbojpeg_decode"];
    const double ours = medians["our_decode"];
    if (turbo <= 0.0 || ours <= 0.0) return 0;  // filtered out
    std::printf("verdict: our decode / TurboJPEG = %.3f (target at most 1.10): %s\n", ours / turbo,
                ours / turbo <= 1.10 ? "met" : "NOT met");
    for (const char* name : {"resize_fit/2000", "resize_fit/256"}) {
        const double resize = medians[name];
        std::printf("verdict: %s / our decode = %.3f (target below 1.0): %s\n", name, resize / ours,
                    resize / ours < 1.0 ? "met" : "NOT met");
    }
    for (const char* side : {"2000", "256"}) {
        const double before = medians[std::string("full_decode_resize/") + side];
        const double now = medians[std::string("fitted_decode/") + side];
        if (before > 0.0 && now > 0.0) {
            std::printf("speed-up: fitted decode to %s against full decode and resize = %.2fx\n", side, before / now);
        }
    }
    return 0;
}
