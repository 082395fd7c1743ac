// The real sips and qlmanage stand-ins from the build's tool folder, on fixtures that Debian's encoders make from
// a PNG written by the test. A test whose encoder or converter is missing is skipped with the tool's name.
#include "image_formats/image_formats_native.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "image_formats/image_formats.hpp"
#include "platform/tool_runner.hpp"
#include "storage/image_encode.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/format.hpp"

namespace {

namespace fs = std::filesystem;
namespace runner = platform::tool_runner;
using jobs::image_formats::DecodedImage;

constexpr std::uint32_t kWidth = 96;
constexpr std::uint32_t kHeight = 64;

// Smooth gradients with a flat block: lossy encoders keep it close, so a pixel comparison has meaning.
std::vector<std::uint8_t> source_pixels() {
    // Rows run top to bottom, four bytes per pixel, alpha 255 throughout. Dividing by the full
    // size keeps the ramps inside a byte: red ends at 95 * 255 / 96 = 252 and green at 63 * 255 /
    // 64 = 251. The flat block covers 16 to 47 on both axes.
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const bool block = x >= 16 && x < 48 && y >= 16 && y < 48;
            rgba.push_back(block ? 240 : static_cast<std::uint8_t>(x * 255 / kWidth));
            rgba.push_back(block ? 240 : static_cast<std::uint8_t>(y * 255 / kHeight));
            rgba.push_back(block ? 40 : 128);
            rgba.push_back(255);
        }
    }
    return rgba;
}

// Averages the absolute error over red, green and blue, leaving alpha out so that its constant 255
// does not dilute the result. A 96 x 64 picture gives 18432 samples. The loop follows the length
// of expected, so image must hold at least as many bytes, and expected must not be empty or the
// division is 0 / 0.
double mean_difference(const DecodedImage& image, const std::vector<std::uint8_t>& expected) {
    double total = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (i % 4 == 3) continue;
        total += std::abs(static_cast<int>(image.rgba[i]) - static_cast<int>(expected[i]));
        ++count;
    }
    return total / static_cast<double>(count);
}

// The view carries an explicit length, so zero bytes inside the data do not cut the file short.
void write_bytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
    support::write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

class StandIns : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept as the reference that decoded images are measured against; in.png holds the same
        // pixels without loss.
        pixels_ = source_pixels();
        write_bytes(dir_ / "in.png", storage::image_encode::encode_png(pixels_, kWidth, kHeight).value());
    }
    // Runs a tool (found in the stand-ins' folder, then PATH) in the test's folder; false when it is missing.
    bool run(const std::string& tool, std::vector<std::string> arguments, runner::Outcome* outcome = nullptr) {
        runner::Invocation invocation;
        invocation.tool = tool;
        invocation.arguments = std::move(arguments);
        // A leading @ stands for the test's folder: "@in.png" becomes the full path of in.png
        // there, and a lone "@" becomes the folder itself. Other arguments pass through unchanged.
        for (auto& argument : invocation.arguments) {
            if (argument.starts_with("@")) argument = (dir_ / argument.substr(1)).string();
        }
        auto ran = runner::run(invocation);
        if (!ran) return false;
        // Without an outcome pointer a non-zero exit is recorded as a test failure, yet the
        // function still returns true because the tool did run. Callers that expect a failing exit
        // pass a pointer and inspect the result themselves.
        EXPECT_TRUE(outcome || ran->succeeded()) << tool << ": " << ran->errors;
        if (outcome) *outcome = std::move(*ran);
        return true;
    }

    // Makes a fixture by running an encoder; skips the test when the encoder is not installed.
    bool make(const std::string& tool, std::vector<std::string> arguments) {
        // Looking the tool up first separates a missing encoder, which skips the test, from an
        // installed one that fails, which run() reports as a failure.
        if (!runner::find_tool(tool)) return false;
        return run(tool, std::move(arguments));
    }

    void copy(const std::string& from, const std::string& to) { fs::copy_file(dir_ / from, dir_ / to); }

    // Must stay above dir_, whose initialiser calls temp_.path(); members are initialised in
    // declaration order. It is also destroyed after the members below it.
    support::TempDir temp_;
    fs::path dir_ = temp_.path();
    std::vector<std::uint8_t> pixels_;
    runner::ScopedToolFolders tools_{{MOODQUILT_TOOL_FOLDER}};
};

