// The operating-system fallback against fake tools written by each test: every message, the clean-up of its
// temporary files, their modes, the time limit and large outputs.
#include "image_formats/image_formats_native.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "image_formats/image_formats.hpp"
#include "platform/temporary_files.hpp"
#include "platform/tool_runner.hpp"
#include "storage/image_encode.hpp"
#include "support/files.hpp"
#include "support/poll.hpp"
#include "support/temp_dir.hpp"
#include "util/format.hpp"

namespace {

namespace fs = std::filesystem;
using jobs::image_formats::decode_image_file;
using jobs::image_formats::decode_image_file_with_native_fallback;
using jobs::image_formats::native_image_dimensions;
using jobs::image_formats::NativeDimensions;

// The view carries its length, so zero bytes inside a PNG do not end the data early.
void write_bytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
    support::write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A PNG of the given size whose every pixel is one colour.
std::vector<std::uint8_t> solid_png(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> color) {
    // The encoder takes tightly packed RGBA, four bytes a pixel, so a 3 x 2 picture is 24 bytes.
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t i = 0; i < width * height; ++i) rgba.insert(rgba.end(), color.begin(), color.end());
    return storage::image_encode::encode_png(rgba, width, height).value();
}

// Restores the fallback's time limit when the test ends.
class ScopedTimeLimit {
public:
    explicit ScopedTimeLimit(std::chrono::milliseconds limit)
        : previous_(jobs::image_formats::native_tool_time_limit()) {
        // The old limit was already read in the initialiser list. Setting the new one any earlier
        // would make the destructor restore the wrong value.
        jobs::image_formats::set_native_tool_time_limit(limit);
    }
    ~ScopedTimeLimit() { jobs::image_formats::set_native_tool_time_limit(previous_); }

private:
    std::chrono::milliseconds previous_;
};

// Gives each test its own folder with fake tools and a known PNG, and checks afterwards that the
// fallback removed its temporary files. The tests install scripts named sips or qlmanage, run the
// fallback, then compare the image or message and whatever the scripts logged.
class NativeFallback : public ::testing::Test {
protected:
    void SetUp() override {
        bin_ = dir_ / "bin";
        fs::create_directory(bin_);
        tools_.emplace(std::vector<fs::path>{bin_});
        fixture_png_ = dir_ / "fixture.png";
        // The picture the fake sips hands out. A result of 3 x 2 therefore means that the pixels
        // came through sips and not from the source file.
        write_bytes(fixture_png_, solid_png(3, 2, {10, 20, 30, 255}));
    }

    void TearDown() override {
        // The tool folders are put back before the check, so they are restored even when the check
        // fails.
        tools_.reset();
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }

    // A bash script in the fake tool folder; `body` runs with the tool's arguments.
    void write_tool(const std::string& name, const std::string& body) {
        const fs::path path = bin_ / name;
        // With set -u a script stops with an error when it uses an argument it was not given.
        // Scripts that read $6 rely on this: the conversion passes six arguments, the size query
        // five.
        support::write_file(path, "#!/usr/bin/env bash\nset -u\n" + body + "\n", true);
    }

