// The library's file store: names and writers of stored originals, and the cache-tier files of each asset.
// These functions take their folders as arguments; storage::db::Library's file operations pass its own folders.
// Nothing here touches the database.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace storage::db {

// Shared by every thread of the process: each stored original's name takes one value (fetch_add), so two names
// chosen in the same millisecond still differ.
inline std::atomic<std::uint64_t> DESTINATION_PATH_COUNTER{0};

// The cause of a refused extension in destination_path.
inline constexpr std::string_view kInvalidFileExtension = "invalid file extension";
// Longest cleaned stem kept in a stored file name.
inline constexpr std::size_t kMaxStoredStemBytes = 100;

// The stem of a stored original: each Unicode scalar other than ASCII [A-Za-z0-9_] becomes one "-", then "-" is
// trimmed from both ends; nothing left gives "image". Bytes that are not UTF-8 count one character per invalid
// subpart.
std::string clean_stem(std::string_view stem);

// A new name "{ms}-{counter}-{cleaned stem}.{ext}" in `directory`; nothing is created. The extension is used as
// given, but one holding "/" or NUL, or equal to "." or "..", is refused (it could leave the folder).
util::Result<std::filesystem::path> destination_path(const std::filesystem::path& directory, std::string_view stem,
                                                      std::string_view extension);

// Why a new file was not written: `created` tells whether the file came to exist before the failure.
struct NewFileError {
    bool created = false;
    std::string cause;
};

// Creates `destination` exclusively (never replacing a file, mode 0666 before the umask) and writes the bytes.
// A partial file stays when the write fails.
std::expected<void, NewFileError> write_new_file(const std::filesystem::path& destination,
                                                 std::span<const std::uint8_t> bytes);

// Creates `destination` exclusively and writes the RGBA8 pixels into it as a PNG.
std::expected<void, NewFileError> write_new_png(const std::filesystem::path& destination,
                                                std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                std::uint32_t height);

// Copies a file to a destination that must not exist yet. The cause is the file system's text ("No space left on
// device"); a failed copy removes what it wrote.
util::Status copy_to_new_file(const std::filesystem::path& source, const std::filesystem::path& destination);

// A new original (copied, downloaded, pasted or cropped) first lies in "originals" under this prefix and its
// final name; the transaction that stores its row publishes it under the final name just before it commits. A name with the prefix is never a final
// name (those start with digits), so start-up removes every such leftover of an interrupted import, and nothing
// else.
inline constexpr std::string_view kPendingOriginalPrefix = "incoming-";
std::filesystem::path pending_original_path(const std::filesystem::path& final_path);
// The final name of a pending original; nothing when `path` is not one.
std::optional<std::filesystem::path> final_original_path(const std::filesystem::path& path);
// Gives the pending original its final name; fails, leaving it pending, when that name is taken.
util::Status publish_pending_original(const std::filesystem::path& pending);
// Puts a published original back under its pending name (its rows did not commit after all).
void withdraw_published_original(const std::filesystem::path& pending);
// Removes the regular files with the pending prefix directly in `originals_dir`; returns how many.
util::Result<std::size_t> remove_pending_originals(const std::filesystem::path& originals_dir);

// The four stores of an original into `originals_dir`; each writes the file under its pending name (see above)
// and returns that path, and every one removes its partial file when the write fails.
util::Result<std::filesystem::path> store_original(const std::filesystem::path& originals_dir,
                                                   const std::filesystem::path& source);
util::Result<std::filesystem::path> store_original_bytes(const std::filesystem::path& originals_dir,
                                                         std::string_view stem, std::string_view extension,
                                                         std::span<const std::uint8_t> bytes);
util::Result<std::filesystem::path> store_clipboard_image(const std::filesystem::path& originals_dir,
                                                          std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                          std::uint32_t height);
util::Result<std::filesystem::path> store_cropped_rgba_image(const std::filesystem::path& originals_dir,
                                                             std::string_view stem,
                                                             std::span<const std::uint8_t> rgba,
                                                             std::uint32_t width, std::uint32_t height);

// Tier 0 "overview", 1 "working", anything higher "detail".
std::string_view cache_tier_name(std::uint8_t tier);
// JPEG quality of an opaque tier: 72, 82, 88.
int cache_tier_jpeg_quality(std::uint8_t tier);

// "asset-{id}-canvas-v3-downscale-{tier name}-{side}.{extension}" in `thumbs_dir`.
std::filesystem::path canvas_image_cache_file(const std::filesystem::path& thumbs_dir, std::int64_t asset_id,
                                              std::uint32_t max_side, std::uint8_t tier,
                                              std::string_view extension);

// The existing tier file, "jpg" before "webp"; only regular files (after links) count. Never fails.
std::optional<std::filesystem::path> canvas_image_cache_path_for_tier(const std::filesystem::path& thumbs_dir,
                                                                      std::int64_t asset_id, std::uint32_t max_side,
                                                                      std::uint8_t tier);

// "asset-{id}-canvas-v2-downscale-{tier name}-{side}.png", whether or not it exists.
std::filesystem::path legacy_canvas_image_cache_path_for_tier(const std::filesystem::path& thumbs_dir,
                                                              std::int64_t asset_id, std::uint32_t max_side,
                                                              std::uint8_t tier);

// Writes a tier: JPEG at the tier's quality when every pixel is opaque, else lossless WebP. The file is written
// under a temporary name beside it and renamed into place, so a reader sees the old file or the new one, whole.
util::Result<std::filesystem::path> store_canvas_image_cache_for_tier(const std::filesystem::path& thumbs_dir,
                                                                      std::int64_t asset_id, std::uint32_t max_side,
                                                                      std::uint8_t tier,
                                                                      std::span<const std::uint8_t> rgba,
                                                                      std::uint32_t width, std::uint32_t height);

// Deletes every entry of `thumbs_dir` whose name begins "asset-{id}-": every layout, tier and size, and
// temporary files a failed write left behind.
util::Status remove_asset_canvas_caches(const std::filesystem::path& thumbs_dir, std::int64_t asset_id);

// Deletes `path` only when, lexically normalised, it names a plain file name directly inside `originals_dir`.
// Returns whether a file was deleted; a missing file is no error.
util::Result<bool> remove_stored_original(const std::filesystem::path& originals_dir,
                                          const std::filesystem::path& path);

}  // namespace storage::db
