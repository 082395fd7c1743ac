// Crash safety of the import: a child process imports a batch of files into a real library and is killed at a
// seeded random moment; the next start must find a sound database, an existing original behind every asset row,
// and no copy left under a pending name.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "storage/db.hpp"
#include "storage/db_files.hpp"
#include "storage/sqlite.hpp"
#include "support/import_job_fixture.hpp"
#include "util/text.hpp"

namespace {

namespace fs = std::filesystem;

// Imports every source, then ends without running any exit handler (the parent owns the test's state).
[[noreturn]] void import_batch_and_exit(const support::ImportJobFixture& fixture,
                                        const std::vector<fs::path>& sources) {
    try {
        for (const fs::path& source : sources) (void)fixture.import_file(source);
    } catch (...) {
    }
    ::_exit(0);
}

std::vector<std::string> rows_of(storage::sqlite::Connection& connection, const std::string& sql) {
    auto statement = connection.prepare(sql);
    if (!statement) {
        ADD_FAILURE() << statement.error();
        return {};
    }
    auto rows = statement->collect([](const storage::sqlite::Row& row) { return row.text(0); });
    EXPECT_TRUE(rows) << rows.error();
    return rows ? *rows : std::vector<std::string>{};
}

TEST(ImportKill, EveryKillLeavesASoundLibraryAfterTheNextStart) {
    support::ImportJobFixture fixture;
    std::vector<fs::path> sources;
    for (int i = 0; i < 12; ++i) {
        sources.push_back(fixture.write_png("source-" + std::to_string(i) + ".png", 48 + i, 40));
    }
    std::mt19937 random(20261217);  // fixed: a failing kill point can be replayed
    std::uniform_int_distribution<int> kill_after_us(0, 40'000);
    const fs::path root = fixture.test_library().root();

    for (int kill = 0; kill < 30; ++kill) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) import_batch_and_exit(fixture, sources);
        std::this_thread::sleep_for(std::chrono::microseconds(kill_after_us(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        auto library = storage::db::Library::initialize(root);
        ASSERT_TRUE(library) << library.error();
        auto connection = library->connection();
        ASSERT_TRUE(connection) << connection.error();
        EXPECT_EQ(rows_of(*connection, "PRAGMA integrity_check"), std::vector<std::string>{"ok"}) << "kill " << kill;
        for (const std::string& original : rows_of(*connection, "SELECT original_path FROM assets")) {
            EXPECT_TRUE(fs::is_regular_file(original)) << "kill " << kill << ": " << original;
        }
        for (const auto& entry : fs::directory_iterator(library->originals_dir)) {
            EXPECT_FALSE(storage::db::final_original_path(entry.path())) << "kill " << kill << ": " << entry.path();
        }
    }
}

}  // namespace
