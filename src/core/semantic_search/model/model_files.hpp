// Where the model's three files come from: folders of packaged files beside the executable (or in a bundle's
// resources), else the model hub's per-user cache. Pure path rules plus file checks; no model is built here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "semantic_search/model/model_hub.hpp"
#include "semantic_search/model/model_spec.hpp"
#include "semantic_search/model/tokenizer.hpp"

namespace semantic_search::model {

struct ResolvedModelAssets {
    std::filesystem::path tokenizer;
    std::filesystem::path text_model;
    std::filesystem::path vision_model;
};

// The most bytes an ONNX file may have, well above the real ones (about 100 MB for the vision model and 300 MB for
// the text model): a file past it is not the model, and fetching or reading it would only cost time, memory and
// disk.
inline constexpr std::uint64_t kMaxOnnxFileBytes = 1024ull * 1024 * 1024;

// Where a load looks: the packaged-file folders in order, and the hub to fetch from when none of them serves.
struct ModelSources {
    std::vector<std::filesystem::path> candidate_folders;
    std::optional<HubConfig> hub;  // nothing: the hub client's configuration could not be made
    std::string hub_error;         // why `hub` is missing
    // Caps on the downloads.
    std::uint64_t max_tokenizer_bytes = Tokenizer::kMaxFileBytes;
    std::uint64_t max_onnx_bytes = kMaxOnnxFileBytes;
};

// The folders that may hold packaged files for an executable at `executable`: its own folder, behind the bundle's
// "Resources" folder when the executable sits in `<name>.app/Contents/MacOS`.
std::vector<std::filesystem::path> candidate_folders_for(const std::filesystem::path& executable);

// The candidate folders of the running executable; empty when its path cannot be read.
std::vector<std::filesystem::path> candidate_folders();

// The three packaged files of the first folder where each exists and is not an empty regular file. A file that is
// there but cannot be a model file (a FIFO, a device, a file far too large) does not send the load elsewhere: the
// load then fails and says why, as for any other damaged file.
std::optional<ResolvedModelAssets> find_packaged_assets(const std::vector<std::filesystem::path>& folders,
                                                        const ModelSpec& model_spec);

}  // namespace semantic_search::model