    // `sips` that converts by copying the fixture PNG over its --out file and logs its arguments.
    void write_copying_sips(const std::string& size_lines = "") {
        // The conversion call is -s format png SOURCE --out OUTPUT, so $1 tells the two calls
        // apart and $6 is the file to fill. Other calls are size queries, -g pixelWidth -g
        // pixelHeight SOURCE, answered by size_lines or, without them, by exit 1. The log is
        // appended to, so it holds both calls in order.
        write_tool("sips", util::format(R"(printf '%s\n' "$@" >>'{}'
if [ "$1" = -s ]; then cp -- '{}' "$6"; exit 0; fi
{}
)",
                                        (dir_ / "sips.log").string(), fixture_png_.string(),
                                        size_lines.empty() ? std::string("exit 1") : size_lines));
    }

    // Temporary files and folders of this process that the fallback left behind.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> found;
        // The process id keeps test processes that run side by side from seeing each other's
        // files. The dash after it matters too: without it, process 12 would also match the files
        // of process 123.
        const std::string pid = std::to_string(::getpid());
        for (const auto& entry : fs::directory_iterator(platform::temporary_files::folder())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("moodquilt-native-decode-" + pid + "-") ||
                name.starts_with("moodquilt-quicklook-decode-" + pid + "-")) {
                found.push_back(name);
            }
        }
        return found;
    }

    // The content is plain text on purpose: no decoder can make an image of it, so a decoded
    // result must come from a fake tool.
    fs::path source(const std::string& name) {
        const fs::path path = dir_ / name;
        support::write_file(path, "not really an image");
        return path;
    }

    // Declaration order matters here: dir_ is initialised from temp_, so temp_ must come first.
    // Members are destroyed in reverse, so the folder outlives everything that points into it.
    support::TempDir temp_;
    fs::path dir_ = temp_.path();
    fs::path bin_;
    fs::path fixture_png_;
    std::optional<platform::tool_runner::ScopedToolFolders> tools_;
};

TEST_F(NativeFallback, SipsConvertsAndRecordsTheTableRow) {
    write_copying_sips();
    struct Case {
        std::string file;
        std::string label, mime, extension;
    };
    // Extensions match in any letter case and are recorded in lower case. The raw formats share
    // one label and MIME type but keep their own extension, so photo.NEF gives RAW and nef.
    const Case cases[] = {
        {"photo.heic", "HEIC", "image/heic", "heic"},
        {"photo.HEIF", "HEIF", "image/heif", "heif"},
        {"photo.avif", "AVIF", "image/avif", "avif"},
        {"photo.jxl", "JXL", "image/jxl", "jxl"},
        {"photo.Psd", "PSD", "image/vnd.adobe.photoshop", "psd"},
        {"photo.exr", "OpenEXR", "image/exr", "exr"},
        {"photo.cr3", "RAW", "image/x-raw", "cr3"},
        {"photo.NEF", "RAW", "image/x-raw", "nef"},
        {"photo.rw2", "RAW", "image/x-raw", "rw2"},
    };
    for (const auto& row : cases) {
        // 4321 is not the real size of the source file, so finding it in source_bytes shows that
        // the caller's number is passed through.
        const auto image = decode_image_file_with_native_fallback(source(row.file), 4321);
        ASSERT_TRUE(image.has_value()) << row.file << ": " << image.error();
        EXPECT_EQ(image->format_label, row.label);
        EXPECT_EQ(image->mime_type, row.mime);
        EXPECT_EQ(image->extension, row.extension);
        EXPECT_EQ(image->source_bytes, 4321u);
        EXPECT_EQ(image->width, 3u);
        EXPECT_EQ(image->height, 2u);
        EXPECT_EQ(image->source_width, 3u);  // the size query failed: the PNG's size stands
        EXPECT_EQ(image->source_height, 2u);
        EXPECT_EQ(std::vector<std::uint8_t>(image->rgba.begin(), image->rgba.begin() + 4),
                  (std::vector<std::uint8_t>{10, 20, 30, 255}));
    }
    // The argument list: conversion to the output file, then the size query on the source.
    const std::string log = support::read_file(dir_ / "sips.log");
    // The log grows over all rows, so its start belongs to the first one, photo.heic.
    const std::string first_source = (dir_ / "photo.heic").string();
    EXPECT_TRUE(log.starts_with("-s\nformat\npng\n" + first_source + "\n--out\n")) << log;
    EXPECT_NE(log.find("-g\npixelWidth\n-g\npixelHeight\n" + first_source + "\n"), std::string::npos) << log;
}

