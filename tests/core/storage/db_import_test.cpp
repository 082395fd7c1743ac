// The import, crop and crop-undo transactions on a real library: their rows, their all-or-nothing failures, the
// board that goes away mid-import, and asset ids that SQLite hands out again after a crop undo.
#include "storage/db_import.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "storage/db.hpp"
#include "storage/db_files.hpp"
#include "support/result.hpp"
#include "support/test_library.hpp"
#include "util/format.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using data::board_item::BoardItem;

// Whole seconds since the epoch, the unit of imported_at. Tests read the clock before and after a
// call and expect the stored time between the two, both ends included, since call and reading may
// share a second.
std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The width is widened before multiplying, so the product is computed in size_t. A 4x4 image has
// 64 bytes, and the loop sets bytes 3, 7, up to 63 to 255. Opaque alpha matters because it decides
// the file type of the cache tiers.
std::vector<std::uint8_t> opaque_pixels(std::uint32_t width, std::uint32_t height, std::uint8_t value) {
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, value);
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return rgba;
}

// The order is whatever the file system gives. This is enough here because the callers expect one
// name or none.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().native());
    return names;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own library, and the
// ids handed out in one test don't affect another.
class Import : public ::testing::Test {
protected:
    support::TestLibrary lib;
    // This refers to the library held by the member above, so the two must stay in this order:
    // members are initialised in the order they are declared.
    const storage::db::Library& library = lib.library();

    // Builds a path without creating a file. Many tests import such a path directly, which works
    // because a name that is not pending needs no rename and the import records the path it is
    // given.
    fs::path stored(std::string_view name) const { return library.originals_dir / std::string(name); }

    std::int64_t count(std::string_view table) const {
        return lib.scalar(util::format("SELECT COUNT(*) FROM {}", table));
    }

    // Writes the row with plain SQL, so that a crop undo has dependent rows to remove. The model
    // key is part of what differs between two rows of the same asset.
    void add_embedding(std::int64_t asset_id, std::string_view model_key) const {
        lib.exec(util::format("INSERT INTO asset_embeddings (asset_id, model_key, dimension, status, updated_at) "
                              "VALUES ({}, '{}', 0, 'pending', 0)",
                              asset_id, model_key));
    }
};

TEST_F(Import, AddsTheAssetItsPlacementAndAStackingEntryOnTop) {
    const std::int64_t board = lib.add_board("Refs");
    const std::int64_t existing = lib.add_item(board, lib.add_asset());
    // Position 6 leaves a gap below it, which shows that a new entry goes above the highest
    // position and is not numbered by counting entries.
    lib.add_stack_entry(board, "placement", existing, 6);
    const std::int64_t before = now_seconds();

    // The coordinates and the scale are exact in binary floating point, so they can be compared as
    // text such as 12.5 in the rows below without rounding differences.
    auto imported = library.persist_imported_image_to_board(board, stored("1-0-photo.jpg"), "image/jpeg", 640, 480,
                                                            12.5f, -3.0f, 0.5f, 123456);
    ASSERT_TRUE(imported) << imported.error();

    const auto& asset = imported->asset;
    EXPECT_GT(asset.id, 0);
    EXPECT_EQ(asset.original_path, stored("1-0-photo.jpg"));
    EXPECT_EQ(asset.filename, "1-0-photo.jpg");
    EXPECT_EQ(asset.mime_type, "image/jpeg");
    EXPECT_EQ(asset.width, 640u);
    EXPECT_EQ(asset.height, 480u);
    EXPECT_EQ(asset.file_size, 123456u);
    EXPECT_GE(asset.imported_at, before);
    EXPECT_LE(asset.imported_at, now_seconds());
    EXPECT_EQ(imported->item, (BoardItem{imported->item.id, asset.id, 12.5f, -3.0f, 0.5f, 0.0f, 0, false}));

    // The returned record must equal what a new read from the database gives, so callers can use
    // it without loading the asset again.
    EXPECT_EQ(library.load_asset(asset.id), asset);
    EXPECT_EQ(lib.rows(util::format("SELECT board_id, asset_id, x, y, scale, rotation, z_index, archived "
                                    "FROM board_items WHERE id = {}",
                                    imported->item.id)),
              util::format("{}|{}|12.5|-3.0|0.5|0.0|0|0\n", board, asset.id));
    // The new placement gets 6 + 1 = 7 in the stacking table, while its own z_index stays 0. The
    // order on the board is therefore carried by the stacking entry.
    EXPECT_EQ(lib.stack_rows(board), util::format("placement {}@6, placement {}@7", existing, imported->item.id));
}

