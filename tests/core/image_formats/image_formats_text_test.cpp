/*
 * Checks the small text helpers that the image readers share: unsigned number parsing, quoting for
 * messages, splitting at white space and locating bad UTF-8. Parsing and UTF-8 checks report
 * failure as a message, and the tests compare its exact wording, so a reworded message fails here.
 * The tests share no state and can run in any order.
 */
#include "image_formats/image_formats_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using jobs::image_formats::parse_unsigned;
using jobs::image_formats::in_quotes;
using jobs::image_formats::split_white_space;

constexpr const char* kEmpty = "cannot parse integer from empty string";
constexpr const char* kDigit = "invalid digit found in string";
constexpr const char* kLarge = "number too large to fit in target type";

// A non-null error picks the failing branch of the loop, where the value is ignored.
struct ParseCase {
    std::string text;
    unsigned radix;
    std::uint64_t value;  // expected when `error` is null
    const char* error;
};

// One leading plus is allowed, but a lone plus counts as a bad digit and not as empty text. Eight
// bits keep the limit close: "256" in base 10 and "100" in base 16 both mean 256, one too many.
TEST(ImageFormatsText, UnsignedParseOfEightBitsFollowsTheStandardRules) {
    const ParseCase cases[] = {
        {"0", 10, 0, nullptr},
        {"255", 10, 255, nullptr},
        {"+7", 10, 7, nullptr},
        {"1f", 16, 31, nullptr},
        {"FF", 16, 255, nullptr},
        {"", 10, 0, kEmpty},
        {"+", 10, 0, kDigit},
        {"-1", 10, 0, kDigit},
        {"++1", 10, 0, kDigit},
        {" 1", 10, 0, kDigit},
        {"1G", 16, 0, kDigit},
        {"256", 10, 0, kLarge},
        {"100", 16, 0, kLarge},
        // The first offending character decides: overflow at "6" comes before the bad "x".
        {"2560x", 10, 0, kLarge},
        {"25x60", 10, 0, kDigit},
    };
    for (const auto& row : cases) {
        const auto parsed = parse_unsigned<std::uint8_t>(row.text, row.radix);
        if (row.error) {
            ASSERT_FALSE(parsed.has_value()) << row.text;
            EXPECT_EQ(parsed.error(), row.error) << row.text;
        } else {
            ASSERT_TRUE(parsed.has_value()) << row.text << ": " << parsed.error();
            EXPECT_EQ(*parsed, row.value) << row.text;
        }
    }
}

TEST(ImageFormatsText, UnsignedParseReachesTheTypeLimitExactly) {
    EXPECT_EQ(parse_unsigned<std::uint32_t>("4294967295").value(), 4294967295u);
    EXPECT_EQ(parse_unsigned<std::uint32_t>("4294967296").error(), kLarge);
    EXPECT_EQ(parse_unsigned<std::uint64_t>("18446744073709551615").value(), UINT64_MAX);
    // 2^64 would wrap to 0 in the widest type used here, so overflow has to be noticed before the
    // value is stored.
    EXPECT_EQ(parse_unsigned<std::uint64_t>("18446744073709551616").error(), kLarge);
}

TEST(ImageFormatsText, QuotingEscapesQuotesBackslashesAndControlCharacters) {
    EXPECT_EQ(in_quotes("red"), "\"red\"");
    EXPECT_EQ(in_quotes("a\"b"), "\"a\\\"b\"");
    EXPECT_EQ(in_quotes("a\\b"), "\"a\\\\b\"");
    EXPECT_EQ(in_quotes("a\nb\r\t"), "\"a\\nb\\r\\t\"");
    // The explicit length of 4 is needed because the text starts with a zero byte, where a plain
    // literal would end.
    EXPECT_EQ(in_quotes(std::string("\0\x01\x1b\x7f", 4)), "\"\\0\\u{1}\\u{1b}\\u{7f}\"");
    EXPECT_EQ(in_quotes("caf\xC3\xA9"), "\"caf\xC3\xA9\"");
    // A byte that is not valid UTF-8 is replaced by U+FFFD, whose encoding is EF BF BD.
    EXPECT_EQ(in_quotes("\xFF"), "\"\xEF\xBF\xBD\"");
}

TEST(ImageFormatsText, SplittingUsesUnicodeWhiteSpaceAndOptionallyCommas) {
    using Pieces = std::vector<std::string_view>;
    // E3 80 80 is U+3000, the ideographic space. The literal is split before "c" because the hex
    // escape would otherwise swallow that letter.
    EXPECT_EQ(split_white_space("  a\tb\xE3\x80\x80" "c  "), (Pieces{"a", "b", "c"}));
    EXPECT_EQ(split_white_space("a,b , c"), (Pieces{"a,b", ",", "c"}));
    // A run of mixed spaces and commas counts as one separator, so no empty piece appears between
    // "b" and "c".
    EXPECT_EQ(split_white_space("a,b , c", true), (Pieces{"a", "b", "c"}));
    EXPECT_EQ(split_white_space(""), Pieces{});
}

TEST(ImageFormatsText, Utf8CauseNamesTheFirstBadByte) {
    EXPECT_FALSE(jobs::image_formats::utf8_error("plain \xC3\xA9").has_value());
    EXPECT_EQ(jobs::image_formats::utf8_error("abcde\xFF").value(), "invalid utf-8 sequence at byte 5");
    // Offsets count from 0, and a sequence cut short is reported at its first byte, 2, not at the
    // end of the text.
    EXPECT_EQ(jobs::image_formats::utf8_error("ab\xE2\x82").value(), "invalid utf-8 sequence at byte 2");
}

}  // namespace
