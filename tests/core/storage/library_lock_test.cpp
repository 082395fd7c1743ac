// The one-program-per-library lock: a second holder is refused with the user's message until the first lets go,
// and a missing folder is created for it.
#include "storage/library_lock.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/files.hpp"
#include "support/result.hpp"
#include "support/temp_dir.hpp"

namespace {

using storage::library_lock::LibraryLock;

TEST(LibraryLock, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
    support::TempDir dir;
    const auto root = dir / "nested" / "library";
    std::optional<LibraryLock> first;
    {
        auto taken = LibraryLock::acquire(root);
        ASSERT_TRUE(taken) << taken.error();
        first = std::move(*taken);
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(root / "library.lock"));

    // flock conflicts between two open descriptions even inside one process, as between two programs.
    EXPECT_EQ(support::error_of(LibraryLock::acquire(root)), "the library is open in another MoodQuilt window");

    first.reset();
    EXPECT_TRUE(LibraryLock::acquire(root)) << "the lock goes with its holder";
}

TEST(LibraryLock, AFileInPlaceOfTheFolderIsAFailureToLock) {
    support::TempDir dir;
    support::write_file(dir / "library", "not a folder");
    const auto taken = LibraryLock::acquire(dir / "library");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().rfind("failed to lock library: ", 0), 0u) << taken.error();
}

}  // namespace