TEST_F(NativeFallback, SipsFailuresCarryTheirMessages) {
    struct Case {
        const char* label;
        std::string sips;  // body of the fake tool; empty: no sips at all
        std::string message;
    };
    // In the second row the byte 0xff is not valid UTF-8 and becomes U+FFFD, and the blanks and
    // line ends around the text are trimmed. The rows for a bad or absent PNG exit with success,
    // so the failure has to be found in the output file itself.
    const Case cases[] = {
        {"exit 1 with one line", "echo 'cannot convert this file' >&2; exit 1",
         "sips failed: cannot convert this file"},
        {"exit 1 with blanks and invalid UTF-8", "printf '  bad \\377 input\\r\\n\\n' >&2; exit 3",
         "sips failed: bad \xEF\xBF\xBD input"},
        {"killed by a signal", "kill -9 $$", "sips failed: "},
        {"not a PNG", R"(printf 'GIF89a' >"$6")", "failed to decode native PNG output: "},
        {"no output", R"(rm -f -- "$6")", "failed to read native PNG output: No such file or directory"},
        {"missing", "", "failed to run sips: No such file or directory"},
    };
    for (const auto& row : cases) {
        std::error_code ignored;
        // Clears the script of the row before. Otherwise the last row, which writes none, would
        // still find one and could not show the message for a missing tool.
        fs::remove(bin_ / "sips", ignored);
        // The added first line fails the size query, so each row's body runs for the conversion
        // alone.
        if (!row.sips.empty()) write_tool("sips", "[ \"$1\" = -s ] || exit 1\n" + row.sips);
        const auto image = decode_image_file_with_native_fallback(source("photo.heic"), 1);
        ASSERT_FALSE(image.has_value()) << row.label;
        EXPECT_TRUE(image.error().starts_with(row.message)) << row.label << ": " << image.error();
        // The prefix check above would accept extra text at the end, so one row compares the whole
        // message.
        if (std::string_view(row.label) == "exit 1 with one line") {
            EXPECT_EQ(image.error(), row.message);
        }
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << row.label;
    }
}

TEST_F(NativeFallback, WithoutATableRowNothingRuns) {
    // Leaves a marker file if it is ever started, which the last check of this test looks for.
    write_tool("sips", "touch '" + (dir_ / "ran").string() + "'; exit 1");
    // A name such as .heic counts as a file name without an extension, and heic2 shows that the
    // match is exact and not by prefix. The last name holds a byte that is not valid UTF-8. None
    // of these files exist, so the answer depends on the name alone.
    for (const char* name : {"photo", "photo.png", "photo.", ".heic", "photo.heic2", "photo.h\xE9ic"}) {
        const auto image = decode_image_file_with_native_fallback(dir_ / name, 1);
        ASSERT_FALSE(image.has_value()) << name;
        EXPECT_EQ(image.error(), "no native fallback registered for extension") << name;
    }
    EXPECT_FALSE(fs::exists(dir_ / "ran"));
}

