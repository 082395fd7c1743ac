// The file store against real folders: names of originals, the four stores, cache tiers and their removal.
#include "storage/db_files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <png.h>
#include <unistd.h>
#include <webp/decode.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/result.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace db = storage::db;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using Bytes = std::vector<std::uint8_t>;

// Reads unformatted characters, so whitespace, zero bytes and line ends come through unchanged. A
// path that can't be opened gives an empty vector and no error, so callers that need the file to
// exist check the result of the store call first.
Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary that is destroyed at the end of the statement, so the bytes are
// flushed and the file closed before the function returns. A test may read or copy the file on its
// next line. An existing file is truncated.
void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Directory iteration has no defined order, so the names are sorted to let tests compare them with
// a fixed list. Subfolders are listed too, which lets tests see directories that must survive.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

// width x height RGBA pixels, each a function of its position, with the given alpha.
Bytes gradient(std::uint32_t width, std::uint32_t height, std::uint8_t alpha = 255, std::uint8_t seed = 0) {
    // Rows are the outer loop, which gives the row-by-row layout that the encoders and decoders
    // here use. Channel values wrap at 256: at x = 20 the red value 260 becomes 4. With seed 0,
    // the pixel at (1, 2) is 13, 58, 21 and then alpha. A different seed changes red and blue, so
    // two images of one size can differ.
    Bytes rgba;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // A false positive of GCC 12's optimiser in the inlined libstdc++ copy: the sizes are exact.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x * 13 + seed), static_cast<std::uint8_t>(y * 29),
                                     static_cast<std::uint8_t>((x + y) * 7 + seed), alpha});
#pragma GCC diagnostic pop
        }
    }
    return rgba;
}

// Decodes through libpng's simplified API to 8-bit RGBA whatever the file holds. On failure the
// result is empty and width and height keep the caller's values, which is why the caller starts
// them at zero and compares all three.
Bytes decode_png(const fs::path& path, std::uint32_t& width, std::uint32_t& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    // The format must be set between the two read calls and before the buffer is sized, because
    // PNG_IMAGE_SIZE computes from it. A 5x3 image in RGBA needs 5 * 3 * 4 = 60 bytes.
    image.format = PNG_FORMAT_RGBA;
    Bytes pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    width = image.width;
    height = image.height;
    return pixels;
}

// The part of a stored original's name after "{ms}-{counter}-".
std::string name_tail(const fs::path& stored) {
    // Only the first two dashes separate fields; later ones belong to the stem. For "17-4-a-b.png"
    // the dashes are found at 2 and 4, and the result is "a-b.png".
    const std::string name = stored.filename().native();
    const auto first = name.find('-');
    const auto second = name.find('-', first + 1);
    return name.substr(second + 1);
}

// The rows fix the order of the steps: each character outside ASCII letters, digits, "-" and "_"
// becomes one "-", the result is cut to 100 bytes, and dashes at both ends are then trimmed. In
// the last row 99 letters plus "-b" are cut to 99 letters plus "-", and the trim removes that
// dash. A stem with nothing left becomes "image".
TEST(StoredOriginalNames, CleaningWorksPerCharacter) {
    const struct {
        std::string given;
        std::string cleaned;
    } cases[] = {
        {"Screen Shot 2024", "Screen-Shot-2024"},  // the documented table
        {"photo.final", "photo-final"},
        {"a b_c", "a-b_c"},
        {"--x--", "x"},
        {"\xC3\xA9t\xC3\xA9", "t"},                   // "été": each two-byte é is one character
        {"\xE2\x80\xA6", "image"},                    // "…" alone
        {"a\xF0\x9F\x98\x80\xE2\x80\xA6z", "a--z"},   // a four-byte and a three-byte character
        {"a\xFF\xFE" "b", "a--b"},                   // two invalid bytes, two invalid subparts
        {"a\xE2\x80z", "a-z"},                        // one truncated sequence is one subpart
        {"", "image"},
        {"../etc/passwd", "etc-passwd"},
        {std::string(250, 'a'), std::string(100, 'a')},            // long names are cut to 100 bytes
        {std::string(99, 'a') + " b", std::string(99, 'a')},       // and the cut leaves no trailing "-"
    };
    for (const auto& c : cases) EXPECT_EQ(db::clean_stem(c.given), c.cleaned) << c.given;
}

