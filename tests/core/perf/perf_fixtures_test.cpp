// The report modes' fixtures: throw-away library folders made exclusively and removed with their contents, the
// generated pixels, their PNG files and the placement records that stand for them.
#include "perf/perf_fixtures.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <vector>

#include "image_formats/image_formats.hpp"
#include "support/files.hpp"
#include "support/image_fixtures.hpp"
#include "support/scoped_tmpdir.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using jobs::import::temp_library_root;

// The mask keeps the permission, set-id and sticky bits and drops the file type, so a folder of
// mode 040700 compares as 0700. lstat does not follow a symbolic link, so a link planted in place
// of the folder would be judged by its own mode.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(TempLibraryRoot, IsANewPrivateFolderUnderTmpdirRemovedWithItsContentsWhenDropped) {
    support::TempDir tmp;
    support::ScopedTmpdir scoped(tmp.path().c_str());
    fs::path made;
    {
        auto root = temp_library_root("file-import-perf");
        ASSERT_TRUE(root) << root.error();
        // Copied out because the root ends at the closing brace, and only the path is left to show
        // that the folder went with it.
        made = root->path();
        EXPECT_EQ(made.parent_path(), tmp.path());
        // rfind with position 0 matches only at the start, so this is a prefix test; the rest of
        // the name is left open.
        EXPECT_EQ(made.filename().string().rfind("moodquilt-file-import-perf-", 0), 0u) << made;
        EXPECT_EQ(mode_of(made), 0700u);
        // A file inside a subfolder means that removing the root has to be recursive: a plain
        // rmdir fails on a folder that is not empty.
        fs::create_directory(made / "inner");
        support::write_file(made / "inner" / "file.png", "bytes");
    }
    EXPECT_FALSE(fs::exists(made));
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(TempLibraryRoot, NeverReusesAFolderThatAlreadyExists) {
    support::TempDir tmp;
    support::ScopedTmpdir scoped(tmp.path().c_str());
    const fs::path planted = tmp / "moodquilt-perf-5";
    fs::create_directory(planted);
    support::write_file(planted / "planted.txt", "someone else's");

    // The first stamp names the planted folder moodquilt-perf-5 and the second a free one. The
    // index stays on the last entry, so further calls would go on giving 6 instead of reading past
    // the end.
    std::vector<std::int64_t> stamps{5, 6};
    std::size_t next = 0;
    {
        auto root = temp_library_root("perf", [&] { return stamps[std::min(next++, stamps.size() - 1)]; });
        ASSERT_TRUE(root) << root.error();
        EXPECT_EQ(root->path(), tmp / "moodquilt-perf-6");
    }
    // Read after the root is gone, so neither the failed try nor the removal may have touched the
    // folder that was there first.
    EXPECT_EQ(support::read_file(planted / "planted.txt"), "someone else's");

    // A clock that stands still offers the same taken name at each try, so the call has to give up
    // with the error instead of looping.
    auto stuck = temp_library_root("perf", [] { return std::int64_t{5}; });
    ASSERT_FALSE(stuck);
    EXPECT_EQ(stuck.error(), "failed to create temp perf root: File exists");
}

TEST(TempLibraryRoot, AMissingTemporaryFolderIsTheError) {
    support::TempDir tmp;
    // Named but not created, so making a folder inside it fails: the missing parent is reported,
    // not made.
    const fs::path missing = tmp / "missing";
    support::ScopedTmpdir scoped(missing.c_str());
    auto root = temp_library_root("perf");
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error(), "failed to create temp perf root: No such file or directory");
}

TEST(PerfFixtureImage, PixelsFollowTheXorRuleAndRoundTripThroughThePngFile) {
    // Red is x ^ y and green is red plus 47: (1, 0) and (0, 1) give 1 and 48, while (1, 1) gives 0
    // and 47 again.
    EXPECT_EQ(jobs::import::solid_rgba(2, 2), (std::vector<std::uint8_t>{0, 47, 255, 255, 1, 48, 255, 255,  //
                                                                       1, 48, 255, 255, 0, 47, 255, 255}));
    const auto wide = jobs::import::solid_rgba(300, 1);
    EXPECT_EQ(wide[4 * 256], 0);        // 256 wraps to 0
    EXPECT_EQ(wide[4 * 215 + 1], 6);    // 215 + 47 wraps to 6

    support::TempDir tmp;
    // Neither new nor new/folder exists yet, so the call has to make both. Unequal sides of 33 and
    // 17 would show a swapped width and height.
    auto path = jobs::import::write_png(tmp / "new" / "folder", "fixture.png", 33, 17);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, tmp / "new" / "folder" / "fixture.png");
    auto decoded = jobs::image_formats::decode_image_file(*path);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, 33u);
    EXPECT_EQ(decoded->height, 17u);
    EXPECT_EQ(fixtures::to_bytes(decoded->rgba), jobs::import::solid_rgba(33, 17));

    // A regular file cannot hold a subfolder, so the write fails while making the folder, before
    // any PNG is written. Only the start of the message is compared.
    support::write_file(tmp / "blocker", "a file where a folder should be");
    auto blocked = jobs::import::write_png(tmp / "blocker" / "sub", "fixture.png", 2, 2);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().rfind("failed to create temp perf root: ", 0), 0u) << blocked.error();
}

TEST(PerfRecord, StandsForTheFileAtItsPlace) {
    support::TempDir tmp;
    support::write_file(tmp / "seven.png", "1234567");
    struct Case {
        fs::path path;
        std::string filename;
        std::uint64_t file_size;
    };
    // The first file holds seven bytes and the second does not exist, which counts as size 0 and
    // not as a failure. An empty path has no filename, and the byte 0xFF never occurs in valid
    // UTF-8, so both fall back to image.png.
    const Case cases[] = {
        {tmp / "seven.png", "seven.png", 7},
        {tmp / "absent.png", "absent.png", 0},
        {fs::path(), "image.png", 0},
        {tmp / "bad\xFF.png", "image.png", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        // The one number 3 has to come back as item id, asset id and z-index. 12.5 and -4 are
        // exact in a float, so plain equality is enough below.
        const auto record = jobs::import::perf_record(3, c.path, 640, 480, 12.5f, -4.0f);
        EXPECT_EQ(record.item.id, 3);
        EXPECT_EQ(record.item.asset_id, 3);
        EXPECT_EQ(record.item.z_index, 3);
        EXPECT_EQ(record.item.x, 12.5f);
        EXPECT_EQ(record.item.y, -4.0f);
        EXPECT_EQ(record.item.scale, 1.0f);
        EXPECT_EQ(record.item.rotation, 0.0f);
        EXPECT_EQ(record.asset.id, 3);
        // The path is kept as given even where the filename falls back to image.png.
        EXPECT_EQ(record.asset.original_path, c.path);
        EXPECT_EQ(record.asset.filename, c.filename);
        EXPECT_EQ(record.asset.mime_type, "image/png");
        EXPECT_EQ(record.asset.width, 640u);
        EXPECT_EQ(record.asset.height, 480u);
        EXPECT_EQ(record.asset.file_size, c.file_size);
        EXPECT_EQ(record.asset.imported_at, 0);
    }
}

}  // namespace