// A macro because GTEST_SKIP returns from the function it is written in, which has to be the test
// body. The variadic part rejoins the braced argument list, which the preprocessor splits at its
// commas.
#define MAKE_OR_SKIP(tool, ...)                                                               \
    if (!make(tool, __VA_ARGS__)) {                                                           \
        GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";              \
    }

TEST_F(StandIns, EveryFormatDecodesThroughTheFallbackCloseToItsSource) {
    MAKE_OR_SKIP("heif-enc", {"@in.png", "-o", "@x.heic"});
    // Debian's AV1 encoder asserts on full-resolution chroma from RGB input, so the AVIF fixture uses 4:2:2.
    MAKE_OR_SKIP("heif-enc", {"-A", "-p", "chroma=422", "@in.png", "-o", "@x.avif"});
    MAKE_OR_SKIP("opj_compress", {"-i", "@in.png", "-o", "@x.jp2"});
    MAKE_OR_SKIP("opj_compress", {"-i", "@in.png", "-o", "@x.j2k"});
    MAKE_OR_SKIP("convert", {"@in.png", "@x.psd"});
    MAKE_OR_SKIP("convert", {"@in.png", "@x.exr"});
    MAKE_OR_SKIP("cjxl", {"@in.png", "@x.jxl"});
    // Same bytes under another name: the table expects HEIC for one and HEIF for the other, so the
    // reported format has to follow the extension. X.J2K does the same for an upper-case
    // extension.
    copy("x.heic", "x.heif");
    copy("x.j2k", "x.j2c");
    copy("x.j2k", "X.J2K");
    copy("x.psd", "msl:x[0].psd");  // neither a coder prefix nor a frame selector to ImageMagick

    struct Case {
        std::string file;
        std::string label, mime, extension;
        double tolerance;  // mean absolute difference per colour sample
    };
    const Case cases[] = {
        {"x.heic", "HEIC", "image/heic", "heic", 6},
        {"x.heif", "HEIF", "image/heif", "heif", 6},
        {"x.avif", "AVIF", "image/avif", "avif", 6},
        {"x.jp2", "JP2", "image/jp2", "jp2", 1},
        {"x.j2k", "JP2", "image/jp2", "jp2", 1},
        {"x.j2c", "JP2", "image/jp2", "jp2", 1},
        {"X.J2K", "JP2", "image/jp2", "jp2", 1},
        {"x.psd", "PSD", "image/vnd.adobe.photoshop", "psd", 1},
        {"msl:x[0].psd", "PSD", "image/vnd.adobe.photoshop", "psd", 1},
        {"x.exr", "OpenEXR", "image/exr", "exr", 3},
        {"x.jxl", "JXL", "image/jxl", "jxl", 4},
    };
    for (const auto& row : cases) {
        const fs::path path = dir_ / row.file;
        // The byte count passed in is expected back as source_bytes below.
        const auto image = jobs::image_formats::decode_image_file_with_native_fallback(path, fs::file_size(path));
        ASSERT_TRUE(image.has_value()) << row.file << ": " << image.error();
        EXPECT_EQ(image->format_label, row.label) << row.file;
        EXPECT_EQ(image->mime_type, row.mime) << row.file;
        EXPECT_EQ(image->extension, row.extension) << row.file;
        EXPECT_EQ(image->source_bytes, fs::file_size(path)) << row.file;
        // Fatal on mismatch, since mean_difference() indexes the decoded buffer by the size of the
        // 96 x 64 reference.
        ASSERT_EQ(std::pair(image->width, image->height), std::pair(kWidth, kHeight)) << row.file;
        EXPECT_EQ(std::pair(image->source_width, image->source_height), std::pair(kWidth, kHeight)) << row.file;
        EXPECT_LE(mean_difference(*image, pixels_), row.tolerance) << row.file;
    }
}

TEST_F(StandIns, DecodeImageFileFallsBackWhenInProcessDecodingFails) {
    MAKE_OR_SKIP("heif-enc", {"@in.png", "-o", "@x.heic"});
    MAKE_OR_SKIP("heif-enc", {"-A", "-p", "chroma=422", "@in.png", "-o", "@x.avif"});
    MAKE_OR_SKIP("convert", {"@in.png", "@x.psd"});
    // One limit of 6 serves all three files, although PSD meets 1 in the table above; this test is
    // about decode_image_file reaching a converter when given just a path.
    for (const auto& [file, label] :
         {std::pair("x.heic", "HEIC"), std::pair("x.avif", "AVIF"), std::pair("x.psd", "PSD")}) {
        const auto image = jobs::image_formats::decode_image_file(dir_ / file);
        ASSERT_TRUE(image.has_value()) << file << ": " << image.error();
        EXPECT_EQ(image->format_label, label);
        EXPECT_LE(mean_difference(*image, pixels_), 6) << file;
    }
}

TEST_F(StandIns, QuickLookThumbnailIsBoundedBySize) {
    MAKE_OR_SKIP("opj_compress", {"-i", "@in.png", "-o", "@x.jp2"});
    fs::create_directory(dir_ / "out");
    // The size limits the longer side: 96 x 64 with a limit of 48 is halved to 48 x 32. The
    // thumbnail's name is the whole input name plus .png, hence x.jp2.png.
    ASSERT_TRUE(run("qlmanage", {"-t", "-s", "48", "-o", "@out", "@x.jp2"}));
    const auto image = jobs::image_formats::decode_image_file(dir_ / "out" / "x.jp2.png");
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(std::pair(image->width, image->height), std::pair(48u, 32u));
}

// A linear (demosaiced) DNG of 16-bit RGB samples, left half dark and right half bright: the smallest camera
// raw file dcraw reads. dcraw refuses images under 22 pixels on a side.
std::vector<std::uint8_t> linear_dng(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> out;
    // Little-endian output, low byte first, to agree with the "II" mark in the header. put32
    // builds on it, low half first.
    const auto put16 = [&](std::uint32_t v) { out.push_back(v & 0xFF); out.push_back((v >> 8) & 0xFF); };
    const auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    // Has to equal the number of rows in entries, because the offsets below are computed from it
    // before anything is written.
    const std::uint32_t entry_count = 15;
    // Header 8, entry count 2, 15 entries of 12 bytes and a 4-byte end marker put this at 194. The
    // later blocks then start at 200, 212 and 284, and the writes below must keep that order and
    // those sizes.
    const std::uint32_t extra_at = 8 + 2 + entry_count * 12 + 4;
    const std::uint32_t bits_at = extra_at;           // 3 SHORT
    const std::uint32_t model_at = bits_at + 6;       // "Test Camera\0", 12 bytes
    const std::uint32_t matrix_at = model_at + 12;    // 9 SRATIONAL
    const std::uint32_t data_at = matrix_at + 72;
    const std::uint32_t data_bytes = width * height * 6;
    // Tags ascend, as TIFF requires. A value of up to four bytes sits in the entry itself; longer
    // ones, such as three SHORTs or the 12-byte model name, are given as file offsets.
    // Little-endian order lets a SHORT go out through put32, since its two bytes come first.
    const Entry entries[] = {
        {254, 4, 1, 0},          {256, 4, 1, width},       {257, 4, 1, height},    {258, 3, 3, bits_at},
        {259, 3, 1, 1},          {262, 3, 1, 34892},       {273, 4, 1, data_at},   {277, 3, 1, 3},
        {278, 4, 1, height},     {279, 4, 1, data_bytes},  {284, 3, 1, 1},         {50706, 1, 4, 0x00000401},
        {50708, 2, 12, model_at}, {50717, 3, 1, 65535},     {50721, 10, 9, matrix_at},
    };
    // A false positive of GCC 12's optimiser in the inlined libstdc++ copy: the sizes are exact.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
    out.insert(out.end(), {'I', 'I', 42, 0});
#pragma GCC diagnostic pop
    put32(8);
    put16(entry_count);
    for (const auto& e : entries) {
        put16(e.tag);
        put16(e.type);
        put32(e.count);
        put32(e.value);
    }
    // A zero offset to the next directory ends the chain.
    put32(0);
    for (int i = 0; i < 3; ++i) put16(16);
    // The explicit length of 12 takes in the terminating zero, which the entry's count includes.
    for (char c : std::string_view("Test Camera", 12)) out.push_back(static_cast<std::uint8_t>(c));
    // Indexes 0, 4 and 8 are the diagonal, so this writes a 3 x 3 identity matrix as fractions:
    // 10000/10000 or 0/10000.
    for (int i = 0; i < 9; ++i) {
        put32(i % 4 == 0 ? 10000 : 0);
        put32(10000);
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t level = x < width / 2 ? 2000 : 50000;
            for (int c = 0; c < 3; ++c) put16(level);
        }
    }
    return out;
}

