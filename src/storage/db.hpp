// The handle on one library folder and the way every library operation opens its connection.
// The handle holds paths only: each operation opens, uses and closes its own connection, so copies of the
// handle may be used from any thread without a lock (SQLite's WAL and busy timeout do the serialising).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "storage/sqlite.hpp"
#include "util/result.hpp"

namespace storage::db {

struct Library {
    std::filesystem::path originals_dir;
    std::filesystem::path thumbs_dir;
    std::filesystem::path db_path;

    bool operator==(const Library&) const = default;

    // Creates the folders and the database when missing and brings the schema up to date.
    static util::Result<Library> initialize(std::filesystem::path root);

    // A new connection on db_path with foreign keys on; closed when the returned object goes away.
    util::Result<sqlite::Connection> connection() const;

    // ---- File store: stored originals and cache tiers (db_files.cpp; no database) ----

    // A new original's name in `directory` ("{ms}-{counter}-{cleaned stem}.{ext}"); nothing is created.
    static util::Result<std::filesystem::path> destination_path(const std::filesystem::path& directory,
                                                                std::string_view stem, std::string_view extension);
    // The four stores of an original; each returns the stored path in originals_dir.
    util::Result<std::filesystem::path> store_original(const std::filesystem::path& source) const;
    util::Result<std::filesystem::path> store_original_bytes(std::string_view stem, std::string_view extension,
                                                             std::span<const std::uint8_t> bytes) const;
    util::Result<std::filesystem::path> store_clipboard_image(std::span<const std::uint8_t> rgba,
                                                              std::uint32_t width, std::uint32_t height) const;
    util::Result<std::filesystem::path> store_cropped_rgba_image(std::string_view stem,
                                                                 std::span<const std::uint8_t> rgba,
                                                                 std::uint32_t width, std::uint32_t height) const;
    // The existing tier file ("jpg" before "webp"), or nothing.
    std::optional<std::filesystem::path> canvas_image_cache_path_for_tier(std::int64_t asset_id,
                                                                          std::uint32_t max_side,
                                                                          std::uint8_t tier) const;
    // The older layout's name of a tier, whether or not the file exists.
    std::filesystem::path legacy_canvas_image_cache_path_for_tier(std::int64_t asset_id, std::uint32_t max_side,
                                                                  std::uint8_t tier) const;
    // Writes a tier from pixels the caller already downscaled to `max_side`; returns the file's path.
    util::Result<std::filesystem::path> store_canvas_image_cache_for_tier(std::int64_t asset_id,
                                                                          std::uint32_t max_side, std::uint8_t tier,
                                                                          std::span<const std::uint8_t> rgba,
                                                                          std::uint32_t width,
                                                                          std::uint32_t height) const;
    // Deletes every cache file of the asset, of any layout, tier or size.
    util::Status remove_asset_canvas_caches(std::int64_t asset_id) const;
    // Deletes a stored original, but only a plain file directly inside originals_dir; returns whether it did.
    util::Result<bool> remove_stored_original(const std::filesystem::path& path) const;
};

}  // namespace storage::db