TEST(StoredOriginalNames, NameHoldsTimeCounterStemAndExtension) {
    support::TempDir dir;
    // The stem is cleaned but the extension is taken as given, so "JPG" keeps its capitals. The
    // pattern leaves time and counter open because both change from run to run.
    auto path = db::destination_path(dir.path(), "Screen Shot 2024", "JPG");
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(path->parent_path(), dir.path());
    EXPECT_THAT(path->filename().native(), MatchesRegex("[0-9]+-[0-9]+-Screen-Shot-2024\\.JPG"));
    EXPECT_TRUE(fs::is_empty(dir.path())) << "choosing a name creates nothing";

    // 255 bytes is the usual limit for one file name on Linux. The cut of the stem to 100 bytes
    // leaves room for the time, the counter and an ordinary extension.
    auto long_name = db::destination_path(dir.path(), std::string(250, 'x'), "png");
    ASSERT_TRUE(long_name) << long_name.error();
    EXPECT_LE(long_name->filename().native().size(), 255u);

    // An empty extension is not the same as a missing one: the dot is still written. This keeps a
    // source named "foo." apart from one named "foo".
    auto empty_extension = db::destination_path(dir.path(), "x", "");
    ASSERT_TRUE(empty_extension) << empty_extension.error();
    EXPECT_EQ(name_tail(*empty_extension), "x.");
}

TEST(StoredOriginalNames, ExtensionsThatCouldLeaveTheFolderAreRefused) {
    support::TempDir dir;
    // The last value needs its explicit length of 3. Built from the plain literal, the string
    // would end at the zero byte and become "p", which is an acceptable extension, and the case
    // would test nothing.
    for (std::string extension : {std::string("/png"), std::string("a/b"), std::string("."), std::string(".."),
                                  std::string("p\0g", 3)}) {
        // The counter is read before both calls and compared after them, which shows that an
        // extension is checked before a number is used up. The byte store passes the same cause on
        // behind its own prefix.
        const std::uint64_t before = db::DESTINATION_PATH_COUNTER.load();
        EXPECT_EQ(support::error_of(db::destination_path(dir.path(), "x", extension)), "invalid file extension");
        EXPECT_EQ(support::error_of(db::store_original_bytes(dir.path(), "x", extension, Bytes{1, 2})),
                  "failed to write original bytes: invalid file extension");
        EXPECT_EQ(db::DESTINATION_PATH_COUNTER.load(), before);
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_TRUE(db::destination_path(dir.path(), "x", "..png"));  // only the two exact names are special
}

TEST(StoredOriginalNames, ConcurrentNamesDifferAndTakeContiguousCounters) {
    support::TempDir dir;
    constexpr int kThreads = 8;
    constexpr int kPerThread = 250;
    std::mutex lock;
    std::vector<std::string> names;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread collects into its own vector and takes the lock once, to merge. Locking
        // around every call would make the threads take turns and hide a race inside
        // destination_path.
        threads.emplace_back([&] {
            std::vector<std::string> mine;
            for (int i = 0; i < kPerThread; ++i) mine.push_back(db::destination_path(dir.path(), "same", "png")->filename());
            std::lock_guard guard(lock);
            names.insert(names.end(), mine.begin(), mine.end());
        });
    }
    for (auto& thread : threads) thread.join();

    // All threads use the same stem and extension, and many calls fall into the same millisecond,
    // so the counter is what has to keep the names apart.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    std::vector<std::uint64_t> counters;
    for (const auto& name : names) {
        const auto first = name.find('-');
        // Takes the digits between the first two dashes. In "17-4-same.png" these are at 2 and 4,
        // so the substring starts at 3 and is 4 - 2 - 1 = 1 character long.
        counters.push_back(std::stoull(name.substr(first + 1, name.find('-', first + 1) - first - 1)));
    }
    std::sort(counters.begin(), counters.end());
    // The counter is shared by the whole process, so its start depends on which tests ran before
    // and only the span is checked. If the 2000 values run from 10 to 2009, then 2009 - 10 + 1 =
    // 2000. A number that was skipped would make the span larger than the count.
    EXPECT_EQ(counters.back() - counters.front() + 1, counters.size());
}