TEST_F(StandIns, CameraRawDecodesThroughDcraw) {
    // Checked up front, so that a missing tool skips the test instead of looking like a decoding
    // failure.
    if (!runner::find_tool("dcraw") || !runner::find_tool("pnmtopng")) {
        GTEST_SKIP() << "dcraw or pnmtopng is not installed (scripts/setup installs them)";
    }
    write_bytes(dir_ / "shot.DNG", linear_dng(64, 48));
    const auto image = jobs::image_formats::decode_image_file(dir_ / "shot.DNG");
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->format_label, "RAW");
    EXPECT_EQ(image->mime_type, "image/x-raw");
    EXPECT_EQ(image->extension, "dng");
    ASSERT_EQ(std::pair(image->width, image->height), std::pair(64u, 48u));
    // Plain sum of the three colours, 0 to 765. The row stride of 64 relies on the size assertion
    // above.
    const auto luma = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = image->rgba.data() + (std::size_t{y} * 64 + x) * 4;
        return p[0] + p[1] + p[2];
    };
    // Both points lie well away from the edge at x = 32. A margin is compared, not exact levels,
    // so the test does not depend on the converter's brightness curve.
    EXPECT_GT(luma(48, 24), luma(8, 24) + 150);

    // A file dcraw cannot read fails with one line of cause.
    write_bytes(dir_ / "fake.cr3", std::vector<std::uint8_t>(100, 7));
    const auto failed = jobs::image_formats::decode_image_file(dir_ / "fake.cr3");
    ASSERT_FALSE(failed.has_value());
    // The prefix shows the cause passed up through both tools, the inner one last.
    EXPECT_TRUE(failed.error().starts_with("sips failed: dcraw failed: ")) << failed.error();
    EXPECT_EQ(failed.error().find('\n'), std::string::npos) << failed.error();
}

