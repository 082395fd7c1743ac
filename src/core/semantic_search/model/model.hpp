// The dual-encoder model of the semantic search: a tokenizer and two ONNX Runtime sessions that turn a query text
// or an image file into a unit-length embedding, and the load that finds or fetches the model files first.
// Embedding runs on the index and search worker threads only, never on the GUI thread. The model is shared
// read-only between those workers once loaded; each session has its own mutex, held from binding the input until
// the output values are copied out, so a text and an image embed at the same time but two texts take turns.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "semantic_search/model/model_files.hpp"
#include "semantic_search/model/model_spec.hpp"
#include "semantic_search/model/ort_runtime.hpp"
#include "semantic_search/model/tokenizer.hpp"
#include "util/result.hpp"

namespace semantic_search::model {

// Receives the load's progress messages; it must not fail or block (a closed channel is simply ignored).
using ProgressSink = std::function<void(const std::string&)>;

class OrtDualEncoderModel {
public:
    // Packaged files from the candidate folders, else the hub's three files, then the tokenizer and the sessions.
    static util::Result<std::shared_ptr<OrtDualEncoderModel>> load_with_progress(const ModelSpec& model_spec,
                                                                                 const ProgressSink& progress,
                                                                                 const ModelSources& sources);
    // The same with the executable's candidate folders and the hub configured from the environment.
    static util::Result<std::shared_ptr<OrtDualEncoderModel>> load_with_progress(const ModelSpec& model_spec,
                                                                                 const ProgressSink& progress);

    // The tokenizer and both sessions from files already on disk; `progress` hears "Initializing model…".
    static util::Result<std::shared_ptr<OrtDualEncoderModel>> open(const ModelSpec& model_spec,
                                                                   const ResolvedModelAssets& assets,
                                                                   const ProgressSink& progress);

    util::Result<std::vector<float>> embed_text(std::string_view text) const;
    util::Result<std::vector<float>> embed_image_path(const std::filesystem::path& path) const;
    // The vision half alone, on a tensor made by `image_tensor_from_path` (it is read, not kept).
    util::Result<std::vector<float>> embed_pixel_tensor(std::vector<float>& pixels) const;

    const ModelSpec& model_spec() const { return spec_; }

    struct EncoderWords;

private:
    // Why opening the files failed, and the file to blame when that file itself cannot be used.
    struct OpenFailure {
        std::string message;
        std::optional<std::filesystem::path> file;
    };
    static std::expected<std::shared_ptr<OrtDualEncoderModel>, OpenFailure> open_files(
        const ModelSpec& model_spec, const ResolvedModelAssets& assets, const ProgressSink& progress);

    struct Session {
        ort::Owned<OrtSession> handle{nullptr, nullptr};
        bool has_output = false;  // the model file names the output the model_spec reads
        mutable std::mutex lock;
    };

    // One input tensor over the caller's buffer.
    struct EncoderInput {
        const char* name;
        void* data;
        std::size_t bytes;
        std::span<const std::int64_t> shape;
        ort::ElementType type;
    };

    // Binds the input, runs the session under its lock, copies the output out and normalises it.
    util::Result<std::vector<float>> run_encoder(const Session& session, const EncoderInput& input,
                                                 std::string_view output, const EncoderWords& words) const;

    OrtDualEncoderModel(const ModelSpec& model_spec, const ort::Runtime& runtime, Tokenizer tokenizer)
        : spec_(model_spec), runtime_(runtime), tokenizer_(std::move(tokenizer)) {}

    ModelSpec spec_;
    const ort::Runtime& runtime_;
    Tokenizer tokenizer_;
    ort::Owned<OrtMemoryInfo> memory_{nullptr, nullptr};
    Session text_;
    Session vision_;
};

// The vision encoder's input for one image file: decoded with the decoder its extension names, RGB, stretched to
// a square of `model_spec.image_size` with the triangle filter, as planar floats mapped onto −1..1.
util::Result<std::vector<float>> image_tensor_from_path(const std::filesystem::path& path, const ModelSpec& model_spec);

// The planar float tensor of RGBA8 pixels already resized to `model_spec.image_size` squared; alpha is ignored.
std::vector<float> pixel_tensor_from_rgba(std::span<const std::uint8_t> rgba, const ModelSpec& model_spec);

}  // namespace semantic_search::model