TEST(StoreOriginal, StemAndExtensionComeFromTheSourceName) {
    support::TempDir dir;
    fs::create_directory(dir / "in");
    fs::create_directory(dir / "originals");
    const struct {
        std::string source;
        std::string stored_tail;
    } cases[] = {
        {"photo.final.JPG", "photo-final.JPG"},  // last extension only, case kept
        {"foo.", "foo."},                        // an extension that is present but empty
        {".png", "png.png"},                     // a dot file has no extension
        {"README", "README.png"},                // no extension: "png" whatever the content
        {"\xFF\xFE.jpg", "image.jpg"},           // a stem that is not UTF-8
        {"ok.\xFF", "ok.png"},                   // an extension that is not UTF-8
        {"caf\xC3\xA9 au lait.webp", "caf--au-lait.webp"},
    };
    // The stem and the extension fall back separately. ".png" counts as all stem, is cleaned to
    // "png" and then gets the default extension, giving "png.png". "ok.\xFF" keeps its stem and
    // loses just the unreadable extension.
    for (const auto& c : cases) {
        const fs::path source = dir / "in" / c.source;
        // The content includes the source's name, so it differs from case to case and the byte
        // comparison below would notice a copy of the wrong file.
        write_bytes(source, "content of " + c.source);
        auto stored = db::store_original(dir / "originals", source);
        ASSERT_TRUE(stored) << stored.error();
        EXPECT_EQ(stored->parent_path(), dir / "originals");
        // The copy lies under its pending name until its import publishes it.
        const auto final_path = db::final_original_path(*stored);
        ASSERT_TRUE(final_path) << *stored;
        EXPECT_EQ(name_tail(*final_path), c.stored_tail) << c.source;
        EXPECT_EQ(read_bytes(*stored), read_bytes(source));
    }

    // Only the prefix is compared, so the system's wording of the cause stays free here.
    EXPECT_THAT(support::error_of(db::store_original(dir / "originals", dir / "in" / "missing.png")),
                StartsWith("failed to copy original: "));
}

