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

// The most bytes an ONNX file may have, far above the real ones (a few hundred MB): a file past it is not the
// model, and fetching it would only cost time and disk.
inline constexpr std::uint64_t kMaxOnnxFileBytes = 2ull * 1024 * 1024 * 1024;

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

// The three packaged files of the first folder where each exists, is a regular file and is not empty.
std::optional<ResolvedModelAssets> find_packaged_assets(const std::vector<std::filesystem::path>& folders,
                                                        const ModelSpec& model_spec);

}  // namespace semantic_search::model
