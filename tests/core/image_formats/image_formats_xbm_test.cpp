/*
 * Checks the XBM reader by building small C-source bitmaps as text, decoding them in memory and
 * comparing black pixels, metadata or exact error messages. The text helpers feed the decoder
 * directly, and a pixel helper turns the RGBA result back into coordinates that can be compared
 * with a list. Damaged copies of a good bitmap are held only to a consistent buffer size, since
 * some of them may still decode. The last case goes through a real file instead, to show that the
 * file name picks the reader.
 */
#include "image_formats/image_formats_xbm.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "image_formats/image_formats.hpp"
#include "storage/image_encode.hpp"
#include "support/damaged_copies.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/format.hpp"

namespace {

using jobs::image_formats::decode_xbm;
using jobs::image_formats::DecodedImage;
using jobs::image_formats::xbm_define_value;

util::Result<DecodedImage> decode_text(const std::string& text) {
    return decode_xbm(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), text.size());
}

// The lone braces around the data must reach the text unchanged, because the reader looks for the
// bitmap bytes between them; just the "{}" pairs take arguments.
std::string xbm(int width, int height, const std::string& data) {
    return util::format(
        "#define test_width {}\n#define test_height {}\nstatic unsigned char test_bits[] = {\n  {} };\n", width,
        height, data);
}

// The set pixels of an XBM result, as "x,y" entries; every pixel must be opaque black or opaque white.
std::vector<std::string> black_pixels(const DecodedImage& image) {
    std::vector<std::string> black;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            // Widening y first makes the whole index a size_t calculation, so it cannot wrap at 32
            // bits on a large image.
            const std::uint8_t* p = image.rgba.data() + (std::size_t{y} * image.width + x) * 4;
            // Non-fatal checks are needed here: the ASSERT macros return without a value, which
            // does not compile in a function that returns a vector.
            EXPECT_EQ(p[3], 255);
            EXPECT_TRUE((p[0] == 0 && p[1] == 0 && p[2] == 0) || (p[0] == 255 && p[1] == 255 && p[2] == 255));
            if (p[0] == 0) black.push_back(util::format("{},{}", x, y));
        }
    }
    return black;
}

using Pixels = std::vector<std::string>;

TEST(XbmReader, BitsRunLeastSignificantFirstAndRowsArePaddedToWholeBytes) {
    struct Case {
        int width, height;
        std::string data;
        Pixels black;
    };
    // A row takes (width + 7) / 8 bytes. At width 10 that is two: 0x01 sets x = 0, and bit 1 of
    // the second byte, 0x02, sets x = 8 + 1 = 9; the next row starts at the third byte, 0x03. At
    // width 3, 0x1f has five bits set, but those past x = 2 are padding.
    const Case cases[] = {
        {8, 2, "0x01, 0x80", {"0,0", "7,1"}},
        {10, 2, "0x01, 0x02, 0x03, 0x00", {"0,0", "9,0", "0,1", "1,1"}},
        {1, 1, "1, 0xff, 0xff", {"0,0"}},                 // bytes beyond the need are ignored
        {3, 1, "0x1fU", {"0,0", "1,0", "2,0"}},           // trailing u's drop: 0x1f
        {2, 1, "0X02uU,", {"1,0"}},                       // upper-case prefix and suffix, trailing comma
        {8, 1, "\t+128\r\n", {"7,0"}},                    // decimal with a plus sign
    };
    for (const auto& row : cases) {
        const auto image = decode_text(xbm(row.width, row.height, row.data));
        ASSERT_TRUE(image.has_value()) << row.data << ": " << image.error();
        EXPECT_EQ(image->width, static_cast<std::uint32_t>(row.width));
        EXPECT_EQ(image->height, static_cast<std::uint32_t>(row.height));
        EXPECT_EQ(black_pixels(*image), row.black) << row.data;
    }
}

TEST(XbmReader, RecordsItsFormatAndByteCount) {
    const auto image = decode_text(xbm(8, 2, "0x01, 0x80"));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->format_label, "XBM");
    EXPECT_EQ(image->mime_type, "image/x-xbitmap");
    EXPECT_EQ(image->extension, "xbm");
    // The byte count is the length of the whole source text, not of the bitmap data or the decoded
    // pixels.
    EXPECT_EQ(image->source_bytes, xbm(8, 2, "0x01, 0x80").size());
    EXPECT_EQ(image->source_width, 8u);
    EXPECT_EQ(image->source_height, 2u);
    EXPECT_EQ(image->rgba.size(), 8u * 2 * 4);
}

// An image without pixels would leave its other side unbounded for the preview sizing.
TEST(XbmReader, ZeroSizesAreRefused) {
    // With either side zero no bitmap bytes are needed, so the empty data passes the length check
    // and the size itself has to be refused.
    for (const auto& text : {xbm(0, 5, ""), xbm(4, 0, "")}) {
        const auto image = decode_text(text);
        ASSERT_FALSE(image.has_value());
        EXPECT_EQ(image.error(), "failed to read XBM: image has a zero width or height");
    }
}