// A file-size limit stands in for a full disk: the write fails part way, as it would there.
TEST(StoreOriginal, AFailedCopyRemovesItsPartialFileAndSaysWhy) {
    support::TempDir dir;
    fs::create_directory(dir / "originals");
    const fs::path source = dir / "big.png";
    // The source is three times the size of the limit set below and has to be written first, since
    // the limit would stop this write as well.
    write_bytes(source, std::string(300000, 'x'));

    // Going past the file-size limit raises SIGXFSZ, whose default action ends the process. With
    // the signal ignored, the write fails with EFBIG, and the store can handle that like any other
    // error.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Only the soft limit is lowered. An unprivileged process can't raise its hard limit again, so
    // that one is carried over to let the old setting be restored.
    const rlimit small{100000, limit.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto stored = db::store_original(dir / "originals", source);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::sigaction(SIGXFSZ, &previous, nullptr);

    // Limit and signal handling belong to the whole process, so both are back to their old values
    // before anything is checked. Otherwise a later test that writes a large file would fail too.
    // The cause is the system's text for EFBIG.
    EXPECT_EQ(support::error_of(stored), "failed to copy original: File too large");
    EXPECT_TRUE(fs::is_empty(dir / "originals"));
}

TEST(StoreOriginal, BytesAreWrittenAsGiven) {
    support::TempDir dir;
    // Zero bytes at the start and the end, and a 255, would be lost or changed by code that treats
    // the data as a C string or as text.
    const Bytes bytes{0, 1, 2, 255, 0};
    auto stored = db::store_original_bytes(dir.path(), "image (1)", "gif", bytes);
    ASSERT_TRUE(stored) << stored.error();
    // Written under its pending name, as every new original is, until its import publishes it.
    const auto final_path = db::final_original_path(*stored);
    ASSERT_TRUE(final_path) << *stored;
    EXPECT_EQ(name_tail(*final_path), "image--1.gif");  // runs of "-" are kept
    EXPECT_EQ(read_bytes(*stored), bytes);

    // Empty content is valid and gives an empty file, unlike an image with zero size, which the
    // pixel stores refuse.
    auto empty = db::store_original_bytes(dir.path(), "empty", "bin", {});
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(fs::file_size(*empty), 0u);

    // The originals folder is not created on demand. A missing one is an error, whereas the cache
    // store makes its folder.
    EXPECT_EQ(support::error_of(db::store_original_bytes(dir / "missing", "x", "png", bytes)),
              "failed to write original bytes: No such file or directory");
}

TEST(StoreOriginal, ClipboardAndCropImagesArePngsOfTheirPixels) {
    support::TempDir dir;
    // With alpha at 128, a write that multiplied colour by alpha would show: the red value 52 at x
    // = 4 would come back as about 26. The exact comparison below therefore also proves that
    // colour is stored unmultiplied.
    const Bytes pixels = gradient(5, 3, 128);

    auto clipboard = db::store_clipboard_image(dir.path(), pixels, 5, 3);
    ASSERT_TRUE(clipboard) << clipboard.error();
    ASSERT_TRUE(db::final_original_path(*clipboard)) << "pending until its import publishes it";
    EXPECT_THAT(db::final_original_path(*clipboard)->filename().native(), MatchesRegex("[0-9]+-[0-9]+-clipboard\\.png"));

    // The name is treated as a stem and not split at its dot, so ".final-crop" is not mistaken for
    // an extension and dropped. The dot becomes a dash like any other such character.
    auto crop = db::store_cropped_rgba_image(dir.path(), "IMG 7.final-crop", pixels, 5, 3);
    ASSERT_TRUE(crop) << crop.error();
    ASSERT_TRUE(db::final_original_path(*crop)) << "pending until the relink publishes it";
    EXPECT_EQ(name_tail(*db::final_original_path(*crop)), "IMG-7-final-crop.png");

    for (const fs::path& stored : {*clipboard, *crop}) {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        EXPECT_EQ(decode_png(stored, width, height), pixels) << stored;
        EXPECT_EQ(width, 5u);
        EXPECT_EQ(height, 3u);
    }

    // For the same cause the crop store says "create" and the clipboard store says "write". The
    // crop store keeps "failed to write cropped image" for later failures and for buffers it
    // refuses.
    EXPECT_EQ(support::error_of(db::store_cropped_rgba_image(dir / "missing", "x", pixels, 5, 3)),
              "failed to create cropped image: No such file or directory");
    EXPECT_EQ(support::error_of(db::store_clipboard_image(dir / "missing", pixels, 5, 3)),
              "failed to write clipboard image: No such file or directory");
}

TEST(StoreOriginal, AnExistingFileIsNeverReplaced) {
    support::TempDir dir;
    const fs::path taken = dir / "taken.png";
    write_bytes(taken, "someone else's file");
    write_bytes(dir / "source", "new");

    // All three low-level writers must create the file exclusively. Opening with truncation would
    // destroy the existing content before any error could be reported.
    auto bytes = db::write_new_file(taken, Bytes{1, 2, 3});
    ASSERT_FALSE(bytes);
    // False means that the file under this name was not made by this call. A caller that cleans up
    // after a failure needs this, because deleting the path here would remove someone else's file.
    EXPECT_FALSE(bytes.error().created);
    EXPECT_EQ(bytes.error().cause, "File exists");

    auto png = db::write_new_png(taken, gradient(2, 2), 2, 2);
    ASSERT_FALSE(png);
    EXPECT_FALSE(png.error().created);
    EXPECT_EQ(png.error().cause, "File exists");

    EXPECT_EQ(support::error_of(db::copy_to_new_file(dir / "source", taken)), "File exists");

    const std::string_view original = "someone else's file";
    EXPECT_EQ(read_bytes(taken), Bytes(original.begin(), original.end()));
}

TEST(StoreOriginal, NewFilesTakeModeFromTheUmask) {
    support::TempDir dir;
    // The umask belongs to the whole process, so it is put back before the first assertion can
    // leave the test. A new file asks for 0666, and 0666 without the bits of 022 is 0644. A fixed
    // private mode such as 0600 would fail here.
    const mode_t previous = ::umask(022);
    auto written = db::write_new_file(dir / "a", Bytes{1});
    ::umask(previous);
    ASSERT_TRUE(written);
    EXPECT_EQ(fs::status(dir / "a").permissions(), fs::perms(0644));
}

TEST(PixelBuffers, MismatchedBuffersAreRefusedBeforeAnythingIsCreated) {
    support::TempDir dir;
    const Bytes twelve(12, 255);
    // An empty buffer for 0x0 has exactly the zero bytes that its size calls for, so a comparison
    // of lengths would accept it and zero sides need a check of their own. The last row multiplies
    // to 2^30 * 2^30 * 4 = 2^62, which fits 64 bits and can be named exactly, but would wrap to
    // zero in 32 bits.
    const struct {
        Bytes rgba;
        std::uint32_t width;
        std::uint32_t height;
        std::string cause;
    } cases[] = {
        {twelve, 2, 2, "pixel buffer holds 12 bytes, expected 16 for 2x2"},  // short: an encoder would overread
        {Bytes(20, 255), 2, 2, "pixel buffer holds 20 bytes, expected 16 for 2x2"},
        {{}, 0, 0, "image has zero size 0x0"},
        {twelve, 3, 0, "image has zero size 3x0"},
        // 4 x (2^32 - 1)^2 does not fit 64 bits: the product must not wrap to something small.
        {twelve, 0xFFFFFFFFu, 0xFFFFFFFFu,
         "pixel buffer holds 12 bytes, but 4294967295x4294967295 pixels need more than 18446744073709551615"},
        {twelve, 0x40000000u, 0x40000000u,
         "pixel buffer holds 12 bytes, expected 4611686018427387904 for 1073741824x1073741824"},
    };
    for (const auto& c : cases) {
        // One reading covers all three stores: each must check the buffer before it asks for a
        // name, so a refused image uses up no counter. The cause is the same text behind three
        // prefixes.
        const std::uint64_t before = db::DESTINATION_PATH_COUNTER.load();
        EXPECT_EQ(support::error_of(db::store_clipboard_image(dir.path(), c.rgba, c.width, c.height)),
                  "failed to write clipboard image: " + c.cause);
        EXPECT_EQ(support::error_of(db::store_cropped_rgba_image(dir.path(), "x", c.rgba, c.width, c.height)),
                  "failed to write cropped image: " + c.cause);
        EXPECT_EQ(support::error_of(
                      db::store_canvas_image_cache_for_tier(dir.path(), 1, 256, 0, c.rgba, c.width, c.height)),
                  "failed to write asset preview: " + c.cause);
        EXPECT_EQ(db::DESTINATION_PATH_COUNTER.load(), before) << "no name was chosen";
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The luminance quantisation table of a JPEG file, in the file's (zigzag) order.
std::vector<int> luminance_table(const Bytes& jpeg) {
    // The first two bytes are the start marker, which has no length field. The segments after it
    // can be walked by their lengths.
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const int marker = jpeg[at + 1];
        // The length is big-endian and counts its own two bytes but not the two marker bytes. That
        // is why the segment ends at at + 2 + length, both here and in the step at the end of the
        // loop.
        const std::size_t length = (std::size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
        // Compressed image data follows the scan header and can't be walked by segment lengths, so
        // the search ends here.
        if (marker == 0xDA) break;
        if (marker == 0xDB) {
            std::size_t table = at + 4;
            // One segment may hold several tables in a row, each with a leading byte that has the
            // precision in its high half and the table number in its low half. An 8-bit table
            // takes 1 + 64 = 65 bytes, a 16-bit one 1 + 128 = 129.
            while (table < at + 2 + length) {
                const int precision = jpeg[table] >> 4;
                const int id = jpeg[table] & 0x0F;
                const std::size_t entry_size = precision == 0 ? 1 : 2;
                if (id == 0 && precision == 0) return std::vector<int>(jpeg.begin() + table + 1, jpeg.begin() + table + 65);
                table += 1 + 64 * entry_size;
            }
        }
        at += 2 + length;
    }
    // A file without an 8-bit table 0 gives an empty vector. It can't equal the 64 expected
    // entries, so the comparison fails instead of passing by accident.
    return {};
}

// The standard luminance table (ITU T.81 Annex K) scaled as libjpeg scales it for a quality, in zigzag order.
std::vector<int> expected_luminance_table(int quality) {
    static constexpr std::array<int, 64> kBase = {
        16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24, 40,  57,
        69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35, 55,  64,
        81, 104, 113, 92, 49, 64, 78, 87,  103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
    static constexpr std::array<int, 64> kZigzag = {
        0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
        41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
        30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    // Quality 72 gives 200 - 144 = 56, 82 gives 36 and 88 gives 24. The first entry, 16, then
    // becomes (16 * 56 + 50) / 100 = 9, and 6 and 4 for the other two. Adding 50 rounds the
    // integer division to nearest.
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    std::vector<int> table;
    // The base table is in row order, while the file stores zigzag order, so the loop visits the
    // row positions in zigzag sequence. The clamp keeps entries within one byte and above zero,
    // since they are used as divisors.
    for (int natural : kZigzag) table.push_back(std::clamp((kBase[natural] * scale + 50) / 100, 1, 255));
    return table;
}

TEST(CacheTiers, OpaquePixelsBecomeJpegsAtTheTierQuality) {
    support::TempDir dir;
    const Bytes pixels = gradient(16, 8);
    const struct {
        std::uint8_t tier;
        std::uint32_t side;
        const char* name;
        int quality;
    } cases[] = {
        {0, 256, "asset-42-canvas-v3-downscale-overview-256.jpg", 72},
        {1, 2000, "asset-42-canvas-v3-downscale-working-2000.jpg", 82},
        {2, 4096, "asset-42-canvas-v3-downscale-detail-4096.jpg", 88},
    };
    for (const auto& c : cases) {
        // The side comes before the tier in the arguments, but the tier's word comes before the
        // side in the file name. Both are small integers, so swapping them would still compile.
        auto written = db::store_canvas_image_cache_for_tier(dir.path(), 42, c.side, c.tier, pixels, 16, 8);
        ASSERT_TRUE(written) << written.error();
        EXPECT_EQ(*written, dir / c.name);
        const Bytes jpeg = read_bytes(*written);
        ASSERT_GE(jpeg.size(), 3u);
        EXPECT_EQ(jpeg[0], 0xFF);
        EXPECT_EQ(jpeg[1], 0xD8);
        // The quality is not stored in a JPEG, but it determines the quantisation table. Comparing
        // tables therefore tells 82 from 88, which a look at the picture or the file size could
        // not do reliably.
        EXPECT_EQ(luminance_table(jpeg), expected_luminance_table(c.quality)) << "tier " << int(c.tier);
    }
}

TEST(CacheTiers, AnyTransparencyGivesALosslessWebp) {
    support::TempDir dir;
    // Pixel 17 of a 7-wide image is row 2, column 3, and its alpha is byte 4 * 17 + 3 = 71. A
    // single alpha below 255 has to be enough to leave JPEG, which has no alpha channel.
    Bytes pixels = gradient(7, 5);
    pixels[4 * 17 + 3] = 254;  // one pixel slightly transparent
    pixels[4 * 3 + 3] = 1;     // and one almost invisible, whose colour must survive too

    auto written = db::store_canvas_image_cache_for_tier(dir.path(), 9, 2000, 1, pixels, 7, 5);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, dir / "asset-9-canvas-v3-downscale-working-2000.webp");

    const Bytes webp = read_bytes(*written);
    ASSERT_GE(webp.size(), 16u);
    EXPECT_EQ(std::string(webp.begin(), webp.begin() + 4), "RIFF");
    // Bytes 4 to 7 hold the size and are skipped. "VP8L" is the lossless form of WebP; a lossy
    // file would have another chunk name here.
    EXPECT_EQ(std::string(webp.begin() + 8, webp.begin() + 16), "WEBPVP8L");
    int width = 0;
    int height = 0;
    // The decoder allocates the buffer and the caller owns it, so it must go back through
    // WebPFree. Null means that the data was not decodable and has to be ruled out before the
    // pixels are compared.
    std::uint8_t* decoded = WebPDecodeRGBA(webp.data(), webp.size(), &width, &height);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(Bytes(decoded, decoded + pixels.size()), pixels);
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 5);
    WebPFree(decoded);

    // WebP stops at 16383 pixels a side.
    const Bytes wide = gradient(16384, 1, 10);
    // The image is one pixel past the limit, and its alpha of 10 sends it to the WebP encoder. The
    // folder listing after it shows that the refusal leaves neither a partial nor a temporary
    // file.
    EXPECT_EQ(support::error_of(db::store_canvas_image_cache_for_tier(dir.path(), 9, 16384, 2, wide, 16384, 1)),
              "failed to write asset preview: image is too large for WebP: 16384x1");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"asset-9-canvas-v3-downscale-working-2000.webp"});
}

TEST(CacheTiers, ARewriteReplacesTheFileWhole) {
    support::TempDir dir;
    auto first = db::store_canvas_image_cache_for_tier(dir.path(), 3, 256, 0, gradient(8, 8), 8, 8);
    ASSERT_TRUE(first) << first.error();
    const Bytes first_bytes = read_bytes(*first);
    // The file has to be opened before the second write, so that the descriptor belongs to the
    // first version.
    const int reader = ::open(first->c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    // The size and seed differ to change the bytes, while alpha stays at 255 to keep the
    // extension, and with it the name, the same. With a transparent image the second write would
    // go to a .webp beside the first file.
    auto second = db::store_canvas_image_cache_for_tier(dir.path(), 3, 256, 0, gradient(9, 4, 255, 77), 9, 4);
    ASSERT_TRUE(second) << second.error();
    ASSERT_EQ(*second, *first);
    const Bytes second_bytes = read_bytes(*second);
    EXPECT_NE(second_bytes, first_bytes);

    // The buffer is 64 bytes larger than the first file, so extra data would show up as a longer
    // result instead of being cut off at the expected length.
    Bytes through_reader(first_bytes.size() + 64);
    const ssize_t got = ::pread(reader, through_reader.data(), through_reader.size(), 0);
    ::close(reader);
    ASSERT_GE(got, 0);
    through_reader.resize(static_cast<std::size_t>(got));
    // Renaming a finished temporary file over the name leaves the old file's content to those who
    // have it open. A rewrite in place would show this reader new, mixed or shortened bytes.
    EXPECT_EQ(through_reader, first_bytes) << "an open reader keeps the complete first file";
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"asset-3-canvas-v3-downscale-overview-256.jpg"});
}