TEST_F(StandIns, ConverterFailuresAndOtherCommandLines) {
    MAKE_OR_SKIP("heif-enc", {"@in.png", "@in.png", "-o", "@two.heic"});
    write_bytes(dir_ / "not.heic", std::vector<std::uint8_t>(64, 1));
    struct Case {
        std::string file;
        std::string message;
    };
    const Case cases[] = {
        {"two.heic", "sips failed: sips: heif-convert wrote no output"},  // several images: suffixed names only
        {"not.heic", "sips failed: heif-convert failed: "},
        {"gone.jxl", "sips failed: sips: no such file: "},
    };
    for (const auto& row : cases) {
        // A dummy size of 1 is passed because gone.jxl is never created, and fs::file_size would
        // throw for it.
        const auto image = jobs::image_formats::decode_image_file_with_native_fallback(dir_ / row.file, 1);
        ASSERT_FALSE(image.has_value()) << row.file;
        EXPECT_TRUE(image.error().starts_with(row.message)) << image.error();
    }

    runner::Outcome outcome;
    for (const auto& [tool, arguments] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"sips", {}},
             {"sips", {"-s", "format", "jpeg", "@in.png", "--out", "@o.png"}},
             {"sips", {"-g", "pixelWidth", "@in.png"}},
             {"qlmanage", {"-t", "-s", "0", "-o", "@", "@in.png"}},
             {"qlmanage", {"-p", "@in.png"}},
         }) {
        // Passing outcome keeps run() from failing the test on the non-zero exit; each pass
        // overwrites the previous result.
        ASSERT_TRUE(run(tool, arguments, &outcome));
        EXPECT_EQ(outcome.exit_status, 2) << tool;
        EXPECT_TRUE(outcome.errors.starts_with("usage: " + tool + " ")) << outcome.errors;
    }
}

}  // namespace
