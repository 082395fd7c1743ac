// Semantic-search model benchmark: loading the 33 MB Gemma 3 tokenizer.json (time, and peak memory when run
// alone with --benchmark_filter=tokenizer_load), embed_text on a freshly loaded and on a warm fixture model, and
// embed_image_path split into decode, resize, tensor fill and inference for 0.3, 2 and 12 MP JPEGs, and the input
// tensor of a JPEG file as indexing makes it (a scaled decode, of the original or of its stored working tier)
// beside the full decode it replaced.
// Needs scripts/setup's test data and ONNX Runtime; the fixture model is generated at start.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "fixture_model.hpp"
#include "image_formats/image_formats.hpp"
#include "photo_fixture.hpp"
#include "semantic_search/model/model.hpp"
#include "storage/db_files.hpp"
#include "storage/image_encode.hpp"


namespace {

namespace model = semantic_search::model;
namespace fmt = jobs::image_formats;

const std::filesystem::path kSource = MOODQUILT_SOURCE_DIR;

// Kept as a leaked pointer so that the exit handler still finds it after static destruction began.
const std::filesystem::path* fixture_path = nullptr;

std::filesystem::path fixture_folder() {
    static const std::filesystem::path folder = [] {
        const auto path = std::filesystem::temp_directory_path() / ("moodquilt-bench-model-" + std::to_string(getpid()));
        bench::write_fixture_model(path);
        fixture_path = new std::filesystem::path(path);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*fixture_path, ec);
        });
        return path;
    }();
    return folder;
}

model::ResolvedModelAssets fixture_assets() {
    const auto folder = fixture_folder();
    return {folder / "tokenizer.json", folder / "onnx/text_model_int8.onnx", folder / "onnx/vision_model_int8.onnx"};
}

std::shared_ptr<model::OrtDualEncoderModel> open_fixture() {
    auto opened = model::OrtDualEncoderModel::open(model::kModelSpec, fixture_assets(), {});
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().c_str());
        std::exit(1);
    }
    return *opened;
}

void tokenizer_load(benchmark::State& state) {
    const auto path = kSource / ".deps/tokenizer-gemma3/tokenizer.json";
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("run scripts/setup for the Gemma tokenizer test data");
        return;
    }
    for (auto _ : state) {
        auto tokenizer = model::Tokenizer::load(path);
        if (!tokenizer) state.SkipWithError(tokenizer.error().c_str());
        benchmark::DoNotOptimize(tokenizer);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(tokenizer_load)->Unit(benchmark::kMillisecond)->Iterations(3);

void embed_text_cold(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = open_fixture();
        state.ResumeTiming();
        benchmark::DoNotOptimize(fresh->embed_text("a red car parked by the sea"));
    }
}
BENCHMARK(embed_text_cold)->Unit(benchmark::kMicrosecond);

void embed_text_warm(benchmark::State& state) {
    auto warm = open_fixture();
    (void)warm->embed_text("warm-up");
    for (auto _ : state) benchmark::DoNotOptimize(warm->embed_text("a red car parked by the sea"));
}
BENCHMARK(embed_text_warm)->Unit(benchmark::kMicrosecond);

struct PhotoSize {
    std::uint32_t width;
    std::uint32_t height;
};
constexpr PhotoSize kSizes[] = {{640, 480}, {1632, 1224}, {4000, 3000}};  // 0.3, 2 and 12 MP

const std::vector<std::uint8_t>& photo(std::size_t index) {
    static std::vector<std::uint8_t> photos[3];
    if (photos[index].empty()) {
        photos[index] = tools::photo_fixture::photo_jpeg(kSizes[index].width, kSizes[index].height, 7, 90);
    }
    return photos[index];
}

fmt::DecodedImage decode(std::size_t index) {
    auto decoded = fmt::decode_image_bytes_with_path_hint(photo(index), "photo.jpg", std::nullopt, std::nullopt);
    if (!decoded) std::exit(1);
    return std::move(*decoded);
}

void image_decode(benchmark::State& state) {
    const auto index = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(decode(index));
}
BENCHMARK(image_decode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void image_resize(benchmark::State& state) {
    const auto decoded = decode(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(fmt::resize_rgba_triangle(decoded.rgba, decoded.width, decoded.height, 224, 224));
    }
}
BENCHMARK(image_resize)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void image_tensor_fill(benchmark::State& state) {
    const auto decoded = decode(0);
    const auto resized = fmt::resize_rgba_triangle(decoded.rgba, decoded.width, decoded.height, 224, 224);
    for (auto _ : state) benchmark::DoNotOptimize(model::pixel_tensor_from_rgba(resized, model::kModelSpec));
}
BENCHMARK(image_tensor_fill)->Unit(benchmark::kMicrosecond);

void write_fixture_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::exit(1);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// The input tensor of a stored original as indexing makes it: a JPEG file decoded at the scale the model's input
// needs, then resized and filled in; against the full decode, resize and fill it replaced. CPU time per photo.
void image_tensor_from_file(benchmark::State& state) {
    const auto index = static_cast<std::size_t>(state.range(0));
    const auto path = fixture_folder() / ("photo-" + std::to_string(index) + ".jpg");
    if (!std::filesystem::exists(path)) write_fixture_file(path, photo(index));
    for (auto _ : state) {
        auto tensor = model::image_tensor_from_path(path, model::kModelSpec);
        if (!tensor) state.SkipWithError(tensor.error().c_str());
        benchmark::DoNotOptimize(tensor);
    }
}
BENCHMARK(image_tensor_from_file)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The same from the 12 MP photo's stored working tier, 2000 x 1500 at the tier's quality, as indexing reads a
// photo whose tier is written.
void image_tensor_from_working_tier(benchmark::State& state) {
    const auto path = fixture_folder() / "photo-working-tier.jpg";
    if (!std::filesystem::exists(path)) {
        const auto decoded = decode(2);
        const auto tier = fmt::resize_rgba_triangle(decoded.rgba, decoded.width, decoded.height, 2000, 1500);
        auto jpeg = storage::image_encode::encode_jpeg_rgba(tier, 2000, 1500, storage::db::cache_tier_jpeg_quality(1));
        if (!jpeg) std::exit(1);
        write_fixture_file(path, *jpeg);
    }
    for (auto _ : state) {
        auto tensor = model::image_tensor_from_path(path, model::kModelSpec);
        if (!tensor) state.SkipWithError(tensor.error().c_str());
        benchmark::DoNotOptimize(tensor);
    }
}
BENCHMARK(image_tensor_from_working_tier)->Unit(benchmark::kMillisecond);

void image_tensor_full_decode(benchmark::State& state) {
    const auto index = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        const auto decoded = decode(index);
        const auto resized = fmt::resize_rgba_triangle(decoded.rgba, decoded.width, decoded.height, 224, 224);
        benchmark::DoNotOptimize(model::pixel_tensor_from_rgba(resized, model::kModelSpec));
    }
}
BENCHMARK(image_tensor_full_decode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void image_inference(benchmark::State& state) {
    auto warm = open_fixture();
    const auto decoded = decode(0);
    const auto resized = fmt::resize_rgba_triangle(decoded.rgba, decoded.width, decoded.height, 224, 224);
    auto tensor = model::pixel_tensor_from_rgba(resized, model::kModelSpec);
    for (auto _ : state) benchmark::DoNotOptimize(warm->embed_pixel_tensor(tensor));
}
BENCHMARK(image_inference)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
