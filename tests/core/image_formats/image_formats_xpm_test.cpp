/*
 * Checks the XPM reader on C-source pixmaps assembled from lists of strings: a header with width,
 * height, colour count and characters per pixel, then the colour lines, then the pixel rows.
 * Colour definitions are also parsed on their own, apart from any image. Failures are compared by
 * exact message, which fixes the order in which the reader makes its checks as well as the
 * wording. Damaged copies of a good pixmap may decode or fail, but a decoded one must have a
 * buffer that matches its size.
 */
#include "image_formats/image_formats_xpm.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image_formats/image_formats.hpp"
#include "support/damaged_copies.hpp"

namespace {

using jobs::image_formats::decode_xpm;
using jobs::image_formats::DecodedImage;
using jobs::image_formats::parse_xpm_color;
using jobs::image_formats::XpmColor;

util::Result<DecodedImage> decode_text(const std::string& text) {
    return decode_xpm(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), text.size());
}

// A C-source pixmap of the given strings, each quoted on its own line as generators write them.
std::string xpm(const std::vector<std::string>& strings) {
    std::string text = "/* XPM */\nstatic char *test[] = {\n";
    // The strings are inserted without escaping, so a caller who wants a quote or backslash in a
    // key has to write the C escape into the string.
    for (const auto& s : strings) text += "\"" + s + "\",\n";
    return text + "};\n";
}

using Bytes = std::vector<std::uint8_t>;

TEST(XpmReader, DecodesColoursTransparencyAndMultiCharacterKeys) {
    struct Case {
        const char* label;
        std::string text;
        std::uint32_t width, height;
        Bytes rgba;
    };
    // In the two-character case the header announces 3 colours with 2-character keys and what
    // follows the fourth number is ignored. "aa" is defined twice and the later None wins, so the
    // row "bbaa" gives #aabbcc and then a transparent pixel, stored as four zero bytes. In the
    // long row only the first character is read, as width 1 needs no more.
    const Case cases[] = {
        {"red and none", xpm({"2 1 2 1", "a c #FF0000", "b c None", "ab"}), 2, 1, {255, 0, 0, 255, 0, 0, 0, 0}},
        {"symbolic pair skipped", xpm({"1 1 1 1", "b s border c #00FF00", "b"}), 1, 1, {0, 255, 0, 255}},
        {"two chars per pixel, later key wins", xpm({"2 1 3 2 0 0 XPMEXT", "aa c #010203", "bb c #aabbcc", "aa c nOnE",
                                                     "bbaa", "extension strings are ignored"}),
         2, 1, {0xaa, 0xbb, 0xcc, 255, 0, 0, 0, 0}},
        {"row longer than needed", xpm({"1 2 1 1", "x c #102030", "x tail", "x"}), 1, 2,
         {16, 32, 48, 255, 16, 32, 48, 255}},
        {"escaped quote as key", "{\"1 1 1 1\", \"\\\" c #0000ff\", \"\\\"\"}", 1, 1, {0, 0, 255, 255}},
        {"quotes in a comment become the header", "/* \"1 1 1 1\" */ \"q c #ffffff\" \"q\"", 1, 1,
         {255, 255, 255, 255}},
    };
    for (const auto& row : cases) {
        const auto image = decode_text(row.text);
        ASSERT_TRUE(image.has_value()) << row.label << ": " << image.error();
        EXPECT_EQ(image->width, row.width) << row.label;
        EXPECT_EQ(image->height, row.height) << row.label;
        EXPECT_EQ(Bytes(image->rgba.begin(), image->rgba.end()), row.rgba) << row.label;
    }
}

// An image without pixels would leave its other side unbounded for the preview sizing.
TEST(XpmReader, ZeroSizesAreRefused) {
    // No colours and no rows are announced, so nothing is missing from the text and only the zero
    // size can cause the refusal.
    const auto image = decode_text(xpm({"0 0 0 1"}));
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error(), "failed to read XPM: image has a zero width or height");
}

TEST(XpmReader, RecordsItsFormat) {
    const std::string text = xpm({"1 1 1 1", "a c #000000", "a"});
    const auto image = decode_text(text);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->format_label, "XPM");
    EXPECT_EQ(image->mime_type, "image/x-xpixmap");
    EXPECT_EQ(image->extension, "xpm");
    EXPECT_EQ(image->source_bytes, text.size());
}