TEST_F(Import, AFileNameThatIsNotUtf8IsStoredAsImagePng) {
    const fs::path path = stored("1-0-\xFF\xFE.png");
    // Board 1 is there in a new library, so tests that don't care about the board use it without
    // adding one.
    auto imported = library.persist_imported_image_to_board(1, path, "image/png", 1, 1, 0, 0, 1, 10);
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_EQ(imported->asset.filename, "image.png");
    EXPECT_EQ(imported->asset.original_path, path) << "the record keeps the path as given";
    // The text column can't hold the two invalid bytes, so each is stored as the replacement
    // character U+FFFD. The returned record still has the raw path, which is the one that can open
    // the file.
    EXPECT_EQ(lib.rows("SELECT original_path, filename FROM assets"),
              util::format("'{}/1-0-\xEF\xBF\xBD\xEF\xBF\xBD.png'|'image.png'\n",
                           util::path_to_text(library.originals_dir)));
}

// A copied original waits under its pending name; the import's transaction gives it its final name just before
// the commit, so no kill or failure leaves a final-named original that no row names.
TEST_F(Import, APendingOriginalTakesItsFinalNameWithItsRowsOnly) {
    const fs::path pending = storage::db::pending_original_path(stored("1-0-photo.png"));
    std::ofstream(pending) << "pixels";
    // The caller passes the pending path, but the returned record and the row name the final one.
    // Code that runs after an import must use the returned path, because the pending one no longer
    // exists.
    auto imported = library.persist_imported_image_to_board(1, pending, "image/png", 1, 1, 0, 0, 1, 6);
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_EQ(imported->asset.original_path, stored("1-0-photo.png"));
    EXPECT_EQ(imported->asset.filename, "1-0-photo.png");
    EXPECT_EQ(names_in(library.originals_dir), std::vector<std::string>{"1-0-photo.png"});

    // Refused rows: the copy stays pending, for the caller (or the next start) to remove.
    const fs::path refused = storage::db::pending_original_path(stored("2-0-other.png"));
    std::ofstream(refused) << "pixels";
    // Board 99 doesn't exist, so the import is refused before the rename. Keeping the file is part
    // of the contract: the import doesn't delete a copy that it could not publish.
    EXPECT_FALSE(library.persist_imported_image_to_board(99, refused, "image/png", 1, 1, 0, 0, 1, 6));
    EXPECT_TRUE(fs::exists(refused));
    EXPECT_FALSE(fs::exists(stored("2-0-other.png")));

    // A final name already taken is never replaced (here the row is refused first): the copy stays pending.
    const fs::path clash = storage::db::pending_original_path(stored("1-0-photo.png"));
    std::ofstream(clash) << "other pixels";
    // Taken after the successful import, so the comparison shows that the refused one adds nothing
    // to it. The content check below then covers the file, which the database rows can't speak
    // for.
    const std::string before = lib.snapshot();
    EXPECT_EQ(support::error_of(library.persist_imported_image_to_board(1, clash, "image/png", 1, 1, 0, 0, 1, 6)),
              "failed to insert asset: UNIQUE constraint failed: assets.original_path");
    EXPECT_EQ(lib.snapshot(), before);
    std::ifstream kept(stored("1-0-photo.png"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "pixels");

    // A crop's new original likewise, with the relink of its placement.
    const fs::path crop = storage::db::pending_original_path(stored("3-0-photo-crop.png"));
    std::ofstream(crop) << "cropped";
    // The placement made by the first import is reused here. The crop goes through the same
    // publishing step, so its file also gets the final name together with its row.
    auto relinked = library.create_asset_and_relink_board_item(imported->item.id, crop, "image/png", 1, 1, 0, 0, 7);
    ASSERT_TRUE(relinked) << relinked.error();
    EXPECT_EQ(relinked->original_path, stored("3-0-photo-crop.png"));
    EXPECT_TRUE(fs::exists(stored("3-0-photo-crop.png")));
    EXPECT_FALSE(fs::exists(crop));
}

TEST_F(Import, RefusesABoardThatIsMissingOrArchived) {
    const std::int64_t archived = lib.add_board("Old");
    lib.exec(util::format("UPDATE boards SET archived = 1 WHERE id = {}", archived));
    const std::string before = lib.snapshot();
    // Both kinds of board give the same message with the id in it, so a caller can't tell from the
    // text whether the board was archived or never existed.
    for (std::int64_t board : {archived, std::int64_t{99}}) {
        EXPECT_EQ(support::error_of(library.persist_imported_image_to_board(board, stored("a.png"), "image/png", 1,
                                                                              1, 0, 0, 1, 1)),
                  util::format("cannot import to missing or archived board {}", board));
    }
    EXPECT_EQ(lib.snapshot(), before);
}

TEST_F(Import, ABoardArchivedDuringTheImportRollsEverythingBack) {
    const std::int64_t board = lib.add_board("Going away");
    // Stands in for a delete that lands between the first check and the insert.
    lib.exec(util::format("CREATE TRIGGER archive_meanwhile AFTER INSERT ON assets BEGIN "
                          "UPDATE boards SET archived = 1 WHERE id = {}; END;",
                          board));
    // Taken with the trigger in place and the board still live. The first check therefore passes,
    // the asset insert archives the board, and a later check inside the same transaction must find
    // that out. The final comparison proves that the whole sequence was undone.
    const std::string before = lib.snapshot();
    EXPECT_EQ(support::error_of(
                  library.persist_imported_image_to_board(board, stored("a.png"), "image/png", 1, 1, 0, 0, 1, 1)),
              util::format("cannot import to missing or archived board {}", board));
    EXPECT_EQ(lib.snapshot(), before) << "no asset, and the trigger's own archiving rolled back with it";
}

TEST_F(Import, EveryFailingStepLeavesNothingBehind) {
    const std::int64_t board = lib.add_board("Refs");
    // The triggers follow the order of the inserts: asset, placement, stacking entry. Each case
    // gets one step further, so more earlier work has to be rolled back. The last case needs no
    // trigger: 2^63 is one more than SQLite's signed 64-bit integers can hold, and it is refused
    // when the value is bound.
    const struct {
        const char* trigger;  // event and table of the injected failure; empty for none
        std::uint64_t file_size;
        std::string message;
    } cases[] = {
        {"BEFORE INSERT ON assets", 1, "failed to insert asset: injected"},
        {"BEFORE INSERT ON board_items", 1, "failed to insert board item: injected"},
        {"BEFORE INSERT ON canvas_stack_items", 1, "failed to append canvas stack item: injected"},
        {"", std::uint64_t{1} << 63, "failed to insert asset: parameter 6: 9223372036854775808 out of range"},
    };
    for (const auto& c : cases) {
        if (*c.trigger) lib.inject_failure("injected_failure", c.trigger);
        // Taken after the trigger is installed, so the import is all that happens between the two
        // snapshots.
        const std::string before = lib.snapshot();
        EXPECT_EQ(support::error_of(library.persist_imported_image_to_board(board, stored("a.png"), "image/png", 1,
                                                                              1, 0, 0, 1, c.file_size)),
                  c.message);
        EXPECT_EQ(lib.snapshot(), before) << c.message;
        // The trigger has to go before the next case. A failure left on assets would stop every
        // later import at its first step and hide the steps still to be tested.
        if (*c.trigger) lib.exec("DROP TRIGGER injected_failure");
    }
}

TEST_F(Import, AFailedCacheCleanupRollsBackAndIsReportedUnchanged) {
    // With no higher id in the table, SQLite gives the next asset the highest id plus one. The
    // folder below can therefore be named for an asset that doesn't exist yet.
    const std::int64_t next_id = lib.add_asset() + 1;
    // The folder's name starts with the prefix that the cache removal looks for, and the removal
    // can't delete a directory. Clearing old tiers for the new id therefore fails after the asset
    // row was inserted.
    fs::create_directory(library.thumbs_dir / util::format("asset-{}-in-the-way", next_id));
    const std::string before = lib.snapshot();

    auto imported = library.persist_imported_image_to_board(1, stored("a.png"), "image/png", 1, 1, 0, 0, 1, 1);
    EXPECT_EQ(support::error_of(imported), "failed to remove asset preview: Is a directory");
    EXPECT_EQ(lib.snapshot(), before);
    // The failed import gave its id back with the rollback, so the relink is offered the same id
    // and meets the same folder. The count of one at the end is the asset added at the start.
    auto relinked = library.create_asset_and_relink_board_item(lib.add_item(1, 1), stored("b.png"), "image/png", 1,
                                                               1, 0, 0, 1);
    EXPECT_EQ(support::error_of(relinked), "failed to remove asset preview: Is a directory");
    EXPECT_EQ(count("assets"), 1);
}

TEST_F(Import, RelinkPointsThePlacementAtANewAssetAndKeepsTheRest) {
    const std::int64_t board = lib.add_board("Refs");
    const std::int64_t old_asset = lib.add_asset(800, 600);
    // The values differ from those passed to the crop, so the row below shows where each came
    // from: asset, x and y are from the crop, while scale, rotation, z_index and board are the old
    // ones.
    const std::int64_t item = lib.add_item(board, old_asset, 4, 10.0f, 20.0f, 0.25f);
    lib.exec(util::format("UPDATE board_items SET rotation = 0.5 WHERE id = {}", item));
    lib.add_stack_entry(board, "placement", item, 3);

    auto cropped = library.create_asset_and_relink_board_item(item, stored("1-0-a-crop.png"), "image/png", 200, 100,
                                                              -5.0f, 7.0f, 999);
    ASSERT_TRUE(cropped) << cropped.error();
    EXPECT_EQ(cropped->filename, "1-0-a-crop.png");
    EXPECT_EQ(cropped->width, 200u);
    EXPECT_EQ(lib.rows(util::format("SELECT asset_id, x, y, scale, rotation, z_index, archived, board_id "
                                    "FROM board_items WHERE id = {}",
                                    item)),
              util::format("{}|-5.0|7.0|0.25|0.5|4|0|{}\n", cropped->id, board));
    // The stacking entry names the placement and not the asset, so the crop keeps its place in the
    // stack at 3 without a change to that table.
    EXPECT_EQ(lib.stack_rows(board), util::format("placement {}@3", item));
    EXPECT_TRUE(library.load_asset(old_asset)) << "the old asset stays for the undo";

    // The failure comes at the update of the placement. The equal snapshots show that the new
    // asset doesn't stay behind without a placement.
    lib.inject_failure("no_relink", "BEFORE UPDATE ON board_items");
    const std::string before = lib.snapshot();
    EXPECT_EQ(support::error_of(library.create_asset_and_relink_board_item(item, stored("again.png"), "image/png", 1,
                                                                             1, 0, 0, 1)),
              util::format("failed to relink board item {}: injected", item));
    EXPECT_EQ(lib.snapshot(), before);
}

TEST_F(Import, UndoDeletesTheCroppedAssetOnlyWhenNothingRefersToIt) {
    const std::int64_t board = lib.add_board("Refs");
    const std::int64_t source = lib.add_asset();
    const struct {
        const char* label;
        int other_placements;  // further placements of the cropped asset
        bool other_archived;
    } cases[] = {{"no other reference", 0, false}, {"a live duplicate", 1, false}, {"an archived duplicate", 1, true}};
    for (const auto& c : cases) {
        const std::int64_t item = lib.add_item(board, source, 2, 1.0f, 2.0f, 3.0f);
        // The undo works from this copy of the placement and not from anything kept in the
        // database, so the caller must take it before the crop.
        const BoardItem before_crop{item, source, 1.0f, 2.0f, 3.0f, 0.0f, 2, false};
        // The name contains the placement's id because original_path is unique in assets, and the
        // crops of the later cases share this library with the assets that earlier cases leave
        // behind.
        auto cropped = library.create_asset_and_relink_board_item(item, stored(util::format("{}-crop.png", item)),
                                                                  "image/png", 5, 5, 9.0f, 9.0f, 50);
        ASSERT_TRUE(cropped) << cropped.error();
        add_embedding(cropped->id, "model-a");
        add_embedding(cropped->id, "model-b");
        for (int i = 0; i < c.other_placements; ++i) {
            const std::int64_t copy = lib.add_item(board, cropped->id);
            if (c.other_archived) lib.exec(util::format("UPDATE board_items SET archived = 1 WHERE id = {}", copy));
        }

        // The returned path is the deleted asset's original, for the caller to remove from disk.
        // An empty value means that the asset is still in use and its file must stay.
        auto restored = library.restore_board_item_and_maybe_remove_asset(before_crop, cropped->id);
        ASSERT_TRUE(restored) << c.label << ": " << restored.error();
        EXPECT_EQ(lib.rows(util::format("SELECT asset_id, x, y, scale, z_index, archived FROM board_items "
                                        "WHERE id = {}",
                                        item)),
                  util::format("{}|1.0|2.0|3.0|2|0\n", source))
            << c.label;
        // An archived placement counts as a reference just like a live one. It still points at the
        // asset's row, so deleting that row would leave it without an image.
        const bool removed = c.other_placements == 0;
        EXPECT_EQ(*restored, removed ? std::optional(cropped->original_path) : std::nullopt) << c.label;
        EXPECT_EQ(lib.scalar(util::format("SELECT COUNT(*) FROM assets WHERE id = {}", cropped->id)), removed ? 0 : 1)
            << c.label;
        EXPECT_EQ(lib.scalar(util::format("SELECT COUNT(*) FROM asset_embeddings WHERE asset_id = {}", cropped->id)),
                  removed ? 0 : 2)
            << c.label << ": embeddings go with the row through the cascade";
    }
}

TEST_F(Import, UndoWhoseAssetIsGoneStillRestoresThePlacement) {
    const std::int64_t asset = lib.add_asset();
    const std::int64_t item = lib.add_item(1, asset);
    const BoardItem previous{item, asset, 4.0f, 5.0f, 2.0f, 1.5f, 7, true};

    // No asset has the id 12345, so there is nothing to delete and no file to report. The missing
    // asset must not keep the placement from being restored.
    auto restored = library.restore_board_item_and_maybe_remove_asset(previous, 12345);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(*restored, std::nullopt);
    EXPECT_EQ(lib.rows(util::format("SELECT asset_id, x, y, scale, rotation, z_index, archived FROM board_items "
                                    "WHERE id = {}",
                                    item)),
              util::format("{}|4.0|5.0|2.0|1.5|7|1\n", asset))
        << "archived true archives the placement again";
}

TEST_F(Import, AFailingUndoStepLeavesNothingChanged) {
    const std::int64_t source = lib.add_asset();
    const std::int64_t item = lib.add_item(1, source);
    auto cropped =
        library.create_asset_and_relink_board_item(item, stored("c.png"), "image/png", 1, 1, 3.0f, 3.0f, 1);
    ASSERT_TRUE(cropped) << cropped.error();
    const BoardItem previous{item, source, 0.0f, 0.0f, 1.0f, 0.0f, 0, false};
    const struct {
        const char* trigger;
        std::string message;
    } cases[] = {
        {"BEFORE UPDATE ON board_items", util::format("failed to restore board item {}: injected", item)},
        {"BEFORE DELETE ON assets", util::format("failed to delete asset {}: injected", cropped->id)},
    };
    for (const auto& c : cases) {
        lib.inject_failure("injected_failure", c.trigger);
        const std::string before = lib.snapshot();
        EXPECT_EQ(support::error_of(library.restore_board_item_and_maybe_remove_asset(previous, cropped->id)),
                  c.message);
        EXPECT_EQ(lib.snapshot(), before) << c.message;
        lib.exec("DROP TRIGGER injected_failure");
    }
}

TEST_F(Import, OperationsReportAConnectionThatCannotOpen) {
    // The library object still exists, but its folder is gone. Each operation opens its own
    // connection and fails there, so the arguments below are never used and can be simple
    // placeholders.
    lib.remove_root();
    for (const std::string& error :
         {support::error_of(library.persist_imported_image_to_board(1, stored("a.png"), "image/png", 1, 1, 0, 0, 1,
                                                                    1)),
          support::error_of(library.create_asset_and_relink_board_item(1, stored("a.png"), "image/png", 1, 1, 0, 0,
                                                                       1)),
          support::error_of(library.restore_board_item_and_maybe_remove_asset(BoardItem{}, 1))}) {
        EXPECT_THAT(error, ::testing::StartsWith("failed to open library database: "));
    }
}

// The whole crop round trip as the crop flow drives it, ending in the id that SQLite gives out again.
TEST_F(Import, AReusedAssetIdFindsNoTierOfTheEarlierImage) {
    const auto pixels = opaque_pixels(4, 4, 90);
    // The stored file is still pending at this point. The import below publishes it, and from then
    // on this variable holds a name that no longer exists.
    auto original = library.store_clipboard_image(pixels, 4, 4);
    ASSERT_TRUE(original) << original.error();
    auto imported = library.persist_imported_image_to_board(1, *original, "image/png", 4, 4, 0, 0, 1, 100);
    ASSERT_TRUE(imported) << imported.error();

    // 1. Crop: a new original, the placement relinked to a new asset, and that asset's tiers written.
    auto crop_file = library.store_cropped_rgba_image("clipboard-crop", pixels, 4, 4);
    ASSERT_TRUE(crop_file) << crop_file.error();
    // The crop's asset now has the highest id in the table. This is what the last step depends on,
    // since deleting a lower id would not make SQLite hand it out again.
    auto cropped = library.create_asset_and_relink_board_item(imported->item.id, *crop_file, "image/png", 4, 4, 1.0f,
                                                              1.0f, 100);
    ASSERT_TRUE(cropped) << cropped.error();
    // Tier files are named by asset id, side and tier, with nothing about the image itself. A
    // later asset with the same id would find these two files under its own name.
    ASSERT_TRUE(library.store_canvas_image_cache_for_tier(cropped->id, 256, 0, pixels, 4, 4));
    ASSERT_TRUE(library.store_canvas_image_cache_for_tier(cropped->id, 2000, 1, pixels, 4, 4));

    // 2. Undo, and the cleanup of the tiers fails to happen: only the original goes.
    auto restored = library.restore_board_item_and_maybe_remove_asset(imported->item, cropped->id);
    ASSERT_TRUE(restored) << restored.error();
    // crop_file still holds the pending name from before the relink, so the published name is
    // derived from it to compare with the path that the undo returns.
    const fs::path published_crop = *storage::db::final_original_path(*crop_file);
    ASSERT_EQ(*restored, std::optional(published_crop));
    // The first star takes the value out of the result, the second takes the path out of the
    // optional. The assertion above has already ruled out an empty one.
    EXPECT_EQ(library.remove_stored_original(**restored), true);
    EXPECT_FALSE(fs::exists(published_crop));
    EXPECT_FALSE(fs::exists(*crop_file));
    // The undo goes back to the first image, so its file must survive the removal of the crop's
    // file.
    EXPECT_TRUE(fs::exists(*storage::db::final_original_path(*original)));

    // 3. The next import takes the freed id and must not inherit the crop's tiers.
    auto again = library.persist_imported_image_to_board(1, library.originals_dir / "other.png", "image/png", 4, 4, 0,
                                                         0, 1, 100);
    ASSERT_TRUE(again) << again.error();
    ASSERT_EQ(again->asset.id, cropped->id) << "SQLite reuses the highest id once its row is deleted";
    EXPECT_EQ(library.canvas_image_cache_path_for_tier(again->asset.id, 256, 0), std::nullopt);
    EXPECT_EQ(library.canvas_image_cache_path_for_tier(again->asset.id, 2000, 1), std::nullopt);
    // The import clears all files with the prefix of its new id before it commits. An empty folder
    // shows that both stale tiers were deleted and not merely passed over by the lookup.
    EXPECT_TRUE(names_in(library.thumbs_dir).empty());
}

}  // namespace