TEST(CacheTiers, AFailedWriteLeavesNoTemporaryFile) {
    support::TempDir dir;
    // A directory under the final name makes the rename fail after the temporary file was written.
    fs::create_directory(dir / "asset-5-canvas-v3-downscale-working-2000.jpg");
    EXPECT_THAT(support::error_of(db::store_canvas_image_cache_for_tier(dir.path(), 5, 2000, 1, gradient(2, 2), 2, 2)),
                StartsWith("failed to write asset preview: "));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"asset-5-canvas-v3-downscale-working-2000.jpg"});

    // A regular file where a parent folder should be makes it impossible to create the thumbs
    // folder. The failure comes before any image file is written, and the prefix says "create"
    // instead of "write".
    write_bytes(dir / "a-file", "x");
    EXPECT_THAT(support::error_of(
                    db::store_canvas_image_cache_for_tier(dir / "a-file" / "thumbs", 5, 2000, 1, gradient(2, 2), 2, 2)),
                StartsWith("failed to create asset preview: "));
}

TEST(CacheTiers, AMissingFolderIsNothingToRemoveAndTheNextWriteMakesItAgain) {
    support::TempDir dir;
    const fs::path thumbs = dir / "thumbs";
    EXPECT_TRUE(db::remove_asset_canvas_caches(thumbs, 4)) << "a deleted thumbs folder holds nothing stale";
    const auto written = db::store_canvas_image_cache_for_tier(thumbs, 4, 2000, 1, gradient(2, 2), 2, 2);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(names_in(thumbs), std::vector<std::string>{"asset-4-canvas-v3-downscale-working-2000.jpg"});
}