TEST_F(NativeFallback, SizeQueryGivesTheSourceSizeOnlyWithBothLines) {
    const fs::path file = source("photo.heic");
    // In the size query $5 is the source path, printed as a first line that the parser has to
    // skip.
    write_copying_sips(R"(printf '%s\n  pixelWidth: 4032\n  pixelHeight: 3024\n' "$5")");
    auto image = decode_image_file_with_native_fallback(file, 1);
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(std::pair(image->width, image->height), std::pair(3u, 2u));
    EXPECT_EQ(std::pair(image->source_width, image->source_height), std::pair(4032u, 3024u));

    // With one of the two lines missing, neither number is used: the source size becomes the PNG's
    // 3 x 2, not a mix such as 4032 x 2.
    write_copying_sips(R"(printf '%s\n  pixelWidth: 4032\n' "$5")");
    image = decode_image_file_with_native_fallback(file, 1);
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(std::pair(image->source_width, image->source_height), std::pair(3u, 2u));

    struct Case {
        std::string output;
        std::optional<NativeDimensions> size;
    };
    // Blanks, tabs, CR line ends, a plus sign and a missing last newline are accepted. 4294967295
    // is the largest 32-bit value and still counts, while one more, or a minus sign, makes the
    // whole answer empty.
    const Case cases[] = {
        {"x\r\n\tpixelWidth:  7 \r\npixelHeight:8\r\n", NativeDimensions{7, 8}},
        {"pixelWidth: 1\npixelHeight: 2\npixelWidth: 5\n", NativeDimensions{5, 2}},   // later lines replace
        {"pixelWidth: 1\npixelHeight: 2\npixelWidth: x\n", std::nullopt},             // and may unset
        {"pixelWidth: +9\npixelHeight: 4294967295", NativeDimensions{9, 4294967295u}},
        {"pixelWidth: 9\npixelHeight: 4294967296\n", std::nullopt},
        {"pixelWidth: -9\npixelHeight: 9\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : cases) {
        // Goes through a file and cat, so the shell and printf cannot alter the CRs, tabs and
        // blanks under test.
        support::write_file(dir_ / "size.txt", row.output);
        write_tool("sips", "cat '" + (dir_ / "size.txt").string() + "'");
        EXPECT_EQ(native_image_dimensions(file), row.size) << row.output;
    }
    // Both lines are present and well formed, but the exit status decides: a failed tool's output
    // is not used.
    write_tool("sips", R"(printf 'pixelWidth: 1\npixelHeight: 2\n'; exit 1)");
    EXPECT_EQ(native_image_dimensions(file), std::nullopt);
}

TEST_F(NativeFallback, JpegTwoThousandTakesQuickLookThenSips) {
    const fs::path file = source("scan.J2K");
    // The call is -t -s 2000 -o FOLDER SOURCE, so $5 is the output folder and $6 the source. The
    // thumbnail is expected under the full source name with .png added, here scan.J2K.png. The
    // script also records the folder's mode.
    write_tool("qlmanage", util::format(R"(printf '%s\n' "$@" >'{}'
stat -c %a "$5" >'{}'
cp -- '{}' "$5/${6##*/}.png")",
                                        (dir_ / "ql.log").string(), (dir_ / "ql.mode").string(),
                                        (dir_ / "thumb.png").string()));
    // Its size differs from the 3 x 2 fixture, so the size of the result tells whether Quick Look
    // or sips made it.
    write_bytes(dir_ / "thumb.png", solid_png(5, 4, {1, 2, 3, 255}));
    write_copying_sips(R"(printf '%s\n  pixelWidth: 5000\n  pixelHeight: 4000\n' "$5")");

    auto image = decode_image_file_with_native_fallback(file, 9);
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->format_label, "JP2");
    EXPECT_EQ(image->mime_type, "image/jp2");
    EXPECT_EQ(image->extension, "jp2");
    EXPECT_EQ(std::pair(image->width, image->height), std::pair(5u, 4u));  // the thumbnail's
    EXPECT_EQ(std::pair(image->source_width, image->source_height), std::pair(5000u, 4000u));
    const std::string log = support::read_file(dir_ / "ql.log");
    EXPECT_TRUE(log.starts_with("-t\n-s\n2000\n-o\n" + platform::temporary_files::folder().string() +
                                "/moodquilt-quicklook-decode-" + std::to_string(::getpid()) + "-"))
        << log;
    // A false positive of GCC 12's optimiser in the inlined libstdc++ copy: the sizes are exact.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
    EXPECT_TRUE(log.ends_with("\n" + file.string() + "\n")) << log;
