// A real library in a temporary folder with one board, source images written by the test into a second folder,
// and requests for the import jobs aimed at that board. Tools (the SVG rasteriser) come from the build's tool
// folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "import_items/import_items.hpp"
#include "jobs/import_request.hpp"
#include "jobs/import_result.hpp"
#include "platform/tool_runner.hpp"
#include "support/image_fixtures.hpp"
#include "support/test_library.hpp"

namespace support {

class ImportJobFixture {
public:
    ImportJobFixture();

    const storage::db::Library& library() const { return library_.library(); }
    const TestLibrary& test_library() const { return library_; }
    std::int64_t board_id() const { return board_id_; }
    const std::filesystem::path& sources() const { return sources_.path(); }

    // Source files: an opaque PNG of a smooth gradient, a JPEG of the same kind, a two-frame GIF of 8 × 6 whose
    // first frame is red and second blue, and an SVG document from its text.
    std::filesystem::path write_png(const std::string& name, std::uint32_t width, std::uint32_t height) const;
    std::filesystem::path write_jpeg(const std::string& name, std::uint32_t width, std::uint32_t height) const;
    std::filesystem::path write_animated_gif(const std::string& name) const;
    std::filesystem::path write_text(const std::string& name, std::string_view text) const;

    // A file request for the board with request id 7, no anchor and the default settings.
    jobs::import::FileImportRequest file_request(const std::filesystem::path& path) const;
    // Imports the file and returns its loaded item; fails the test (throws) when the import fails.
    jobs::import::LoadedCanvasItem import_file(const std::filesystem::path& path) const;
    // A visible load of the placement at `tier`, with request id 11.
    jobs::import::LoadExistingRequest load_request(const data::board_item::BoardItemWithAsset& record,
                                                   std::uint8_t tier, std::uint32_t canvas_image_max_side = 2000) const;

private:
    platform::tool_runner::ScopedToolFolders tools_{{MOODQUILT_TOOL_FOLDER}};
    TestLibrary library_;
    fixtures::TempFolder sources_;
    std::int64_t board_id_ = 0;
};

// The failure of a result, or throws when the result is another kind.
const jobs::import::ImportResult::Failed& failed_of(const jobs::import::ImportResult& result);
// The loaded item of a result, or throws with the failure's text.
const jobs::import::LoadedCanvasItem& loaded_of(const jobs::import::ImportResult& result);

}  // namespace support
