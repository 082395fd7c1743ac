// Loading the dual encoder and embedding texts and images with it. Every failure becomes one message in the
// system's own words with the underlying library's text in its placeholder.
#include "semantic_search/model/model.hpp"

#include <algorithm>
#include <array>

#include "image_formats/image_formats.hpp"
#include "image_formats/image_formats_internal.hpp"
#include "util/format.hpp"
#include "util/regular_file.hpp"

namespace semantic_search::model {

namespace {

void report(const ProgressSink& progress, const std::string& message) {
    if (progress) progress(message);
}

util::Result<ResolvedModelAssets> download_assets(const ModelSpec& model_spec, const ModelSources& sources) {
    if (!sources.hub) return util::fail(util::format("failed to initialize Hugging Face API: {}", sources.hub_error));
    const std::string repo(model_spec.hub_repo);
    const DownloadCheck tokenizer_parses = [](const std::filesystem::path& path) -> util::Status {
        if (auto parsed = Tokenizer::load(path); !parsed) return util::fail(parsed.error());
        return {};
    };
    // An ONNX file has no cheap full check; the session load reports any other damage.
    const DownloadCheck not_empty = [](const std::filesystem::path& path) -> util::Status {
        std::error_code ec;
        if (std::filesystem::file_size(path, ec) == 0 || ec) return util::fail("empty file");
        return {};
    };
    const auto& hub = *sources.hub;
    auto tokenizer = fetch_hub_file(hub, repo, model_spec.tokenizer_file, sources.max_tokenizer_bytes, tokenizer_parses);
    if (!tokenizer) return util::fail(util::format("failed to fetch tokenizer: {}", tokenizer.error()));
    auto text = fetch_hub_file(hub, repo, model_spec.text_model_file, sources.max_onnx_bytes, not_empty);
    if (!text) return util::fail(util::format("failed to fetch text model: {}", text.error()));
    auto vision = fetch_hub_file(hub, repo, model_spec.vision_model_file, sources.max_onnx_bytes, not_empty);
    if (!vision) return util::fail(util::format("failed to fetch vision model: {}", vision.error()));
    return ResolvedModelAssets{*tokenizer, *text, *vision};
}

// A session with every processor but one, from a model file; `which` is "text" or "vision". A file the runtime
// cannot load is named in the failure.
template <class Failure>
std::expected<ort::Owned<OrtSession>, Failure> create_session(const util::Result<const ort::Runtime*>& runtime,
                                                              const std::filesystem::path& model,
                                                              std::string_view which) {
    const auto fail = [](std::string message, std::optional<std::filesystem::path> file = std::nullopt) {
        return std::unexpected(Failure{std::move(message), std::move(file)});
    };
    if (!runtime) return fail(util::format("failed to create {} session builder: {}", which, runtime.error()));
    auto options = (*runtime)->session_options(ort::intra_op_threads());
    if (!options) return fail(util::format("failed to create {} session builder: {}", which, options.error()));
    // The runtime opens the file by its path: a FIFO would hold it until a writer came, a device such as
    // /dev/zero would be read without end, and a file far above a model's size would be read whole. Checked
    // here first, it never gets any of them.
    if (auto usable = util::open_regular_file_within(model, kMaxOnnxFileBytes); !usable) {
        return fail(util::format("failed to load {} model: {}", which, usable.error()), model);
    }
    auto session = (*runtime)->session(model, **options);
    if (!session) return fail(util::format("failed to load {} model: {}", which, session.error()), model);
    return std::move(*session);
}

// Takes a cached download that failed to load out of the cache: it would otherwise be taken again at every start,
// while without it the next attempt fetches it anew.
void discard_cached_file(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// Decodes with the decoder the file name's extension names: no content sniffing, no operating-system tools, no
// SVG, and the decoders' own memory limit. A JPEG decodes at the smallest of TurboJPEG's scaled sizes that still
// covers `input` on both axes (1/8 of a 12 MP photo): its IDCT averages each block down, the work that the resize
// would otherwise do over the full size at several times the cost. A JPEG that TurboJPEG refuses decodes in full.
util::Result<jobs::image_formats::DecodedImage> decode_by_extension(const std::filesystem::path& path,
                                                                    jobs::image_formats::FittedSize input) {
    namespace formats = jobs::image_formats;
    const auto extension = formats::detail::lower_extension(path);
    if (!extension) return util::fail("the file name has no image extension");
    const auto read = [&]() { return formats::detail::read_whole_file(path); };
    if (*extension == "xbm" || *extension == "xpm" || *extension == "jxl") {
        auto bytes = read();
        if (!bytes) return util::fail(bytes.error());
        if (*extension == "xbm") return formats::decode_xbm(*bytes, bytes->size());
        if (*extension == "xpm") return formats::decode_xpm(*bytes, bytes->size());
        return formats::detail::decode_jxl(*bytes, bytes->size());
    }
    const auto format = formats::detail::format_from_extension(*extension);
    if (!format) return util::fail(util::format("unsupported image extension \"{}\"", *extension));
    auto bytes = read();
    if (!bytes) return util::fail(bytes.error());
    if (*format == formats::RasterFormat::Jpeg) {
        if (auto scaled = formats::detail::decode_jpeg_covering(*bytes, input)) {
            return formats::decoded_image_from_rgba(std::move(scaled->rgba), scaled->width, scaled->height,
                                                    bytes->size(), *format, std::nullopt);
        }
    }
    return formats::detail::decode_detected(*bytes, *format, util::path_to_text(path));
}

// Whether the session lists `name` among its outputs; asking Run for a missing one would only say "invalid
// output name", which reads as a failed run rather than a model without that output.
bool has_output(const ort::Runtime& runtime, const OrtSession& session, std::string_view name) {
    auto names = runtime.output_names(session);
    return names && std::find(names->begin(), names->end(), name) != names->end();
}

util::Status require_output(bool present, std::string_view name, std::string_view what) {
    if (present) return {};
    return util::fail(util::format("failed to extract {}: the model has no output \"{}\"", what, name));
}

}  // namespace

util::Result<std::vector<float>> image_tensor_from_path(const std::filesystem::path& path, const ModelSpec& model_spec) {
    const std::uint32_t side = model_spec.image_size;
    auto decoded = decode_by_extension(path, {side, side});
    if (!decoded) return util::fail(util::format("failed to open image {}: {}", path, decoded.error()));
    if (decoded->width == 0 || decoded->height == 0) {
        return util::fail(util::format("image {} has zero-sized dimensions", path));
    }
    // The resize keeps channels apart and does not premultiply, so resizing RGBA and then dropping alpha gives
    // the same colours as dropping it first.
    const auto resized = jobs::image_formats::resize_rgba_triangle(decoded->rgba, decoded->width, decoded->height,
                                                                   side, side);
    return pixel_tensor_from_rgba(resized, model_spec);
}

std::vector<float> pixel_tensor_from_rgba(std::span<const std::uint8_t> rgba, const ModelSpec& model_spec) {
    const std::size_t plane = std::size_t{model_spec.image_size} * model_spec.image_size;
    std::vector<float> tensor(3 * plane, 0.0f);
    for (std::size_t pixel = 0; pixel < plane && pixel * 4 + 2 < rgba.size(); ++pixel) {
        for (std::size_t channel = 0; channel < 3; ++channel) {
            const float v = static_cast<float>(rgba[pixel * 4 + channel]) / 255.0f;
            tensor[channel * plane + pixel] = (v - model_spec.image_mean[channel]) / model_spec.image_std[channel];
        }
    }
    return tensor;
}

util::Result<std::shared_ptr<OrtDualEncoderModel>> OrtDualEncoderModel::open(const ModelSpec& model_spec,
                                                                              const ResolvedModelAssets& assets,
                                                                              const ProgressSink& progress) {
    auto opened = open_files(model_spec, assets, progress);
    if (!opened) return util::fail(std::move(opened.error().message));
    return std::move(*opened);
}

std::expected<std::shared_ptr<OrtDualEncoderModel>, OrtDualEncoderModel::OpenFailure> OrtDualEncoderModel::open_files(
    const ModelSpec& model_spec, const ResolvedModelAssets& assets, const ProgressSink& progress) {
    const auto fail = [](std::string message, std::optional<std::filesystem::path> file = std::nullopt) {
        return std::unexpected(OpenFailure{std::move(message), std::move(file)});
    };
    auto tokenizer = Tokenizer::load(assets.tokenizer);
    if (!tokenizer) return fail(util::format("failed to load tokenizer: {}", tokenizer.error()), assets.tokenizer);
    if (auto truncation = tokenizer->set_truncation(model_spec.max_text_tokens); !truncation) {
        return fail(util::format("failed to configure tokenizer truncation: {}", truncation.error()));
    }
    tokenizer->set_padding(model_spec.max_text_tokens, model_spec.pad_id);
    report(progress, "Initializing model…");

    const auto runtime = ort::Runtime::instance();
    auto text = create_session<OpenFailure>(runtime, assets.text_model, "text");
    if (!text) return std::unexpected(std::move(text.error()));
    auto vision = create_session<OpenFailure>(runtime, assets.vision_model, "vision");
    if (!vision) return std::unexpected(std::move(vision.error()));
    auto memory = (*runtime)->cpu_memory_info();
    if (!memory) return fail(util::format("failed to load text model: {}", memory.error()));

    std::shared_ptr<OrtDualEncoderModel> model(new OrtDualEncoderModel(model_spec, **runtime, std::move(*tokenizer)));
    model->memory_ = std::move(*memory);
    model->text_.handle = std::move(*text);
    model->vision_.handle = std::move(*vision);
    model->text_.has_output = has_output(**runtime, *model->text_.handle, model_spec.text_output);
    model->vision_.has_output = has_output(**runtime, *model->vision_.handle, model_spec.image_output);
    return model;
}

util::Result<std::shared_ptr<OrtDualEncoderModel>> OrtDualEncoderModel::load_with_progress(
    const ModelSpec& model_spec, const ProgressSink& progress, const ModelSources& sources) {
    if (auto packaged = find_packaged_assets(sources.candidate_folders, model_spec)) {
        report(progress, "Loading packaged model assets…");
        return open(model_spec, *packaged, progress);
    }
    report(progress, "Downloading model assets…");
    auto downloaded = download_assets(model_spec, sources);
    if (!downloaded) return util::fail(downloaded.error());
    auto opened = open_files(model_spec, *downloaded, progress);
    if (!opened) {
        if (opened.error().file) discard_cached_file(*opened.error().file);
        return util::fail(std::move(opened.error().message));
    }
    return std::move(*opened);
}

util::Result<std::shared_ptr<OrtDualEncoderModel>> OrtDualEncoderModel::load_with_progress(
    const ModelSpec& model_spec, const ProgressSink& progress) {
    ModelSources sources;
    sources.candidate_folders = candidate_folders();
    if (auto hub = hub_config_from_environment()) {
        sources.hub = std::move(*hub);
    } else {
        sources.hub_error = hub.error();
    }
    return load_with_progress(model_spec, progress, sources);
}

// The words one encoder uses in its messages. `tensor` names the step whose failure is the input tensor's: the
// runtime shapes and binds it in one call, and the two encoders' messages name that step differently.
struct OrtDualEncoderModel::EncoderWords {
    std::string_view tensor;
    std::string_view model;
    std::string_view embedding;
};

namespace {
constexpr OrtDualEncoderModel::EncoderWords kTextWords{"build text tensor", "text model", "text embedding"};
constexpr OrtDualEncoderModel::EncoderWords kImageWords{"bind image input", "vision model", "image embedding"};
}  // namespace

util::Result<std::vector<float>> OrtDualEncoderModel::run_encoder(const Session& session, const EncoderInput& input,
                                                                  std::string_view output,
                                                                  const EncoderWords& words) const {
    if (auto present = require_output(session.has_output, output, words.embedding); !present) {
        return util::fail(present.error());
    }
    std::vector<float> embedding;
    {
        std::lock_guard guard(session.lock);
        auto tensor = runtime_.tensor(*memory_, input.data, input.bytes, input.shape, input.type);
        if (!tensor) return util::fail(util::format("failed to {}: {}", words.tensor, tensor.error()));
        const std::string output_name(output);
        auto result = runtime_.run(*session.handle, input.name, **tensor, output_name.c_str());
        if (!result) return util::fail(util::format("failed to run {}: {}", words.model, result.error()));
        auto values = runtime_.floats_of(**result);
        if (!values) return util::fail(util::format("failed to extract {}: {}", words.embedding, values.error()));
        embedding = std::move(*values);
    }
    normalize(embedding);
    return embedding;
}

util::Result<std::vector<float>> OrtDualEncoderModel::embed_text(std::string_view text) const {
    auto ids = tokenizer_.encode(text);
    if (!ids) return util::fail(util::format("failed to tokenize query: {}", ids.error()));
    std::vector<std::int64_t> values(ids->begin(), ids->end());
    const std::array<std::int64_t, 2> shape{1, static_cast<std::int64_t>(values.size())};
    const EncoderInput input{"input_ids", values.data(), values.size() * sizeof(std::int64_t), shape,
                             ort::ElementType::Int64};
    return run_encoder(text_, input, spec_.text_output, kTextWords);
}

util::Result<std::vector<float>> OrtDualEncoderModel::embed_image_path(const std::filesystem::path& path) const {
    auto pixels = image_tensor_from_path(path, spec_);
    if (!pixels) return util::fail(pixels.error());
    return embed_pixel_tensor(*pixels);
}

util::Result<std::vector<float>> OrtDualEncoderModel::embed_pixel_tensor(std::vector<float>& pixels) const {
    const auto side = static_cast<std::int64_t>(spec_.image_size);
    const std::array<std::int64_t, 4> shape{1, 3, side, side};
    const EncoderInput input{"pixel_values", pixels.data(), pixels.size() * sizeof(float), shape,
                             ort::ElementType::Float};
    return run_encoder(vision_, input, spec_.image_output, kImageWords);
}

}  // namespace semantic_search::model
