// Commits handed to the background sync: they skip the sync at commit, the log is still checkpointed once long,
// and a connection outliving the sync object still commits.
#include "storage/db_commit_sync.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "storage/db.hpp"
#include "support/temp_dir.hpp"

namespace {

using storage::db::BackgroundCommitSync;
using storage::db::Library;
using storage::sqlite::Connection;
using storage::sqlite::Row;

Connection open_library(const Library& library) {
    auto connection = library.connection();
    EXPECT_TRUE(connection) << connection.error();
    return std::move(*connection);
}

std::int64_t synchronous_of(Connection& db) {
    return *db.query_one("PRAGMA synchronous", [](const Row& row) { return row.i64(0); });
}

// While the sync object lives, connections commit without syncing; the database file takes a long log's pages
// by the sync thread's checkpoint (another connection stays open, so no close checkpoints it instead); a
// connection opened meanwhile still commits after the object has gone, and new connections sync at commit again.
TEST(BackgroundCommitSync, CommitsSkipTheSyncAndALongLogIsStillCheckpointed) {
    support::TempDir dir;
    auto library = Library::initialize(dir.path());
    ASSERT_TRUE(library) << library.error();
    Connection keeper = open_library(*library);
    const auto size_before = std::filesystem::file_size(library->db_path);

    std::optional<BackgroundCommitSync> sync;
    sync.emplace();
    Connection writer = open_library(*library);
    EXPECT_EQ(synchronous_of(writer), 1);  // NORMAL
    ASSERT_TRUE(writer.exec("CREATE TABLE scratch (payload BLOB); INSERT INTO scratch VALUES (zeroblob(8000000))"));
    sync.reset();  // syncs and checkpoints what is pending before it goes

    EXPECT_GT(std::filesystem::file_size(library->db_path), size_before + 7'000'000);
    ASSERT_TRUE(writer.exec("INSERT INTO scratch VALUES (zeroblob(10))"));
    EXPECT_EQ(*keeper.query_one("SELECT COUNT(*) FROM scratch", [](const Row& row) { return row.i64(0); }), 2);
    Connection later = open_library(*library);
    EXPECT_EQ(synchronous_of(later), 2);  // FULL
}

}  // namespace
