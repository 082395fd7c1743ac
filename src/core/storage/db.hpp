// The handle on one library folder and the way every library operation opens its connection.
// The handle holds paths only: each operation opens, uses and closes its own connection, so copies of the
// handle may be used from any thread without a lock (SQLite's WAL and busy timeout do the serialising).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/annotation.hpp"
#include "data/asset.hpp"
#include "data/board_item.hpp"
#include "data/session.hpp"
#include "storage/db_board_scope.hpp"
#include "storage/db_embeddings.hpp"
#include "storage/sqlite.hpp"
#include "util/result.hpp"

namespace storage::db {

// Marks the calling thread as the one whose library operations the user waits for (the window's): while it
// waits for another connection's lock, the other threads of this process that wait too let it go first, so that
// the window's write is not starved by a batch import's stream of commits. `false` takes the mark back.
void favour_calling_thread_for_locks(bool favoured = true);

// What `Library::create_board_content` stored, in the order it was given.
struct CreatedBoardContent {
    std::vector<data::board_item::BoardItemWithAsset> items;
    std::vector<data::annotation::CanvasAnnotation> annotations;
};

struct Library {
    std::filesystem::path originals_dir;
    std::filesystem::path thumbs_dir;
    std::filesystem::path db_path;

    bool operator==(const Library&) const = default;

    // Creates the folders and the database when missing and brings the schema up to date.
    static util::Result<Library> initialize(std::filesystem::path root);

    // A new connection on db_path with foreign keys on; closed when the returned object goes away.
    util::Result<sqlite::Connection> connection() const;
    // True once this process keeps the database's wal-index in its own memory (a full disk): its connections
    // then take turns on the file, so none may be held open between operations.
    bool connections_take_turns() const;

    // ---- boards, placements, annotations and the stacking order (db_boards.cpp, db_items.cpp,
    // db_annotations.cpp). Operations without a board id act on the active board. ----

    // Boards: live boards only, ascending id.
    util::Result<std::vector<data::board_item::Board>> list_boards() const;
    util::Result<std::vector<data::board_item::BoardSummary>> list_board_summaries() const;
    static util::Result<std::vector<data::board_item::BoardSummary>> list_board_summaries(
        sqlite::Connection& connection);
    // Stores the name unchanged and does not activate the board.
    util::Result<data::board_item::Board> create_board(std::string_view name) const;
    // Trims Unicode white space; a blank name changes nothing and opens no connection.
    util::Status rename_board(std::int64_t board_id, std::string_view name) const;
    // Archives the board with its placements and deletes its annotations; returns the board active afterwards.
    util::Result<std::int64_t> delete_board(std::int64_t board_id) const;
    util::Status set_active_board(std::int64_t board_id) const;
    util::Result<SessionViewport> load_session_viewport() const;

    // Annotations and the stacking order.
    util::Result<std::vector<data::annotation::CanvasAnnotation>> load_canvas_annotations() const;
    util::Result<data::annotation::CanvasAnnotation> create_canvas_annotation(
        data::annotation::CanvasAnnotationKind kind, std::string_view text,
        data::annotation::CanvasAnnotationTextSize text_size, data::annotation::CanvasAnnotationStrokeWidth stroke_width,
        data::annotation::CanvasAnnotationColor color, bool background_enabled, float start_x, float start_y,
        float end_x, float end_y) const;
    util::Status update_canvas_annotation(const data::annotation::CanvasAnnotation& annotation) const;
    util::Status archive_canvas_annotations(std::span<const std::int64_t> annotation_ids) const;
    util::Status delete_canvas_annotations(std::span<const std::int64_t> annotation_ids) const;
    util::Result<std::vector<data::board_item::CanvasStackItem>> load_canvas_stack_order() const;
    util::Status save_canvas_stack_order(std::span<const data::board_item::CanvasStackItem> order) const;

