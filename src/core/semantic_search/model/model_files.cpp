// The packaged-file rules: candidate folders from the executable's path and the three-file check.
#include "semantic_search/model/model_files.hpp"

#include <string>

namespace semantic_search::model {

namespace {

// Missing (a failed look-up, a dangling link included) and empty files stand for files not packaged; anything else
// is the file meant to be used.
bool packaged_file(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) return false;
    if (!std::filesystem::is_regular_file(status)) return true;
    const auto size = std::filesystem::file_size(path, ec);
    return !ec && size > 0;
}

}  // namespace

std::vector<std::filesystem::path> candidate_folders_for(const std::filesystem::path& executable) {
    const auto folder = executable.parent_path();
    if (folder.empty()) return {};
    std::vector<std::filesystem::path> folders;
    const auto contents = folder.parent_path();
    const auto bundle = contents.parent_path();
    // The macOS bundle rule kept as data: `<name>.app/Contents/MacOS/<exe>` looks in Contents/Resources first.
    if (folder.filename() == "MacOS" && contents.filename() == "Contents" && bundle.extension() == ".app") {
        folders.push_back(contents / "Resources");
    }
    folders.push_back(folder);
    return folders;
}

std::vector<std::filesystem::path> candidate_folders() {
    std::error_code ec;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return candidate_folders_for(executable);
}

std::optional<ResolvedModelAssets> find_packaged_assets(const std::vector<std::filesystem::path>& folders,
                                                        const ModelSpec& model_spec) {
    for (const auto& folder : folders) {
        const auto root = folder / "models" / std::string(model_spec.model_id);
        ResolvedModelAssets assets{root / std::string(model_spec.tokenizer_file), root / std::string(model_spec.text_model_file),
                                   root / std::string(model_spec.vision_model_file)};
        if (packaged_file(assets.tokenizer) && packaged_file(assets.text_model) && packaged_file(assets.vision_model)) {
            return assets;
        }
    }
    return std::nullopt;
}

}  // namespace semantic_search::model