TEST(XpmReader, ColourDefinitions) {
    struct Case {
        std::string definition;
        XpmColor color;
        // Null means that the definition must parse to the colour above.
        const char* error;
    };
    // A definition is read as key and value pairs, so in "s c" the c is a value and no colour is
    // found. The key "c" is case-sensitive while the value None is not. A hex colour is split by
    // position into two characters a channel: "#00-100" gives "00", "-1", "00" and fails on green,
    // whereas "#+1+2+3" gives "+1", "+2", "+3", which parse as 1, 2, 3.
    const Case cases[] = {
        {"c #FF0000", {255, 0, 0, 255}, nullptr},
        {"c #0a0B0c", {10, 11, 12, 255}, nullptr},
        {"c NONE", {0, 0, 0, 0}, nullptr},
        {"m white g4 grey c #000000 s x", {0, 0, 0, 255}, nullptr},
        {"c #000000 c #ffffff", {0, 0, 0, 255}, nullptr},  // the first "c" pair decides
        {"c red", {}, "unsupported XPM color value \"red\""},
        {"c #fff", {}, "unsupported XPM color value \"#fff\""},
        {"c #ffffffffffff", {}, "unsupported XPM color value \"#ffffffffffff\""},
        {"c %50", {}, "unsupported XPM color value \"%50\""},
        {"m #000000", {}, "unsupported XPM color definition \"m #000000\""},
        {"", {}, "unsupported XPM color definition \"\""},
        {"c", {}, "unsupported XPM color definition \"c\""},
        {"s c", {}, "unsupported XPM color definition \"s c\""},
        {"C #000000", {}, "unsupported XPM color definition \"C #000000\""},
        {"c #GG0000", {}, "invalid XPM red channel: invalid digit found in string"},
        {"c #00-100", {}, "invalid XPM green channel: invalid digit found in string"},
        {"c #0000+z", {}, "invalid XPM blue channel: invalid digit found in string"},
        {"c #++++++", {}, "invalid XPM red channel: invalid digit found in string"},
        {"c #+1+2+3", {1, 2, 3, 255}, nullptr},
    };
    for (const auto& row : cases) {
        const auto color = parse_xpm_color(row.definition);
        if (row.error) {
            ASSERT_FALSE(color.has_value()) << row.definition;
            EXPECT_EQ(color.error(), row.error);
        } else {
            ASSERT_TRUE(color.has_value()) << row.definition << ": " << color.error();
            EXPECT_EQ(*color, row.color) << row.definition;
        }
    }
}

TEST(XpmReader, FailuresCarryTheirExactMessages) {
    // An empty header string is still a header, so it fails on the width; only a text without
    // strings has no header. One header, 2 colours and 1 row make 4 strings, so three are too few.
    // The huge counts test the arithmetic: the largest 64-bit colour count plus the rows passes 64
    // bits, and 4294967297 characters per pixel would become 1 if cut to 32 bits, making the key
    // look long enough. The 4294967295-pixel row must fail on its length before its pixels are
    // stored.
    const std::pair<std::string, std::string> cases[] = {
        {"static char *x[] = {};", "failed to read XPM header"},
        {xpm({""}), "missing XPM width"},
        {xpm({"1"}), "missing XPM height"},
        {xpm({"1 1"}), "missing XPM color count"},
        {xpm({"2 1 2"}), "missing XPM chars-per-pixel"},
        {xpm({"w 1 1 1"}), "invalid XPM width: invalid digit found in string"},
        {xpm({"1 4294967296 1 1"}), "invalid XPM height: number too large to fit in target type"},
        {xpm({"1 1 -1 1"}), "invalid XPM color count: invalid digit found in string"},
        {xpm({"1 1 1 +"}), "invalid XPM chars-per-pixel: invalid digit found in string"},
        {xpm({"1 1 1 0", "a c #000000", "a"}), "XPM chars-per-pixel must be positive"},
        {xpm({"1 1 2 1", "a c #000000", "a"}), "XPM did not contain enough color or pixel rows"},
        {xpm({"1 4294967295 18446744073709551615 1", "a c #000000", "a"}),
         "XPM did not contain enough color or pixel rows"},
        {xpm({"1 1 1 2", "a", "aa"}), "XPM color key shorter than chars-per-pixel"},
        {xpm({"1 1 1 1", "a c blue", "a"}), "unsupported XPM color value \"blue\""},
        {xpm({"3 1 1 1", "a c #000000", "aa"}), "XPM pixel row shorter than expected"},
        {xpm({"2 2 1 1", "a c #000000", "ab", "zz"}), "XPM pixel references unknown color key \"b\""},
        {xpm({"1 2 1 1", "a c #000000", "a", "\\\\"}), "XPM pixel references unknown color key \"\\\\\""},
        {xpm({"4294967295 1 1 18446744073709551615", "a c #000000", "a"}),
         "XPM color key shorter than chars-per-pixel"},
        {xpm({"4294967295 1 1 4294967297", "aaaaaaaaaa c #000000", "a"}), "XPM color key shorter than chars-per-pixel"},
        {xpm({"4294967295 1 1 1", "a c #000000", "a"}), "XPM pixel row shorter than expected"},
        {"\"1 1 1 1\" \xC0", "failed to read XPM: invalid utf-8 sequence at byte 10"},
    };
    for (const auto& [text, message] : cases) {
        const auto image = decode_text(text);
        ASSERT_FALSE(image.has_value()) << text;
        // Both sides of the backslash case are escaped: the text holds an escaped single backslash
        // as the pixel key, and the message quotes that key with the backslash doubled again.
        EXPECT_EQ(image.error(), message) << text;
    }
}

TEST(XpmReader, RowsAreCheckedTopToBottom) {
    // Row 0 is fine, row 1 names an unknown key, row 2 is short: row 1's failure is the one reported.
    const auto image = decode_text(xpm({"2 3 1 1", "a c #000000", "aa", "ab", "a"}));
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error(), "XPM pixel references unknown color key \"b\"");
}

TEST(XpmReader, TruncatedAndCorruptedInputsEndInPixelsOrAMessage) {
    const std::string good = xpm({"3 2 3 2", "aa c #ff0000", "bb c None", "cc s x c #00ff00", "aabbcc", "ccbbaa"});
    for (const auto& damaged : support::damaged_copies(good, 777)) {
        const auto image = decode_text(damaged);
        if (image) {
            // The header digits may be damaged too, so the decoded size is the one to measure
            // against, not 3 × 2.
            EXPECT_EQ(image->rgba.size(), std::size_t{image->width} * image->height * 4);
        }
    }
}

}  // namespace