TEST(CacheTiers, LookupPrefersJpegAndSkipsWhatIsNotARegularFile) {
    support::TempDir dir;
    const fs::path jpg = dir / "asset-6-canvas-v3-downscale-detail-4096.jpg";
    const fs::path webp = dir / "asset-6-canvas-v3-downscale-detail-4096.webp";

    // The same call is repeated after each change on disk and must give a new answer each time, so
    // the lookup has to ask the file system and not remember an earlier result.
    EXPECT_EQ(db::canvas_image_cache_path_for_tier(dir.path(), 6, 4096, 2), std::nullopt);
    write_bytes(webp, "w");
    EXPECT_EQ(db::canvas_image_cache_path_for_tier(dir.path(), 6, 4096, 2), webp);
    write_bytes(jpg, "j");
    EXPECT_EQ(db::canvas_image_cache_path_for_tier(dir.path(), 6, 4096, 2), jpg);
    EXPECT_EQ(db::canvas_image_cache_path_for_tier(dir.path(), 6, 2000, 2), std::nullopt) << "another side";
    EXPECT_EQ(db::canvas_image_cache_path_for_tier(dir.path(), 6, 4096, 1), std::nullopt) << "another tier";

    fs::remove(jpg);
    fs::create_directory(jpg);
    EXPECT_EQ(db::canvas_image_cache_path_for_tier(dir.path(), 6, 4096, 2), webp) << "a directory counts as missing";

    fs::remove(jpg);
    // The result is the link's own path and not the file it points to, although it is the target
    // that must be a regular file.
    fs::create_symlink(webp, jpg);
    EXPECT_EQ(db::canvas_image_cache_path_for_tier(dir.path(), 6, 4096, 2), jpg) << "links are followed";
    fs::remove(jpg);
    fs::remove(webp);
    fs::create_symlink(dir / "gone", jpg);
    EXPECT_EQ(db::canvas_image_cache_path_for_tier(dir.path(), 6, 4096, 2), std::nullopt) << "a dangling link";
}

