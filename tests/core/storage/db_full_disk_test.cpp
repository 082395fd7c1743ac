// A library on a disk that is full: it opens and reads, every write says "the disk is full" in its message, and
// writes work again once space is back, without a new start.
#include "storage/db.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/result.hpp"
#include "support/small_filesystem.hpp"

namespace {

using storage::db::Library;
using support::error_of;

std::vector<std::string> board_names(const Library& library) {
    std::vector<std::string> names;
    auto boards = library.list_boards();
    EXPECT_TRUE(boards) << boards.error();
    if (boards) {
        for (const auto& board : *boards) names.push_back(board.name);
    }
    return names;
}

TEST(FullDisk, TheLibraryOpensReadsAndSaysTheDiskIsFull) {
    support::SmallFilesystem disk(2 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    const auto root = disk / "library";
    {
        auto library = Library::initialize(root);
        ASSERT_TRUE(library) << library.error();
        ASSERT_TRUE(library->create_board("Sketches"));
    }
    // The last connection removed the wal-index file; a start on a full disk cannot make it again.
    ASSERT_TRUE(disk.fill());

    auto library = Library::initialize(root);
    ASSERT_TRUE(library) << library.error();
    EXPECT_EQ(board_names(*library), (std::vector<std::string>{"My Board", "Sketches"}));
    ASSERT_TRUE(library->load_board_items()) << "the active board's placements read as well";

    // Each message names the disk, never a bare I/O error.
    const std::string board_error = error_of(library->create_board("Later"));
    EXPECT_NE(board_error.find("the disk is full"), std::string::npos) << board_error;
    EXPECT_EQ(board_error.find("I/O"), std::string::npos) << board_error;
    const std::string session_error = error_of(library->save_user_session(data::session::UserSession{}));
    EXPECT_NE(session_error.find("the disk is full"), std::string::npos) << session_error;
    const std::vector<std::uint8_t> bytes(64 * 1024, 7);
    EXPECT_EQ(error_of(library->store_original_bytes("photo", "png", bytes)),
              "failed to write original bytes: the disk is full");

    disk.free();
    EXPECT_TRUE(library->create_board("Later")) << "writes work again once there is room";
    EXPECT_TRUE(library->save_user_session(data::session::UserSession{}));
    EXPECT_EQ(board_names(*library), (std::vector<std::string>{"My Board", "Sketches", "Later"}));
}

// On a full disk each connection holds the file alone; connections opened at once on several threads must take
// turns, not lock each other out until one fails with "database is locked".
TEST(FullDisk, ReadsOnSeveralThreadsAtOnceAllSucceed) {
    support::SmallFilesystem disk(2 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    const auto root = disk / "library";
    ASSERT_TRUE(Library::initialize(root));
    ASSERT_TRUE(disk.fill());
    auto library = Library::initialize(root);
    ASSERT_TRUE(library) << library.error();

    constexpr int kThreads = 4;
    std::vector<std::string> errors(kThreads);
    {
        std::vector<std::jthread> readers;
        for (int t = 0; t < kThreads; ++t) {
            readers.emplace_back([&, t] {
                for (int i = 0; i < 40 && errors[t].empty(); ++i) {
                    if (auto boards = library->list_board_summaries(); !boards) errors[t] = boards.error();
                }
            });
        }
    }
    EXPECT_EQ(errors, std::vector<std::string>(kThreads));
}

}  // namespace
