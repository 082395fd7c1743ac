// The routine that puts new placements and annotations on a board with their stacking entries on top, shared by
// the single creates and the paste's batch of storage::db::Library. It runs on the caller's connection, inside
// the caller's transaction, and opens none of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "data/annotation.hpp"
#include "data/asset.hpp"
#include "data/board_item.hpp"
#include "storage/sqlite.hpp"
#include "util/result.hpp"

namespace storage::db {

// A new live placement: board, asset, x, y, scale, rotation, z-index, archived flag (?1 to ?8).
inline constexpr std::string_view kInsertPlacement =
    "INSERT INTO board_items ( board_id, asset_id, x, y, scale, rotation, z_index, archived ) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

// A live asset by its id (?1), and the reading of its row (db_items.cpp); no row means missing or archived.
inline constexpr std::string_view kLiveAssetQuery =
    "SELECT id, original_path, filename, mime_type, width, height, file_size, imported_at FROM assets "
    "WHERE id = ?1 AND archived = 0";
util::Result<data::asset::ImageAsset> read_asset_row(const sqlite::Row& row);

// Each statement is prepared once and reused, and the board's top stacking index is read once: a paste of
// twenty thousand items costs twenty thousand steps, not twenty thousand prepares and scans of the order.
// One thread, one connection; not for use once the transaction has ended.
class BoardContentWriter {
public:
    BoardContentWriter(sqlite::Connection& connection, std::int64_t board_id)
        : connection_(&connection), board_id_(board_id) {}

    // A placement of a live asset (its id and archived flag are ignored) and its entry on top of the order.
    // Fails with "failed to load asset {}: {}" for an asset that is missing or archived.
    util::Result<data::board_item::BoardItemWithAsset> add_item(const data::board_item::BoardItem& item);
    // An annotation (its id and archived flag are ignored) and its entry on top of the order.
    util::Result<data::annotation::CanvasAnnotation> add_annotation(data::annotation::CanvasAnnotation annotation);
    // Puts the item above everything on the board, one past the highest stored index (gaps and entries of items
    // that are no longer live count). An item already in the order is moved to the top.
    util::Status stack_on_top(const data::board_item::CanvasStackItem& item);

private:
    util::Result<data::asset::ImageAsset> live_asset(std::int64_t asset_id);

    sqlite::Connection* connection_;
    std::int64_t board_id_;
    sqlite::Statement asset_query_;
    sqlite::Statement insert_item_;
    sqlite::Statement insert_annotation_;
    sqlite::Statement insert_stack_entry_;
    std::optional<std::int64_t> next_stack_index_;  // read on the first entry
    std::unordered_map<std::int64_t, data::asset::ImageAsset> assets_;
};

}  // namespace storage::db
