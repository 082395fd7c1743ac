// The handle on one library folder and the way every library operation opens its connection.
// The handle holds paths only: each operation opens, uses and closes its own connection, so copies of the
// handle may be used from any thread without a lock (SQLite's WAL and busy timeout do the serialising).
#pragma once

#include <filesystem>

#include "storage/sqlite.hpp"
#include "util/result.hpp"

// ---- the user session and embedding rows: types ----
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/session.hpp"
#include "storage/db_embeddings.hpp"
// ---- end ----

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

    // ---- the user session (db_session.cpp) and embedding rows (db_embeddings.cpp) ----

    // The session row with its payload over the legacy columns; the camera, background and active board come
    // from the active board's row. No session row gives the defaults.
    util::Result<data::session::UserSession> load_user_session() const;
    // Writes the session row and then the target board's camera, without a shared transaction. The target is the
    // session's board when it is live, else the resolved active board.
    util::Status save_user_session(const data::session::UserSession& session) const;

    // The blob of a usable row: status "ready", a blob, and a live asset.
    util::Result<std::optional<std::vector<std::uint8_t>>> load_asset_embedding(std::int64_t asset_id,
                                                                                 std::string_view model_key) const;
    // Ascending asset id.
    util::Result<std::vector<ActiveCanvasEmbedding>> load_library_embeddings(std::string_view model_key) const;
    // Assets with a live placement on the active board, each once, ascending asset id.
    util::Result<std::vector<ActiveCanvasEmbedding>> load_active_canvas_embeddings(std::string_view model_key) const;
    // Both writes take the original path the vector was (or is being) computed from: the job's text, or the
    // asset's path as its row stores it. When the asset's row holds another path the id has been reused for a
    // different image, and the write is refused ("cannot store embedding for asset {}: its original has changed").
    util::Status upsert_asset_embedding_blob(std::int64_t asset_id, std::string_view model_key,
                                             std::span<const float> values, std::string_view original_path) const;
    util::Status upsert_asset_embedding_status(std::int64_t asset_id, std::string_view model_key,
                                               std::uint64_t dimension, EmbeddingStatus status,
                                               std::optional<std::string_view> error,
                                               std::string_view original_path) const;
    // Live assets without a "ready" row for the key, ascending asset id.
    util::Result<std::vector<ImageEmbeddingJob>> missing_live_canvas_asset_jobs_for_model(
        std::string_view model_key) const;
    // Live assets only; an empty list opens no connection. More than 32766 ids fail at prepare. No order.
    util::Result<std::unordered_map<std::int64_t, std::filesystem::path>> asset_original_paths_for_assets(
        std::span<const std::int64_t> asset_ids) const;
    // (placement id, asset id) of live placements on the active board, ascending z_index, then placement id.
    util::Result<std::vector<std::pair<std::int64_t, std::int64_t>>> board_item_instances_for_assets(
        std::span<const std::int64_t> asset_ids) const;
    // ---- end ----
};

}  // namespace storage::db