TEST(CacheTiers, LegacyNameKeepsTheSameOrder) {
    // This folder doesn't exist, which is fine because the old name is computed without touching
    // the disk. Unlike the current names, it ends in .png whether or not the image has
    // transparency.
    const fs::path thumbs = "/lib/thumbs";
    EXPECT_EQ(db::legacy_canvas_image_cache_path_for_tier(thumbs, 5, 2000, 1),
              thumbs / "asset-5-canvas-v2-downscale-working-2000.png");
    EXPECT_EQ(db::legacy_canvas_image_cache_path_for_tier(thumbs, 5, 256, 0),
              thumbs / "asset-5-canvas-v2-downscale-overview-256.png");
}

TEST(CacheTiers, RemovalMatchesTheAssetPrefixOnly) {
    support::TempDir dir;
    EXPECT_TRUE(db::remove_asset_canvas_caches(dir.path(), 4)) << "an empty folder";

    // The prefix includes the dash after the id. "asset-4-" matches both cache versions and a
    // leftover temporary file, but neither "asset-42-..." nor the bare "asset-4". Without that
    // dash, removing the caches of asset 4 would also take those of asset 42.
    for (const char* name : {"asset-4-canvas-v3-downscale-overview-256.jpg", "asset-4-canvas-v2-downscale-working-2000.png",
                             "asset-4-canvas-v3-downscale-working-2000.jpg.0123456789abcdef.tmp",
                             "asset-42-canvas-v3-downscale-working-2000.jpg", "asset-4", "other.jpg"}) {
        write_bytes(dir / name, "x");
    }
    fs::create_directory(dir / "asset-42-folder");
    ASSERT_TRUE(db::remove_asset_canvas_caches(dir.path(), 4));
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"asset-4", "asset-42-canvas-v3-downscale-working-2000.jpg", "asset-42-folder",
                                        "other.jpg"}));

    // A matching directory is not deleted: the removal fails on it.
    EXPECT_THAT(support::error_of(db::remove_asset_canvas_caches(dir.path(), 42)),
                StartsWith("failed to remove asset preview: "));
    // Only the folder is checked here. Directory order is undefined, so the JPEG of asset 42 may
    // or may not have been removed before the failure.
    EXPECT_TRUE(fs::is_directory(dir / "asset-42-folder"));

    // A missing folder means there is nothing to remove, but a file in its place is an error,
    // because the listing itself fails.
    EXPECT_THAT(support::error_of(db::remove_asset_canvas_caches(dir / "other.jpg", 4)),
                StartsWith("failed to read thumbs dir: "))
        << "a file in the folder's place";
}

