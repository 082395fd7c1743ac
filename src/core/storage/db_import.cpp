// The import, crop and crop-undo transactions: the only operations that create asset rows, and the one that
// deletes them. Each runs in one deferred transaction whose first statement is a write.
#include "storage/db_import.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "storage/db.hpp"
#include "storage/db_board_scope.hpp"
#include "storage/db_files.hpp"
#include "util/format.hpp"
#include "util/text.hpp"

namespace storage::db {

namespace fs = std::filesystem;

namespace {

std::int64_t seconds_since_epoch() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

std::string stored_file_name(const fs::path& stored_path) {
    const std::string name = stored_path.filename().native();
    if (name.empty() || !util::is_valid_utf8(name)) return "image.png";
    return name;
}

util::Status require_live_board(sqlite::Connection& connection, std::int64_t board_id) {
    auto live = board_is_non_archived(connection, board_id);
    if (!live) return util::fail(std::move(live.error()));
    if (!*live) return util::fail(util::format("cannot import to missing or archived board {}", board_id));
    return {};
}

// Commits a transaction that records `stored_path`: a pending original takes its final name just before the
// commit, and goes back to its pending name when the commit fails, so no final-named original is left that no
// row names. `what` names the transaction in the commit's failure.
util::Status commit_with_original(sqlite::Transaction& transaction, const fs::path& stored_path,
                                  std::string_view what) {
    const bool pending = final_original_path(stored_path).has_value();
    if (pending) {
        if (auto published = publish_pending_original(stored_path); !published) {
            return util::fail(util::format("failed to store original: {}", published.error()));
        }
    }
    if (auto committed = transaction.commit(); !committed) {
        if (pending) withdraw_published_original(stored_path);
        return util::fail(util::format("failed to commit {}: {}", what, committed.error()));
    }
    return {};
}

}  // namespace

util::Result<data::asset::ImageAsset> insert_asset_row(sqlite::Connection& connection, const fs::path& stored_path,
                                                       std::string_view mime_type, std::uint32_t width,
                                                       std::uint32_t height, std::uint64_t file_size) {
    data::asset::ImageAsset asset;
    asset.original_path = stored_path;
    asset.filename = stored_file_name(stored_path);
    asset.mime_type = std::string(mime_type);
    asset.width = width;
    asset.height = height;
    asset.file_size = file_size;
    asset.imported_at = seconds_since_epoch();
    // The wrapper refuses a file size above INT64_MAX rather than storing it wrapped.
    auto inserted = connection.execute(
        "INSERT INTO assets ( original_path, filename, mime_type, width, height, file_size, imported_at ) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        util::path_to_text(stored_path), asset.filename, asset.mime_type, std::int64_t{width},
        std::int64_t{height}, file_size, asset.imported_at);
    if (!inserted) return util::fail(util::format("failed to insert asset: {}", inserted.error()));
    asset.id = connection.last_insert_rowid();
    return asset;
}

util::Result<data::board_item::BoardItemWithAsset> Library::persist_imported_image_to_board(
    std::int64_t board_id, const fs::path& stored_path, std::string_view mime_type, std::uint32_t width,
    std::uint32_t height, float x, float y, float scale, std::uint64_t file_size) const {
    auto connection = this->connection();
    if (!connection) return util::fail(std::move(connection.error()));
    if (auto live = require_live_board(*connection, board_id); !live) return util::fail(std::move(live.error()));

    // A pending original is recorded under its final name, which it takes just before the rows commit.
    const fs::path final_path = final_original_path(stored_path).value_or(stored_path);
    auto transaction = sqlite::Transaction::begin(*connection);
    if (!transaction) return util::fail(util::format("failed to start transaction: {}", transaction.error()));
    auto asset = insert_asset_row(*connection, final_path, mime_type, width, height, file_size);
    if (!asset) return util::fail(std::move(asset.error()));
    // The board may have been deleted since the check above; inside the transaction the answer holds until commit.
    if (auto live = require_live_board(*connection, board_id); !live) return util::fail(std::move(live.error()));

    data::board_item::BoardItem item{.id = 0, .asset_id = asset->id, .x = x, .y = y, .scale = scale,
                                     .rotation = 0.0f, .z_index = 0, .archived = false};
    auto placed = connection->execute(
        "INSERT INTO board_items ( board_id, asset_id, x, y, scale, rotation, z_index, archived ) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        board_id, item.asset_id, item.x, item.y, item.scale, item.rotation, item.z_index, item.archived);
    if (!placed) return util::fail(util::format("failed to insert board item: {}", placed.error()));
    item.id = connection->last_insert_rowid();
    if (auto stacked = append_canvas_stack_item(*connection, board_id, data::board_item::CanvasStackItem::placement(item.id));
        !stacked) {
        return util::fail(std::move(stacked.error()));
    }
    // Asset ids are reused once the highest row is deleted (a crop undo does that); tiers of the earlier image
    // must not be found under the new id.
    if (auto cleared = remove_asset_canvas_caches(asset->id); !cleared) return util::fail(std::move(cleared.error()));
    if (auto committed = commit_with_original(*transaction, stored_path, "transaction"); !committed) {
        return util::fail(std::move(committed.error()));
    }
    return data::board_item::BoardItemWithAsset{item, std::move(*asset)};
}

util::Result<data::asset::ImageAsset> Library::create_asset_and_relink_board_item(
    std::int64_t item_id, const fs::path& stored_path, std::string_view mime_type, std::uint32_t width,
    std::uint32_t height, float x, float y, std::uint64_t file_size) const {
    auto connection = this->connection();
    if (!connection) return util::fail(std::move(connection.error()));
    auto transaction = sqlite::Transaction::begin(*connection);
    if (!transaction) {
        return util::fail(util::format("failed to start relink transaction: {}", transaction.error()));
    }
    const fs::path final_path = final_original_path(stored_path).value_or(stored_path);
    auto asset = insert_asset_row(*connection, final_path, mime_type, width, height, file_size);
    if (!asset) return util::fail(std::move(asset.error()));
    auto relinked =
        connection->execute("UPDATE board_items SET asset_id = ?1, x = ?2, y = ?3 WHERE id = ?4", asset->id, x, y,
                            item_id);
    if (!relinked) return util::fail(util::format("failed to relink board item {}: {}", item_id, relinked.error()));
    if (auto cleared = remove_asset_canvas_caches(asset->id); !cleared) return util::fail(std::move(cleared.error()));
    if (auto committed = commit_with_original(*transaction, stored_path, "relink transaction"); !committed) {
        return util::fail(std::move(committed.error()));
    }
    return asset;
}

util::Result<std::optional<fs::path>> Library::restore_board_item_and_maybe_remove_asset(
    const data::board_item::BoardItem& item, std::int64_t cropped_asset_id) const {
    auto connection = this->connection();
    if (!connection) return util::fail(std::move(connection.error()));
    auto transaction = sqlite::Transaction::begin(*connection);
    if (!transaction) {
        return util::fail(util::format("failed to start restore transaction: {}", transaction.error()));
    }
    auto restored = connection->execute(
        "UPDATE board_items SET asset_id = ?1, x = ?2, y = ?3, scale = ?4, rotation = ?5, z_index = ?6, "
        "archived = ?7 WHERE id = ?8",
        item.asset_id, item.x, item.y, item.scale, item.rotation, item.z_index, item.archived, item.id);
    if (!restored) return util::fail(util::format("failed to restore board item {}: {}", item.id, restored.error()));

    // A path that cannot be read only means there is no file to hand back for deletion.
    std::optional<fs::path> original_path;
    auto path_text = connection->query_one("SELECT original_path FROM assets WHERE id = ?1",
                                           [](const sqlite::Row& row) { return row.text(0); }, cropped_asset_id);
    if (path_text) original_path = fs::path(*path_text);

    auto references = connection->query_one("SELECT COUNT(*) FROM board_items WHERE asset_id = ?1",
                                            [](const sqlite::Row& row) { return row.i64(0); }, cropped_asset_id);
    if (!references) {
        return util::fail(util::format("failed to inspect asset references for {}: {}", cropped_asset_id,
                                       references.error()));
    }
    if (*references == 0) {
        // Its embedding rows go with it through the foreign key's cascade.
        if (auto deleted = connection->execute("DELETE FROM assets WHERE id = ?1", cropped_asset_id); !deleted) {
            return util::fail(util::format("failed to delete asset {}: {}", cropped_asset_id, deleted.error()));
        }
    } else {
        original_path.reset();
    }
    if (auto committed = transaction->commit(); !committed) {
        return util::fail(util::format("failed to commit restore transaction: {}", committed.error()));
    }
    return original_path;
}

}  // namespace storage::db