    // Assets and placements.
    util::Result<data::asset::ImageAsset> load_asset(std::int64_t asset_id) const;
    util::Status archive_assets(std::span<const std::int64_t> asset_ids) const;
    util::Result<std::vector<data::board_item::BoardItemWithAsset>> load_board_items() const;
    util::Status update_board_item(const data::board_item::BoardItem& item) const;
    // The same for many placements through one connection and one durable commit. Each item is its own
    // savepoint: a failing one rolls back alone, the others are written, and the last failure is returned. When
    // SQLite rolls the whole transaction back itself, every item is written again on its own and the last
    // failure of that pass is returned.
    util::Status update_board_items(std::span<const data::board_item::BoardItem> items) const;
    util::Status archive_board_items(std::span<const std::int64_t> item_ids) const;
    // The placements' rows as stored, live or archived and on any board, in the order of the ids; ids without a
    // row are left out. An empty list opens no connection.
    util::Result<std::vector<data::board_item::BoardItem>> load_board_item_records(
        std::span<const std::int64_t> item_ids) const;
    util::Result<std::vector<data::board_item::BoardLayoutItem>> load_board_layout_items() const;
    util::Result<std::vector<data::board_item::BoardLayoutItem>> load_board_layout_items_for_board(
        std::int64_t board_id) const;
    // The same, with none for a board that is missing or archived instead of a failure.
    util::Result<std::optional<std::vector<data::board_item::BoardLayoutItem>>> load_live_board_layout_items(
        std::int64_t board_id) const;
    // No check of the board: the caller has one.
    static util::Result<std::vector<data::board_item::BoardLayoutItem>> load_board_layout_items_for_board_id(
        sqlite::Connection& connection, std::int64_t board_id);
    util::Result<data::board_item::BoardItemWithAsset> create_board_item_from_asset(
        std::int64_t asset_id, std::int32_t z_index, float x, float y, float scale, float rotation) const;
    // Placements of live assets, then annotations, each with its entry on top of the active board's order in
    // the order given, all in one transaction: every row is stored or none. The records' ids are ignored; the
    // returned ones carry the new ids, the placements with their assets.
    util::Result<CreatedBoardContent> create_board_content(
        std::span<const data::board_item::BoardItem> items,
        std::span<const data::annotation::CanvasAnnotation> annotations) const;
    // One copy per id, in the order of the ids, moved by (target - source) and stacked on top of the board.
    util::Result<std::vector<data::board_item::BoardItemWithAsset>> duplicate_board_items(
        std::span<const std::int64_t> item_ids, float target_x, float target_y, float source_x,
        float source_y) const;
    // ---- end ----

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
    // ---- end of the file store ----

    // ---- Import, crop and crop-undo transactions (db_import.cpp) ----

    // Adds the asset of a stored original, its placement on a live board (rotation 0, z-index 0) and its stacking
    // entry on top, all or nothing. A pending original (see db_files.hpp) is recorded under its final name and
    // takes it just before the commit. The stored file is never removed.
    util::Result<data::board_item::BoardItemWithAsset> persist_imported_image_to_board(
        std::int64_t board_id, const std::filesystem::path& stored_path, std::string_view mime_type,
        std::uint32_t width, std::uint32_t height, float x, float y, float scale, std::uint64_t file_size) const;
    // Adds the cropped asset and points the placement at it with its new centre; the old asset stays. A pending
    // original is published as for an import.
    util::Result<data::asset::ImageAsset> create_asset_and_relink_board_item(
        std::int64_t item_id, const std::filesystem::path& stored_path, std::string_view mime_type,
        std::uint32_t width, std::uint32_t height, float x, float y, std::uint64_t file_size) const;
    // Writes the placement back as it was and deletes the cropped asset's row once nothing refers to it. Returns
    // that asset's stored path when the row was deleted, for the caller to remove the file and its caches.
    util::Result<std::optional<std::filesystem::path>> restore_board_item_and_maybe_remove_asset(
        const data::board_item::BoardItem& item, std::int64_t cropped_asset_id) const;
    // ---- end of the transactions ----
};

}  // namespace storage::db
