// A library for the semantic-search tests: a real library in a temporary folder whose board is active, solid
// colour pictures imported through the real file import job, and the fixture dual encoder as the model.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "semantic_search/service/model_state.hpp"
#include "support/import_job_fixture.hpp"

namespace support {

// A folder holding the fixture model as packaged files, generated once per test process; empty when the
// generator failed.
const std::filesystem::path& dual_encoder_fixture_folder();

// A loader of the fixture model from its folder, with no hub to fall back on.
semantic_search::service::ModelLoader fixture_model_loader();

struct ImportedPicture {
    std::int64_t asset_id = 0;
    std::int64_t item_id = 0;
    std::filesystem::path original_path;  // the stored original
};

class SearchLibrary : public ImportJobFixture {
public:
    SearchLibrary();

    // A PNG of one colour, 8 × 8 unless told, imported onto the board.
    ImportedPicture import_solid(const std::string& name, std::array<std::uint8_t, 3> rgb, std::uint32_t width = 8,
                                 std::uint32_t height = 8) const;
    // An SVG document imported onto the board.
    ImportedPicture import_svg(const std::string& name) const;
};

}  // namespace support
