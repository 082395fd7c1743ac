// One stored image of the library, as the storage layer hands it out. Plain value; copied freely across threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace data::asset {

struct ImageAsset {
    std::int64_t id = 0;
    std::filesystem::path original_path;  // the stored original inside the originals folder
    std::string filename;
    std::string mime_type;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t file_size = 0;
    std::int64_t imported_at = 0;  // seconds since the Unix epoch

    bool operator==(const ImageAsset&) const = default;
};

}  // namespace data::asset
