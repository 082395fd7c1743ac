// The semantic-search tests' library and model.
#include "support/search_library.hpp"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "storage/image_encode.hpp"
#include "support/dual_encoder_fixture.hpp"
#include "support/temp_dir.hpp"

namespace support {

namespace {

// Makes small pictures, sends them through the inherited import job and reduces what was loaded to
// the ids and stored path that tests need. Beside them stands a model folder, which the loader
// uses. A failed board activation or PNG encoding throws, while a failed model generation shows as
// an empty path.
ImportedPicture picture_of(const jobs::import::LoadedCanvasItem& loaded) {
    return {loaded.record.asset.id, loaded.record.item.id, loaded.record.asset.original_path};
}

}  // namespace

const std::filesystem::path& dual_encoder_fixture_folder() {
    // Both statics are set on the first call only, so a failed generation is not tried again. The
    // folder has to be static too, or it would be removed while the path still names it.
    static const TempDir folder;
    // Laid out as packaged files: the candidate folder holds models/{model id}/.
    static const std::filesystem::path packaged =
        make_dual_encoder_fixture(folder / "models" / std::string(semantic_search::model::kModelSpec.model_id))
            ? folder.path()
            : std::filesystem::path();
    return packaged;
}

semantic_search::service::ModelLoader fixture_model_loader() {
    return semantic_search::service::model_loader_from({{dual_encoder_fixture_folder()}, std::nullopt, "no hub"});
}

SearchLibrary::SearchLibrary() {
    if (auto active = library().set_active_board(board_id()); !active) throw std::runtime_error(active.error());
}

ImportedPicture SearchLibrary::import_solid(const std::string& name, std::array<std::uint8_t, 3> rgb,
                                            std::uint32_t width, std::uint32_t height) const {
    std::vector<std::uint8_t> rgba;
    // Four bytes per pixel with full alpha, so 8 × 8 gives 256 bytes. Widening first keeps the
    // product from wrapping at 32 bits.
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) rgba.insert(rgba.end(), {rgb[0], rgb[1], rgb[2], 255});
    auto png = storage::image_encode::encode_png(rgba, width, height);
    if (!png) throw std::runtime_error(png.error());
    const auto path = sources() / name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path.string());
    std::fwrite(png->data(), 1, png->size(), file);
    // Closing flushes the buffered bytes, so it must come before the import reads the file.
    std::fclose(file);
    return picture_of(import_file(path));
}

ImportedPicture SearchLibrary::import_svg(const std::string& name) const {
    const auto path = write_text(name, R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8">)"
                                       R"(<rect width="8" height="8" fill="red"/></svg>)");
    return picture_of(import_file(path));
}

}  // namespace support