TEST(StoredOriginalRemoval, OnlyPlainFilesDirectlyInTheOriginalsFolderAreDeleted) {
    support::TempDir dir;
    const fs::path originals = dir / "lib" / "originals";
    fs::create_directories(originals / "sub");
    const fs::path working = fs::current_path();
    // The check works on the path's text. ".." is resolved without asking the disk, and the parent
    // must then equal the originals folder, so a relative path is refused even when it reaches a
    // file inside that folder.
    const struct {
        fs::path given;        // the path handed to the removal
        fs::path file;         // the file it would reach
        bool deleted;
    } cases[] = {
        {originals / "a.png", originals / "a.png", true},
        {originals / "." / "b.png", originals / "b.png", true},
        {originals / "sub" / ".." / "c.png", originals / "c.png", true},  // normalised lexically
        {originals / "sub" / "d.png", originals / "sub" / "d.png", false},
        {dir / "lib" / "e.png", dir / "lib" / "e.png", false},
        {originals / ".." / "f.png", dir / "lib" / "f.png", false},
        {originals / "..", dir / "lib", false},
        {originals / "sub" / "", originals / "sub", false},
        {originals, originals, false},
        {fs::relative(originals / "g.png", working), originals / "g.png", false},  // relative against absolute
    };
    for (const auto& c : cases) {
        // Some cases point at folders that already exist, and these must not be written to. The
        // others need a real file, or its survival would prove nothing.
        if (!fs::exists(c.file)) write_bytes(c.file, "x");
        // A refused path is a normal result of false and not an error, so the assertion holds for
        // all rows and the table's flag tells the two outcomes apart.
        auto removed = db::remove_stored_original(originals, c.given);
        ASSERT_TRUE(removed) << c.given << ": " << removed.error();
        EXPECT_EQ(*removed, c.deleted) << c.given;
        EXPECT_EQ(fs::exists(c.file), !c.deleted) << c.given;
    }

    EXPECT_EQ(db::remove_stored_original(originals, originals / "never-there.png"), false);
    // The same call gives false before the file exists and true after, so true means that a file
    // was really deleted. A trailing slash on the folder must not spoil the comparison of parents.
    EXPECT_EQ(db::remove_stored_original(originals.string() + "/", originals / "h.png"), false);
    write_bytes(originals / "h.png", "x");
    EXPECT_EQ(db::remove_stored_original(originals.string() + "/", originals / "h.png"), true);
}

}  // namespace
