/*
 * Checks where temporary entries are made, what they are called and who may open them. Each test
 * points TMPDIR at a folder of its own, or at a value to be passed over, before it calls the
 * functions and looks at the result on disk. The override lasts for its scope, so it has to be
 * alive at the call.
 */
#include "platform/temporary_files.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/scoped_tmpdir.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace tf = platform::temporary_files;

using support::ScopedTmpdir;

// Keeps only the permission and special bits, without the file type, and does not follow links.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(TemporaryFiles, FolderIsAnAbsoluteTmpdirElseTmp) {
    const support::TempDir dir;
    {
        ScopedTmpdir tmpdir(dir.path().c_str());
        EXPECT_EQ(tf::folder(), dir.path());
    }
    // A relative or empty value is passed over, not resolved against the working directory.
    for (const char* ignored : {"relative/place", ""}) {
        ScopedTmpdir tmpdir(ignored);
        EXPECT_EQ(tf::folder(), fs::path("/tmp")) << ignored;
    }
    ScopedTmpdir unset(nullptr);
    EXPECT_EQ(tf::folder(), fs::path("/tmp"));
}

TEST(TemporaryFiles, EntriesAreNewPrivateAndNamedAfterTheirStem) {
    const support::TempDir dir;
    ScopedTmpdir tmpdir(dir.path().c_str());

    const auto first = tf::create_file("stem-", ".png");
    const auto second = tf::create_file("stem-", ".png");
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->parent_path(), dir.path());
    // Only the length is compared, as the six characters in the middle differ from call to call.
    EXPECT_EQ(first->filename().string().size(), std::string("stem-XXXXXX.png").size());
    EXPECT_TRUE(first->filename().string().starts_with("stem-"));
    EXPECT_EQ(first->extension(), ".png");
    EXPECT_EQ(fs::file_size(*first), 0u);
    EXPECT_EQ(mode_of(*first), 0600u);

    const auto folder = tf::create_folder("folder-");
    ASSERT_TRUE(folder.has_value()) << folder.error();
    EXPECT_TRUE(fs::is_directory(*folder));
    EXPECT_EQ(mode_of(*folder), 0700u);

    // Overrides the folder set above with one that does not exist, which is reported and not
    // created.
    ScopedTmpdir missing((dir.path() / "gone").c_str());
    const auto failed = tf::create_file("stem-", ".png");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "No such file or directory");
}

}  // namespace
