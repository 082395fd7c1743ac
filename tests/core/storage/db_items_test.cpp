// Assets and placements on a real library: loading, updating, archiving, duplicating, creating and layout rectangles.
#include <gtest/gtest.h>

#include <vector>

#include "storage/db.hpp"
#include "support/result.hpp"
#include "support/test_library.hpp"

namespace {

using data::asset::ImageAsset;
using data::board_item::BoardItem;
using data::board_item::BoardItemWithAsset;
using data::board_item::BoardLayoutItem;
using data::board_item::CanvasStackItem;
using support::error_of;
using support::TestLibrary;

// Collects the placement ids in the order the load returned them, so a comparison checks order as
// well as membership. A failed load gives an empty list. A test that expects no rows should
// therefore check the result itself, since an empty list here can also mean an error.
std::vector<std::int64_t> ids_of(const util::Result<std::vector<BoardItemWithAsset>>& items) {
    std::vector<std::int64_t> ids;
    if (items) {
        for (const auto& entry : *items) ids.push_back(entry.item.id);
    }
    return ids;
}

// Archived and unknown assets give the same kind of failure, with the id in the message, so a
// caller cannot tell the two apart from the error.
TEST(Assets, LoadAssetReturnsLiveAssetsOnly) {
    TestLibrary lib;
    const auto asset = lib.add_asset(640, 480);
    auto loaded = lib->load_asset(asset);
    ASSERT_TRUE(loaded) << loaded.error();
    // The last two values, 1001 and 1700000001, are the file size and import time that the fixture
    // gives its first asset. The path must lie under the library's own originals folder.
    EXPECT_EQ(*loaded, (ImageAsset{asset, lib->originals_dir / "asset-1.png", "asset-1.png", "image/png", 640, 480,
                                   1001, 1700000001}));

    // Setting the column directly changes the asset row alone, so what follows depends only on the
    // filter in load_asset and not on archive_assets.
    lib.exec(util::format("UPDATE assets SET archived = 1 WHERE id = {}", asset));
    EXPECT_EQ(error_of(lib->load_asset(asset)), "failed to load asset 1: Query returned no rows");
    EXPECT_EQ(error_of(lib->load_asset(12)), "failed to load asset 12: Query returned no rows");
}

// The rows that must be left out all have z_index 0, which would sort them between the expected
// rows if a filter were missing.
TEST(Placements, LoadOrdersByZIndexThenIdAndSkipsArchivedAssets) {
    TestLibrary lib;
    const auto other = lib.add_board("Other");
    const auto asset = lib.add_asset();
    const auto archived_asset = lib.add_asset();
    // a and b share z_index 5, so only the id can order them; a is inserted first and has the
    // smaller id.
    const auto a = lib.add_item(1, asset, 5, 10.0f, 20.0f, 0.5f);
    const auto b = lib.add_item(1, asset, 5);
    lib.add_item(1, archived_asset, 0);
    const auto archived = lib.add_item(1, asset, 0);
    lib.add_item(other, asset, 0);
    // Inserted last but with the lowest z_index, so a load ordered by id alone would put this row
    // at the end instead of the front.
    const auto back = lib.add_item(1, asset, -1);
    lib.exec(util::format("UPDATE assets SET archived = 1 WHERE id = {}", archived_asset));
    lib.exec(util::format("UPDATE board_items SET archived = 1 WHERE id = {}", archived));
    lib.exec(util::format("UPDATE board_items SET rotation = 0.75 WHERE id = {}", a));

    auto items = lib->load_board_items();
    ASSERT_TRUE(items) << items.error();
    EXPECT_EQ(ids_of(items), (std::vector<std::int64_t>{back, a, b}));
    // Index 1 is a, after back at z_index -1. The whole record is compared, so the joined asset
    // must equal what load_asset returns for the same id.
    EXPECT_EQ((*items)[1], (BoardItemWithAsset{BoardItem{a, asset, 10.0f, 20.0f, 0.5f, 0.75f, 5, false},
                                               *lib->load_asset(asset)}));

    // After the asset is archived, its placements go too.
    const std::vector<std::int64_t> assets{asset};
    // error_of gives an empty string for success, which is why a successful write is compared with
    // "" throughout these tests.
    ASSERT_EQ(error_of(lib->archive_assets(assets)), "");
    EXPECT_EQ(lib->load_board_items()->size(), 0u);
}

// An update is keyed by id alone: it also reaches a row that is already archived, and it leaves
// the stacking table untouched.
TEST(Placements, UpdateWritesEveryMutableColumnWhateverTheState) {
    TestLibrary lib;
    const auto asset = lib.add_asset();
    const auto item = lib.add_item(1, asset);
    lib.add_stack_entry(1, "placement", item, 0);

    // The fields run id, asset, x, y, scale, rotation, z_index, archived. Negative coordinates and
    // a negative z_index are valid and must come back unchanged.
    const BoardItem moved{item, asset, -4.5f, 8.0f, 2.0f, 3.14159f, -7, false};
    ASSERT_EQ(error_of(lib->update_board_item(moved)), "");
    EXPECT_EQ(lib->load_board_items()->front().item, moved);

    // Archiving through an update leaves the stacking entry; writing archived false brings the placement back.
    BoardItem archived = moved;
    // Only the flag differs from moved, so the later write of moved restores the row exactly.
    archived.archived = true;
    ASSERT_EQ(error_of(lib->update_board_item(archived)), "");
    EXPECT_TRUE(lib->load_board_items()->empty());
    // This is where an update differs from archive_board_items, which deletes the stacking entry.
    // Because the entry survives here, the placement returns at its old position 0.
    EXPECT_EQ(lib.stack_rows(1), util::format("placement {}@0", item));
    ASSERT_EQ(error_of(lib->update_board_item(moved)), "");
    EXPECT_EQ(ids_of(lib->load_board_items()), (std::vector<std::int64_t>{item}));

    // An id with no row is not an error: the update matches nothing and still reports success. A
    // caller cannot use the result to learn whether the placement exists.
    EXPECT_EQ(error_of(lib->update_board_item(BoardItem{.id = 404})), "");
}

// A batch update is not all or nothing. It returns an error when one placement fails, yet the
// placements before and after it are stored, so an error does not mean that nothing changed.
TEST(Placements, UpdatingManyWritesEachAndRollsBackOnlyTheFailingOne) {
    TestLibrary lib;
    const auto asset = lib.add_asset();
    const auto a = lib.add_item(1, asset, 0);
    const auto b = lib.add_item(1, asset, 1, 5.0f, 6.0f);
    const auto c = lib.add_item(1, asset, 2);
    // RAISE(ABORT) undoes the current statement but leaves the transaction open, so the write to a
    // survives and the write to c can still follow. The trigger matches only b, the middle of the
    // three.
    lib.exec(util::format("CREATE TRIGGER fail_one BEFORE UPDATE ON board_items WHEN NEW.id = {} "
                          "BEGIN SELECT RAISE(ABORT, 'injected'); END",
                          b));
    // The z_index values stay 0, 1 and 2, so the loaded rows come back in the same order as this
    // list and can be compared by index.
    const std::vector<BoardItem> moved{{a, asset, 1.0f, 2.0f, 1.0f, 0.0f, 0, false},
                                       {b, asset, 3.0f, 4.0f, 1.0f, 0.0f, 1, false},
                                       {c, asset, 7.0f, 8.0f, 2.0f, 0.5f, 2, false}};
    EXPECT_EQ(error_of(lib->update_board_items(moved)), "failed to update board item: injected");

    const auto items = lib->load_board_items();
    ASSERT_TRUE(items) << items.error();
    ASSERT_EQ(items->size(), 3u);
    EXPECT_EQ((*items)[0].item, moved[0]);
    // The stored x is 5 and the refused update carried 3, so a 3 here would mean that the failing
    // write had gone through.
    EXPECT_EQ((*items)[1].item.x, 5.0f) << "the failing item keeps its stored place";
    EXPECT_EQ((*items)[2].item, moved[2]);

    // An empty batch counts as success.
    EXPECT_EQ(error_of(lib->update_board_items({})), "");
}

TEST(Placements, UpdatingManyAfterSqliteRolledBackWritesTheOthersOneByOne) {
    // RAISE(ROLLBACK) ends the whole transaction, as SQLite may on a full disk or an I/O error: the placements
    // written before the failing one are gone, and the later ones would run outside any transaction.
    TestLibrary lib;
    const auto asset = lib.add_asset();
    std::vector<BoardItem> moved;
    // Each placement is stored at 0, 0 and moved to its own place: i = 0 goes to 10, 20 and i = 4
    // to 50, 100. The z_index equals i, so loaded rows line up with moved.
    for (int i = 0; i < 5; ++i) {
        const auto id = lib.add_item(1, asset, i, 0.0f, 0.0f);
        moved.push_back(BoardItem{id, asset, 10.0f * (i + 1), 20.0f * (i + 1), 1.5f, 0.25f, i, false});
    }
    // The refused placement is the third of five, so two writes come before it and are lost with
    // the transaction, and two come after it. The trigger stays installed, so another attempt at
    // the same placement would be refused again.
    lib.exec(util::format("CREATE TRIGGER end_all BEFORE UPDATE ON board_items WHEN NEW.id = {} "
                          "BEGIN SELECT RAISE(ROLLBACK, 'placement refused'); END",
                          moved[2].id));
    // The message is that of the refused placement, not one about the transaction that has gone.
    EXPECT_EQ(error_of(lib->update_board_items(moved)), "failed to update board item: placement refused");

    const auto items = lib->load_board_items();
    ASSERT_TRUE(items) << items.error();
    ASSERT_EQ(items->size(), 5u);
    // Placements 0 and 1 were undone by the rollback, so finding their new values here means they
    // were written a second time. Placements 3 and 4 show that the batch went on past the failure.
    for (std::size_t i = 0; i < 5; ++i) {
        if (i == 2) {
            EXPECT_EQ((*items)[i].item.x, 0.0f) << "the refused placement keeps its stored place";
        } else {
            EXPECT_EQ((*items)[i].item, moved[i]) << "placement " << i;
        }
    }
}

// Archiving by placement id is not limited to the active board, and it deletes the matching
// stacking entries on whichever board they are.
TEST(Placements, ArchiveAcrossBoardsRemovesStackEntries) {
    TestLibrary lib;
    const auto other = lib.add_board("Other");
    const auto asset = lib.add_asset();
    const auto here = lib.add_item(1, asset);
    const auto there = lib.add_item(other, asset);
    const auto kept = lib.add_item(1, asset);
    lib.add_stack_entry(1, "placement", here, 0);
    lib.add_stack_entry(1, "placement", kept, 1);
    lib.add_stack_entry(1, "annotation", here, 2);  // same id, other kind: stays
    lib.add_stack_entry(other, "placement", there, 0);

    // 404 has no row and stands between two real ids, so it must be passed over without an error
    // and without stopping the rest of the list.
    const std::vector<std::int64_t> ids{here, 404, there};
    ASSERT_EQ(error_of(lib->archive_board_items(ids)), "");
    // Rows come out by id, which is the order of insertion: here, there, kept.
    EXPECT_EQ(lib.rows("SELECT id, archived FROM board_items ORDER BY id"),
              util::format("{}|1\n{}|1\n{}|0\n", here, there, kept));
    // The remaining entries keep their positions 1 and 2; the gap at 0 is not closed. The
    // annotation entry shows that deletion must match the item kind as well as the id, since the
    // two kinds can share an id.
    EXPECT_EQ(lib.stack_rows(1), util::format("placement {}@1, annotation {}@2", kept, here));
    EXPECT_EQ(lib.stack_rows(other), "");
}

// Only the asset id is passed in. Its placements and their stacking entries have to be found
// through the asset, on the active board and on the other one.
TEST(Assets, ArchiveTakesEveryPlacementOnEveryBoard) {
    TestLibrary lib;
    const auto other = lib.add_board("Other");
    const auto asset = lib.add_asset();
    const auto kept_asset = lib.add_asset();
    const auto here = lib.add_item(1, asset);
    const auto there = lib.add_item(other, asset);
    const auto kept = lib.add_item(1, kept_asset);
    lib.add_stack_entry(1, "placement", here, 0);
    lib.add_stack_entry(1, "placement", kept, 1);
    lib.add_stack_entry(other, "placement", there, 0);

    const std::vector<std::int64_t> ids{asset};
    ASSERT_EQ(error_of(lib->archive_assets(ids)), "");
    EXPECT_EQ(lib.rows("SELECT id, archived FROM assets ORDER BY id"), util::format("{}|1\n{}|0\n", asset, kept_asset));
    // The third row uses another asset on the same board and must stay live, so the archive has to
    // select by asset and not by board.
    EXPECT_EQ(lib.rows("SELECT id, archived FROM board_items ORDER BY id"),
              util::format("{}|1\n{}|1\n{}|0\n", here, there, kept));
    // As with archived placements, the survivor keeps position 1 and is not moved down to 0.
    EXPECT_EQ(lib.stack_rows(1), util::format("placement {}@1", kept));
    EXPECT_EQ(lib.stack_rows(other), "");
}

// A layout rectangle is the stored x and y with the asset's size multiplied by the scale. A
// rotated placement gives the same rectangle as an unrotated one.
TEST(Placements, LayoutRectanglesIgnoreRotation) {
    TestLibrary lib;
    const auto other = lib.add_board("Other");
    const auto wide = lib.add_asset(400, 300);
    // The height fits an unsigned 32-bit value but is above the signed maximum of 2147483647, so
    // reading it as a signed int would break this case.
    const auto tall = lib.add_asset(10, 4000000000u);
    const auto a = lib.add_item(1, wide, 1, 5.0f, 6.0f, 0.5f);
    const auto b = lib.add_item(1, tall, 0, -1.0f, 0.0f, 1e30f);
    lib.exec(util::format("UPDATE board_items SET rotation = 1.2 WHERE id = {}", a));
    const auto elsewhere = lib.add_item(other, wide, 0, 0.0f, 0.0f, 2.0f);

    const float huge = std::numeric_limits<float>::infinity();  // 4e9 x 1e30 does not fit a float
    // b comes first because its z_index 0 is below 1. Its width is 10 x 1e30 = 1e31, which still
    // fits a float. For a, 400 x 0.5 = 200 and 300 x 0.5 = 150, unaffected by the rotation of 1.2.
    EXPECT_EQ(lib->load_board_layout_items(),
              (std::vector<BoardLayoutItem>{{b, -1.0f, 0.0f, 1e31f, huge}, {a, 5.0f, 6.0f, 200.0f, 150.0f}}));
    // The board is named by the caller and need not be the active one. The scale of 2 turns 400 x
    // 300 into 800 x 600.
    EXPECT_EQ(lib->load_board_layout_items_for_board(other),
              (std::vector<BoardLayoutItem>{{elsewhere, 0.0f, 0.0f, 800.0f, 600.0f}}));

    lib.exec(util::format("UPDATE boards SET archived = 1 WHERE id = {}", other));
    // The added board has id 2 because a new library already holds board 1. Archived and missing
    // boards share one message.
    EXPECT_EQ(error_of(lib->load_board_layout_items_for_board(other)), "cannot load missing or archived board 2");
    EXPECT_EQ(error_of(lib->load_board_layout_items_for_board(50)), "cannot load missing or archived board 50");
    auto connection = lib->connection();
    ASSERT_TRUE(connection);
    // The static function works on a connection the caller supplies and does not check the board:
    // an archived board still gives its row, and an unknown one gives an empty list instead of an
    // error. A caller that needs the check must use the member function.
    EXPECT_EQ(storage::db::Library::load_board_layout_items_for_board_id(*connection, other)->size(), 1u);
    EXPECT_TRUE(storage::db::Library::load_board_layout_items_for_board_id(*connection, 50)->empty());
}

// The copies follow the order of the id list, not z_index or the old stacking order. They keep the
// scale and z_index of their originals.
TEST(Placements, DuplicateCopiesInTheGivenOrderOnTopOfTheBoard) {
    TestLibrary lib;
    const auto asset = lib.add_asset();
    const auto first = lib.add_item(1, asset, 3, 10.0f, 20.0f, 0.25f);
    const auto second = lib.add_item(1, asset, -2, 100.0f, -50.0f, 2.0f);
    lib.add_stack_entry(1, "placement", first, 0);
    lib.add_stack_entry(1, "placement", second, 1);
    // The topmost entry is an annotation at 4, so the next free position is 5 whatever the kind of
    // the item. Positions 2 and 3 are free but must not be used.
    lib.add_stack_entry(1, "annotation", 77, 4);

    const std::vector<std::int64_t> ids{second, first};
    // The arguments are the target point, then the source point. Each copy moves by the
    // difference: 30 - 5 = 25 in x and 40 - 0 = 40 in y.
    auto copies = lib->duplicate_board_items(ids, 30.0f, 40.0f, 5.0f, 0.0f);
    ASSERT_TRUE(copies) << copies.error();
    ASSERT_EQ(copies->size(), 2u);
    const auto asset_record = *lib->load_asset(asset);
    // From 100, -50 the shift of 25, 40 gives 125, -10. The new id is taken from the result
    // because only the library knows it.
    EXPECT_EQ((*copies)[0], (BoardItemWithAsset{BoardItem{(*copies)[0].item.id, asset, 125.0f, -10.0f, 2.0f, 0.0f, -2,
                                                          false},
                                                asset_record}));
    // The second copy moves by the same amount, from 10, 20 to 35, 60, so the group keeps its
    // shape.
    EXPECT_EQ((*copies)[1], (BoardItemWithAsset{BoardItem{(*copies)[1].item.id, asset, 35.0f, 60.0f, 0.25f, 0.0f, 3,
                                                          false},
                                                asset_record}));
    EXPECT_EQ(lib.stack_rows(1), util::format("placement {}@0, placement {}@1, annotation 77@4, placement {}@5, "
                                              "placement {}@6",
                                              first, second, (*copies)[0].item.id, (*copies)[1].item.id));

    // With target equal to source the copies lie exactly on the originals.
    const std::vector<std::int64_t> one{first};
    // 7.3 and -1.1 have no exact binary form. Taking the difference first gives exactly zero,
    // while adding the target and then subtracting the source could round the position, so the
    // checks below ask for exact equality.
    auto in_place = lib->duplicate_board_items(one, 7.3f, -1.1f, 7.3f, -1.1f);
    ASSERT_TRUE(in_place) << in_place.error();
    EXPECT_EQ(in_place->front().item.x, 10.0f);
    EXPECT_EQ(in_place->front().item.y, 20.0f);
}

// A source must be a live placement on the active board with a live asset. One bad id refuses the
// whole request, even when the other ids are good.
TEST(Placements, DuplicateRefusesSourcesThatAreNotLiveOnTheActiveBoard) {
    TestLibrary lib;
    const auto other = lib.add_board("Other");
    const auto asset = lib.add_asset();
    const auto archived_asset = lib.add_asset();
    const auto live = lib.add_item(1, asset);
    const auto archived = lib.add_item(1, asset);
    const auto elsewhere = lib.add_item(other, asset);
    const auto hidden = lib.add_item(1, archived_asset);
    lib.exec(util::format("UPDATE board_items SET archived = 1 WHERE id = {}", archived));
    lib.exec(util::format("UPDATE assets SET archived = 1 WHERE id = {}", archived_asset));

    const auto before = lib.snapshot();
    // The elements of a braced list in a range loop must all have one type, hence the explicit
    // std::int64_t for the literal. The four ids are an archived placement, one on another board,
    // one whose asset is archived, and one that does not exist.
    for (const auto bad : {archived, elsewhere, hidden, std::int64_t{999}}) {
        // The live id comes first, so a copy made before the bad id was met would show up in the
        // final snapshot comparison.
        const std::vector<std::int64_t> ids{live, bad};
        EXPECT_EQ(error_of(lib->duplicate_board_items(ids, 1.0f, 1.0f, 0.0f, 0.0f)),
                  util::format("failed to load board item {} for duplication: Query returned no rows", bad));
    }
    // An unreadable source fails the same way.
    lib.exec(util::format("UPDATE board_items SET z_index = 3000000000 WHERE id = {}", live));
    // The bad z_index is itself a change, so this refusal needs its own snapshot. The value
    // 3000000000 is above the signed 32-bit maximum of 2147483647, though SQLite stores it without
    // complaint.
    const auto unreadable = lib.snapshot();
    const std::vector<std::int64_t> ids{live};
    EXPECT_EQ(error_of(lib->duplicate_board_items(ids, 1.0f, 1.0f, 0.0f, 0.0f)),
              util::format("failed to load board item {} for duplication: column 6: 3000000000 out of range", live));
    EXPECT_EQ(lib.snapshot(), unreadable);
    // Putting z_index back to 0 makes the first snapshot valid again, so the next comparison also
    // covers the four refusals in the loop.
    lib.exec(util::format("UPDATE board_items SET z_index = 0 WHERE id = {}", live));
    EXPECT_EQ(lib.snapshot(), before);
}

TEST(Placements, CreateFromAssetPlacesALiveAssetOnTop) {
    TestLibrary lib;
    const auto asset = lib.add_asset();
    lib.add_stack_entry(1, "annotation", 12, 3);

    // The second argument is z_index, followed by x, y, scale and rotation.
    auto created = lib->create_board_item_from_asset(asset, 4, 1.5f, -2.5f, 0.75f, 0.5f);
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(*created, (BoardItemWithAsset{BoardItem{created->item.id, asset, 1.5f, -2.5f, 0.75f, 0.5f, 4, false},
                                            *lib->load_asset(asset)}));
    // The returned record must equal what a fresh load gives, so a caller can use it without
    // reading the board again.
    EXPECT_EQ(lib->load_board_items(), (std::vector<BoardItemWithAsset>{*created}));
    // The position 4 is one above the annotation at 3. It does not come from the z_index argument,
    // which happens to be 4 as well.
    EXPECT_EQ(lib.stack_rows(1), util::format("annotation 12@3, placement {}@4", created->item.id));

    lib.exec(util::format("UPDATE assets SET archived = 1 WHERE id = {}", asset));
    const auto before = lib.snapshot();
    // The asset must still be live when the placement is created. The failure is that of loading
    // the asset, and no placement or stacking row may remain.
    EXPECT_EQ(error_of(lib->create_board_item_from_asset(asset, 0, 0.0f, 0.0f, 1.0f, 0.0f)),
              "failed to load asset 1: Query returned no rows");
    EXPECT_EQ(lib.snapshot(), before);
}

// Each write of a multi-row operation, failing on the last id of the list, leaves the database as it was.
TEST(Placements, MultiRowWritesAreAllOrNothing) {
    enum class Op { ArchiveItems, ArchiveAssets, Duplicate, Create };
    struct Case {
        Op op;
        const char* trigger;
        const char* when;     // "{}" is the last id of the list (placement or asset)
        const char* message;  // "{}" is the same id
    };
    // There is one row for each kind of write an operation makes. A copy keeps its z_index, so
    // NEW.z_index picks the second copy. The stack is filled up to 1, so two copies go to 2 and 3,
    // and stack_index 3 is the second append. Where the condition is just "{} > 0", the id only
    // fills the placeholder and the trigger fires on the first such write.
    const Case cases[] = {
        {Op::ArchiveItems, "BEFORE UPDATE ON board_items", "OLD.id = {}", "failed to archive board item {}: injected"},
        {Op::ArchiveItems, "BEFORE DELETE ON canvas_stack_items", "OLD.item_id = {}",
         "failed to remove board item {} from canvas stack: injected"},
        {Op::ArchiveAssets, "BEFORE UPDATE ON assets", "OLD.id = {}", "failed to archive asset {}: injected"},
        {Op::ArchiveAssets, "BEFORE UPDATE ON board_items", "OLD.asset_id = {}",
         "failed to archive placements for asset {}: injected"},
        {Op::ArchiveAssets, "BEFORE DELETE ON canvas_stack_items", "OLD.item_id IN (SELECT id FROM board_items "
                                                                   "WHERE asset_id = {})",
         "failed to remove asset {} placements from canvas stack: injected"},
        {Op::Duplicate, "BEFORE INSERT ON board_items", "NEW.z_index = {}",
         "failed to duplicate board item {}: injected"},
        {Op::Duplicate, "BEFORE INSERT ON canvas_stack_items", "NEW.stack_index = 3 AND {} > 0",
         "failed to append canvas stack item: injected"},
        {Op::Create, "BEFORE INSERT ON board_items", "{} > 0", "failed to create pasted board item: injected"},
        {Op::Create, "BEFORE INSERT ON canvas_stack_items", "{} > 0", "failed to append canvas stack item: injected"},
    };
    for (const auto& c : cases) {
        TestLibrary lib;
        const auto other = lib.add_board("Other");
        const auto first_asset = lib.add_asset();
        const auto last_asset = lib.add_asset();
        // z_index equals the placement id, so a trigger can pick the second copy by what it inserts.
        const auto first = lib.add_item(1, first_asset, 1);
        const auto last = lib.add_item(1, last_asset, 2);
        // The last asset also has a placement on the other board, so archiving it must be undone
        // across boards. This is the third placement, which is why its stacking entry below uses
        // the id 3.
        lib.add_item(other, last_asset, 3);
        lib.add_stack_entry(1, "placement", first, 0);
        lib.add_stack_entry(1, "placement", last, 1);
        lib.add_stack_entry(other, "placement", 3, 0);
        // Archiving assets is the one operation whose trigger and message name an asset; the
        // others use the placement id. Messages without a placeholder ignore the value.
        const std::int64_t target = c.op == Op::ArchiveAssets ? last_asset : last;
        lib.inject_failure("fail_step", c.trigger, util::format(c.when, target));
        // Taken after the trigger is installed, so setting up the failure cannot count as a
        // difference.
        const auto before = lib.snapshot();

        std::string error;
        switch (c.op) {
            // The first id is handled without trouble before the last one fails, so a missing
            // rollback would leave the first placement archived.
            case Op::ArchiveItems: error = error_of(lib->archive_board_items(std::vector{first, last})); break;
            case Op::ArchiveAssets: error = error_of(lib->archive_assets(std::vector{first_asset, last_asset})); break;
            case Op::Duplicate:
                // Source and target points are equal, so the copies do not move. The triggers tell
                // them apart by z_index or stacking position, not by place.
                error = error_of(lib->duplicate_board_items(std::vector{first, last}, 0.0f, 0.0f, 0.0f, 0.0f));
                break;
            case Op::Create:
                error = error_of(lib->create_board_item_from_asset(last_asset, 0, 0.0f, 0.0f, 1.0f, 0.0f));
                break;
        }
        EXPECT_EQ(error, util::format(c.message, target)) << c.trigger << " " << c.when;
        EXPECT_EQ(lib.snapshot(), before) << c.trigger << " " << c.when;
    }
}

// A pasted group lands in one transaction: each row on top of the order in the order given, and any refusal,
// whether SQLite ends the transaction itself (ROLLBACK), the statement (ABORT) or keeps the statement's own
// changes (FAIL, after the row was written), leaves every table as it was.
TEST(Placements, ABoardContentBatchIsStoredWholeOrNotAtAll) {
    using data::annotation::CanvasAnnotation;
    TestLibrary lib;
    const auto asset = lib.add_asset(40, 30);
    const auto old_item = lib.add_item(1, asset, 0);
    // Starting at 7 instead of 0 shows that new entries continue from the highest position and not
    // from the number of entries.
    lib.add_stack_entry(1, "placement", old_item, 7);
    const auto archived = lib.add_asset();
    lib.exec(util::format("UPDATE assets SET archived = 1 WHERE id = {}", archived));
    // The ids are 0 because the library assigns new ones. The second item is marked archived, but
    // its stored copy must be live.
    const std::vector<BoardItem> items{{0, asset, 1.0f, 2.0f, 0.5f, 0.25f, 4, false},
                                       {0, asset, 3.0f, 4.0f, 2.0f, 0.0f, -1, true}};
    const std::vector<CanvasAnnotation> notes{{.kind = data::annotation::CanvasAnnotationKind::Textbox,
                                               .start_x = 5.0f,
                                               .end_x = 6.0f,
                                               .text = "pasted"}};

    struct Case {
        const char* trigger;  // "{}" is RAISE(...)
        const char* message;
    };
    // Only the second placement has y = 4, so the first is already written when the placement
    // triggers fire. The last two fire after both placements are in, since annotations are written
    // after them.
    const Case refusals[] = {
        {"BEFORE INSERT ON board_items WHEN NEW.y = 4 BEGIN SELECT RAISE(ROLLBACK, 'refused'); END",
         "failed to create pasted board item: refused"},
        {"BEFORE INSERT ON board_items WHEN NEW.y = 4 BEGIN SELECT RAISE(ABORT, 'refused'); END",
         "failed to create pasted board item: refused"},
        {"AFTER INSERT ON board_items WHEN NEW.y = 4 BEGIN SELECT RAISE(FAIL, 'refused'); END",
         "failed to create pasted board item: refused"},
        {"AFTER INSERT ON canvas_annotations BEGIN SELECT RAISE(FAIL, 'refused'); END",
         "failed to create canvas annotation: refused"},
        {"AFTER INSERT ON canvas_stack_items WHEN NEW.item_kind = 'annotation' BEGIN SELECT RAISE(ROLLBACK, "
         "'refused'); END",
         "failed to append canvas stack item: refused"},
    };
    for (const Case& refusal : refusals) {
        // Every round uses the same trigger name, so the trigger must be dropped at the end of the
        // round or the next CREATE TRIGGER would fail.
        lib.exec(util::format("CREATE TRIGGER refuse {}", refusal.trigger));
        const auto before = lib.snapshot();
        EXPECT_EQ(error_of(lib->create_board_content(items, notes)), refusal.message) << refusal.trigger;
        EXPECT_EQ(lib.snapshot(), before) << refusal.trigger;
        lib.exec("DROP TRIGGER refuse");
    }
    const auto before = lib.snapshot();
    // The good item comes first and the one with an archived asset second, so the check on assets
    // must also leave nothing behind.
    const std::vector<BoardItem> with_archived{items[0], {0, archived, 0.0f, 0.0f, 1.0f, 0.0f, 0, false}};
    EXPECT_EQ(error_of(lib->create_board_content(with_archived, notes)),
              util::format("failed to load asset {}: Query returned no rows", archived));
    EXPECT_EQ(lib.snapshot(), before);

    // The same items and notes now go through, which shows that the earlier refusals came from the
    // triggers and that the library still works after them.
    const auto created = lib->create_board_content(items, notes);
    ASSERT_TRUE(created) << created.error();
    ASSERT_EQ(created->items.size(), 2u);
    ASSERT_EQ(created->annotations.size(), 1u);
    const auto first = created->items[0].item.id;
    const auto second = created->items[1].item.id;
    const auto note = created->annotations[0].id;
    EXPECT_EQ(created->items[0].item, (BoardItem{first, asset, 1.0f, 2.0f, 0.5f, 0.25f, 4, false}));
    EXPECT_EQ(created->items[1].item, (BoardItem{second, asset, 3.0f, 4.0f, 2.0f, 0.0f, -1, false}))
        << "a pasted placement is live";
    EXPECT_EQ(created->items[1].asset, *lib->load_asset(asset));
    EXPECT_EQ(created->annotations[0].text, "pasted");
    // The old entry stays at 7 and the new ones take 8, 9 and 10, placements before annotations.
    // The z_index values 4 and -1 play no part in this order.
    EXPECT_EQ(lib.stack_rows(1), util::format("placement {}@7, placement {}@8, placement {}@9, annotation {}@10",
                                              old_item, first, second, note));
}

TEST(Placements, EmptyListsOpenNoConnection) {
    TestLibrary lib;
    // With the folder gone the library cannot open its database, so a call that succeeds below did
    // so without a connection.
    lib.remove_root();
    EXPECT_EQ(error_of(lib->archive_board_items({})), "");
    EXPECT_EQ(error_of(lib->archive_assets({})), "");
    auto copies = lib->duplicate_board_items({}, 1.0f, 2.0f, 3.0f, 4.0f);
    ASSERT_TRUE(copies) << copies.error();
    EXPECT_TRUE(copies->empty());
    const auto nothing = lib->create_board_content({}, {});
    ASSERT_TRUE(nothing) << nothing.error();
    EXPECT_TRUE(nothing->items.empty());
    const auto records = lib->load_board_item_records({});
    ASSERT_TRUE(records) << records.error();
    EXPECT_TRUE(records->empty());
    // A non-empty list does need the database. Without this check the successes above would prove
    // nothing if opening still worked.
    EXPECT_NE(error_of(lib->archive_assets(std::vector<std::int64_t>{1})), "");  // an open does fail here
}

}  // namespace
