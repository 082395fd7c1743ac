// The sidebar's board list on a real library: every commit, whoever made it, is seen at the next read, a read of
// an unchanged library runs no query, and a full disk or a library made anew is read as a fresh read would.
#include "storage/board_list.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/result.hpp"
#include "support/small_filesystem.hpp"
#include "support/test_library.hpp"

namespace {

using data::board_item::BoardSummary;
using storage::board_list::BoardListReader;

std::vector<BoardSummary> read_ok(BoardListReader& reader, const storage::db::Library& library) {
    auto boards = reader.read(library);
    EXPECT_TRUE(boards) << boards.error();
    return boards ? *boards : std::vector<BoardSummary>{};
}

TEST(BoardList, EveryCommitIsSeenAtTheNextReadAndAnUnchangedLibraryIsNotQueried) {
    support::TestLibrary lib;
    BoardListReader reader;
    EXPECT_EQ(read_ok(reader, lib.library()), (std::vector<BoardSummary>{{1, "My Board", false, 0}}));
    for (int i = 0; i < 5; ++i) read_ok(reader, lib.library());
    EXPECT_EQ(reader.queries_run(), 1u) << "nothing changed";

    // Commits of other connections: plain SQL, and the library's own operations as this program makes them.
    const auto second = lib.add_board("Second");
    EXPECT_EQ(read_ok(reader, lib.library()),
              (std::vector<BoardSummary>{{1, "My Board", false, 0}, {second, "Second", false, 0}}));
    lib.add_item(second, lib.add_asset());
    EXPECT_EQ(read_ok(reader, lib.library()).at(1).item_count, 1);
    ASSERT_TRUE(lib->rename_board(1, "Renamed"));
    EXPECT_EQ(read_ok(reader, lib.library()).at(0).name, "Renamed");
    ASSERT_TRUE(lib->delete_board(second));
    EXPECT_EQ(read_ok(reader, lib.library()), (std::vector<BoardSummary>{{1, "Renamed", false, 0}}));
    const auto queries = reader.queries_run();
    read_ok(reader, lib.library());
    EXPECT_EQ(reader.queries_run(), queries);

    // A rolled-back transaction changed nothing: no query is needed, and none may show its rows.
    lib.exec("BEGIN; INSERT INTO boards (name) VALUES ('Never'); ROLLBACK;");
    EXPECT_EQ(read_ok(reader, lib.library()).size(), 1u);
}

TEST(BoardList, ALibraryTakenAwayOrMadeAnewIsReadAsAFreshReadWouldReadIt) {
    support::TestLibrary lib;
    BoardListReader reader;
    read_ok(reader, lib.library());

    lib.remove_root();
    EXPECT_FALSE(reader.read(lib.library())) << "the folder is gone";

    auto remade = storage::db::Library::initialize(lib.root());
    ASSERT_TRUE(remade) << remade.error();
    ASSERT_TRUE(remade->create_board("Restored"));
    EXPECT_EQ(read_ok(reader, lib.library()).size(), 2u);
}

// On a full disk the connections of this process take turns on the file, each holding it alone; the list must
// not keep its turn between reads, or every other operation would wait for it.
TEST(BoardList, OnAFullDiskOtherOperationsStillRunBetweenReads) {
    support::SmallFilesystem disk(2 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    const auto root = disk / "library";
    ASSERT_TRUE(storage::db::Library::initialize(root));
    ASSERT_TRUE(disk.fill());
    auto library = storage::db::Library::initialize(root);
    ASSERT_TRUE(library) << library.error();
    ASSERT_TRUE(library->connections_take_turns());

    BoardListReader reader;
    EXPECT_EQ(read_ok(reader, *library).size(), 1u);
    std::string elsewhere;
    std::thread([&] {
        if (auto boards = library->list_boards(); !boards) elsewhere = boards.error();
    }).join();
    EXPECT_EQ(elsewhere, "");

    disk.free();
    ASSERT_TRUE(library->create_board("Later"));
    EXPECT_EQ(read_ok(reader, *library).size(), 2u);
}

}  // namespace