#pragma GCC diagnostic pop
    // Just the owner may enter the folder that receives the thumbnail.
    EXPECT_EQ(support::read_file(dir_ / "ql.mode"), "700\n");
    // sips was asked for the source size and not for a conversion, because the thumbnail was good.
    EXPECT_FALSE(support::read_file(dir_ / "sips.log").find("-s\n") != std::string::npos);

    // Each way Quick Look can fail leaves the file to sips, still recorded as JPEG 2000.
    for (const char* qlmanage : {"exit 1", "exit 0", R"(printf 'x' >"$5/${6##*/}.png")", "sleep 30"}) {
        // Long enough for the fake sips to finish on a loaded machine; the hung qlmanage always passes it.
        ScopedTimeLimit limit(std::chrono::seconds(3));
        // In turn: an error exit, success without a thumbnail, a thumbnail that is not a PNG, and
        // a hang that the time limit ends. The sips script from above stays in place and supplies
        // the 3 x 2 picture.
        write_tool("qlmanage", qlmanage);
        image = decode_image_file_with_native_fallback(file, 9);
        ASSERT_TRUE(image.has_value()) << qlmanage << ": " << image.error();
        EXPECT_EQ(image->format_label, "JP2") << qlmanage;
        EXPECT_EQ(image->extension, "jp2") << qlmanage;
        EXPECT_EQ(std::pair(image->width, image->height), std::pair(3u, 2u)) << qlmanage;
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << qlmanage;
    }
    // A Quick Look tool that is not installed is handled like one that failed.
    fs::remove(bin_ / "qlmanage");
    image = decode_image_file_with_native_fallback(file, 9);
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->format_label, "JP2");
}

TEST_F(NativeFallback, SipsOutputFileIsExclusiveAndPrivate) {
    // The mode is read before anything is copied, so the file must already exist with mode 600
    // when the tool starts. The later size query has no $6, so set -u ends the script before its
    // redirection is opened, and the recorded values survive.
    write_tool("sips", util::format(R"(stat -c %a "$6" >'{}'
printf '%s' "$6" >'{}'
cp -- '{}' "$6")",
                                    (dir_ / "mode").string(), (dir_ / "name").string(), fixture_png_.string()));
    ASSERT_TRUE(decode_image_file_with_native_fallback(source("a.heic"), 1).has_value());
    EXPECT_EQ(support::read_file(dir_ / "mode"), "600\n");
    const fs::path name = support::read_file(dir_ / "name");
    EXPECT_EQ(name.parent_path(), platform::temporary_files::folder());
    EXPECT_TRUE(name.filename().string().starts_with("moodquilt-native-decode-" + std::to_string(::getpid()) + "-"));
    EXPECT_EQ(name.extension(), ".png");
}

TEST_F(NativeFallback, RelativeSourceStartingWithADashIsNotAnOption) {
    write_copying_sips();
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    support::write_file(dir_ / "-x.heic", "x");
    const auto image = decode_image_file_with_native_fallback("-x.heic", 1);
    // The working directory belongs to the whole process. It is restored before the first
    // assertion, since a failing ASSERT returns at once and would leave later tests in a deleted
    // folder.
    fs::current_path(previous);
    ASSERT_TRUE(image.has_value()) << image.error();
    // The leading ./ keeps a tool from reading the name as an option.
    EXPECT_TRUE(support::read_file(dir_ / "sips.log").starts_with("-s\nformat\npng\n./-x.heic\n--out\n"));
}

bool process_running(pid_t pid) {
    // A killed grandchild may linger as a zombie until its new parent reaps it; that is not running.
    const std::string stat = support::read_file(util::format("/proc/{}/stat", static_cast<long>(pid)));
    if (stat.empty()) return false;
    // The command name stands in parentheses and may itself contain spaces or a closing one, so
    // the last one is searched for. The state letter is two places on: in "123 (sleep) S" the
    // parenthesis is at 10 and the S at 12.
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST_F(NativeFallback, HungSipsIsKilledWithItsChildrenAfterTheTimeLimit) {
    std::optional<ScopedTimeLimit> limit(std::in_place, std::chrono::milliseconds(1500));
    // The script records its background child and itself, then waits. Killing the script alone
    // would leave the first sleep running, which the loop below would notice.
    write_tool("sips", util::format(R"(sleep 60 &
echo $! >'{}'
echo $$ >'{}'
sleep 60)",
                                    (dir_ / "grandchild").string(), (dir_ / "child").string()));
    const auto image = decode_image_file_with_native_fallback(source("a.heic"), 1);
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error(), "sips failed: timed out after 1.5 s");
    for (const char* which : {"child", "grandchild"}) {
        const std::string recorded = support::read_file(dir_ / which);
        ASSERT_FALSE(recorded.empty()) << which << " never started";
        const pid_t pid = std::stoi(recorded);
        // Polls, because a killed process can take a moment to disappear or become a zombie.
        EXPECT_TRUE(support::eventually([&] { return !process_running(pid); })) << which;
    }
    // A hung size query gives nothing; the conversion itself still succeeds.
    limit.emplace(std::chrono::seconds(3));
    // The copying script answers the conversion before it reaches these lines, so only the size
    // query hangs.
    write_copying_sips("sleep 60");
    const auto converted = decode_image_file_with_native_fallback(source("a.heic"), 1);
    ASSERT_TRUE(converted.has_value()) << converted.error();
    EXPECT_EQ(converted->source_width, 3u);
}

