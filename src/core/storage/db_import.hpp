// The routine that adds one asset row, shared by the import and the crop transactions of storage::db::Library.
// It runs on the caller's connection, inside the caller's transaction, and opens none of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "data/asset.hpp"
#include "storage/sqlite.hpp"
#include "util/result.hpp"

namespace storage::db {

// Inserts the asset row of a stored original and returns it with its new id. The file name is the path's last
// component when that is UTF-8, else "image.png"; the path column holds the path's text (lossy UTF-8).
util::Result<data::asset::ImageAsset> insert_asset_row(sqlite::Connection& connection,
                                                       const std::filesystem::path& stored_path,
                                                       std::string_view mime_type, std::uint32_t width,
                                                       std::uint32_t height, std::uint64_t file_size);

}  // namespace storage::db