TEST(XbmReader, FailuresCarryTheirExactMessages) {
    // Width 10 needs two bytes a row, so two rows need 4. UTF-8 is checked before the structure:
    // in the last case the two define lines take 18 and 19 bytes and "{ 0x" four more, which puts
    // the stray byte at 41, and the missing closing brace goes unreported. A closing brace ahead
    // of the opening one counts as no data.
    const std::pair<std::string, std::string> cases[] = {
        {xbm(10, 2, "0x01, 0x02, 0x03"), "XBM bitmap data too short: expected at least 4 bytes, found 3"},
        {xbm(8, 1, "0x1G"), "failed to parse XBM byte \"0x1G\": invalid digit found in string"},
        {xbm(8, 1, "256"), "failed to parse XBM byte \"256\": number too large to fit in target type"},
        {xbm(8, 1, "0x"), "failed to parse XBM byte \"0x\": cannot parse integer from empty string"},
        {xbm(8, 1, "-1"), "failed to parse XBM byte \"-1\": invalid digit found in string"},
        {xbm(8, 1, "0x1\"a"), "failed to parse XBM byte \"0x1\\\"a\": invalid digit found in string"},
        {"#define a_height 1\n{0}", "failed to read XBM width"},
        {"#define a_width 1\n{0}", "failed to read XBM height"},
        {"#define a_width 1\n#define a_height 1\n0x01 }", "failed to read XBM bitmap data"},
        {"#define a_width 1\n#define a_height 1\n} { 0x01", "failed to read XBM bitmap data"},
        {"#define a_width 1\n#define a_height 1\n{ 0x\xC3", "failed to read XBM: invalid utf-8 sequence at byte 41"},
    };
    for (const auto& [text, message] : cases) {
        const auto image = decode_text(text);
        ASSERT_FALSE(image.has_value()) << text;
        EXPECT_EQ(image.error(), message);
    }
}

TEST(XbmReader, DefineValueTakesTheFirstQualifyingLine) {
    const std::string text =
        "#define foo_x_hot 3\r\n"
        "#define foo_width abc\n"       // not a number: passed over
        "# define bar_width 5\n"        // first token is not #define
        "#define foo_width 12 extra\r\n"
        "#define foo_width 99\n"
        "#define _height\n"             // no value
        "  #define\t_height  7\n";      // the whole name may equal the suffix
    // The unreadable "abc" does not end the search, and the first readable value, 12, wins over
    // the later 99. The word after it and the carriage return do no harm.
    EXPECT_EQ(xbm_define_value(text, "_width"), 12u);
    EXPECT_EQ(xbm_define_value(text, "_height"), 7u);
    EXPECT_EQ(xbm_define_value(text, "_y_hot"), std::nullopt);
    // 4294967296 is one more than 32 bits can hold, so the line is passed over like any other
    // unreadable value rather than wrapped to 0.
    EXPECT_EQ(xbm_define_value("#define w_width 4294967296\n", "_width"), std::nullopt);
    // A minus sign disqualifies the first line, a plus sign is accepted, and the last line needs
    // no newline.
    EXPECT_EQ(xbm_define_value("#define w_width -1\n#define w_width +4", "_width"), 4u);
}

TEST(XbmReader, HugeDeclaredSizesFailOnTheByteCountBeforeAnyPixelStorage) {
    // A row needs 4000000 / 8 = 500000 bytes, times 4000000 rows gives 2000000000000, which fits
    // only in 64-bit arithmetic. Reserving the pixels first would ask for 64 TB.
    const auto image = decode_text(xbm(4000000, 4000000, "0x01"));
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error(), "XBM bitmap data too short: expected at least 2000000000000 bytes, found 1");
}

TEST(XbmReader, TruncatedAndCorruptedInputsEndInPixelsOrAMessage) {
    const std::string good = xbm(16, 3, "0x01, 0x80, 0xff, 0x00, 0x3c, 0x42");
    for (const auto& damaged : support::damaged_copies(good, 12345)) {
        const auto image = decode_text(damaged);
        if (image) {
            // Damage may hit the size lines and still leave a readable bitmap, so the buffer is
            // measured against the decoded size, not against 16 × 3.
            EXPECT_EQ(image->rgba.size(), std::size_t{image->width} * image->height * 4);
        }
    }
}

TEST(XbmReader, FileNamedXbmIsReadAsXbmWhateverItHolds) {
    const support::TempDir folder;
    // The upper-case extension has to select the XBM reader as well; the content is a valid PNG
    // that would decode if the bytes decided.
    const std::filesystem::path path = folder / "picture.XBM";
    const std::vector<std::uint8_t> rgba(4 * 4, 255);
    const auto png = storage::image_encode::encode_png(rgba, 2, 2).value();
    support::write_file(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));

    const auto image = jobs::image_formats::decode_image_file(path);
    ASSERT_FALSE(image.has_value());
    // The PNG signature's high bytes are not UTF-8, and a .xbm file has no native fallback.
    EXPECT_EQ(image.error(),
              "failed to read XBM: invalid utf-8 sequence at byte 0; native fallback failed: "
              "no native fallback registered for extension");
}

}  // namespace