TEST_F(NativeFallback, SeveralMegabytesOnBothStreamsDoNotBlock) {
    // A pipe holds far less than 6 MB, so the tool can finish only if both streams are drained
    // while it runs. Reading one to its end before the other would block both sides. The PNG is
    // copied last, so a result proves that the script got through its output.
    write_tool("sips", util::format(R"(if [ "$1" = -g ]; then head -c 6000000 /dev/zero | tr '\0' x; exit 1; fi
head -c 6000000 /dev/zero | tr '\0' y
head -c 6000000 /dev/zero | tr '\0' z >&2
cp -- '{}' "$6")",
                                    fixture_png_.string()));
    const auto image = decode_image_file_with_native_fallback(source("a.heic"), 1);
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->width, 3u);

    write_tool("sips", "head -c 6000000 /dev/zero | tr '\\0' e >&2; exit 1");
    const auto failed = decode_image_file_with_native_fallback(source("a.heic"), 1);
    ASSERT_FALSE(failed.has_value());
    // 1 << 20 is 1,048,576, so of the 6,000,000 bytes written the message shows about a sixth.
    EXPECT_EQ(failed.error(), "sips failed: " + std::string(1 << 20, 'e'));  // the first MiB is kept
}

TEST_F(NativeFallback, DecodeImageFileJoinsOrStandsAlone) {
    // A camera raw extension never tries in-process decoding, even over PNG bytes, and its message stands alone.
    const fs::path raw = dir_ / "shot.cr3";
    // A valid 7 x 7 PNG, which in-process decoding could read. The 3 x 2 result below shows that
    // it was not used.
    write_bytes(raw, solid_png(7, 7, {0, 0, 0, 255}));
    write_copying_sips();
    auto image = decode_image_file(raw);
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->format_label, "RAW");
    EXPECT_EQ(image->mime_type, "image/x-raw");
    EXPECT_EQ(image->extension, "cr3");
    EXPECT_EQ(image->width, 3u);  // the fake conversion's picture, not the file's own
    EXPECT_EQ(image->source_bytes, fs::file_size(raw));

    write_tool("sips", "echo 'dcraw failed: unsupported' >&2; exit 1");
    image = decode_image_file(raw);
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error(), "sips failed: dcraw failed: unsupported");

    // In-process failure first, then the fallback's message behind it.
    const fs::path broken_png = dir_ / "broken.png";
    // The correct eight-byte signature followed by nonsense: the file is recognised as a PNG and
    // then fails to decode, which gives the first half of the joined message.
    support::write_file(broken_png, "\x89PNG\r\n\x1a\nbroken");
    image = decode_image_file(broken_png);
    ASSERT_FALSE(image.has_value());
    EXPECT_TRUE(image.error().starts_with("failed to decode PNG: ")) << image.error();
    EXPECT_TRUE(image.error().ends_with("; native fallback failed: no native fallback registered for extension"))
        << image.error();

    // A HEIC has no signature: in-process detection fails silently and the fallback's image is the result.
    write_copying_sips();
    // Unlike the broken PNG, this failure leaves no trace in the result, because the fallback
    // succeeded.
    image = decode_image_file(source("photo.heic"));
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->format_label, "HEIC");
}

}  // namespace
