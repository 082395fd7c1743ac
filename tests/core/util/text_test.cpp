/*
 * Checks the text helpers against fixed tables and literals: UTF-8 validation and repair, Unicode
 * white space, trimming, and the small {} formatter. The functions are called directly and the
 * tests share no changing state. Non-ASCII input is written as escaped bytes, so the exact
 * sequences can be seen.
 */
#include "util/text.hpp"
#include "util/format.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One input and both answers about it. For valid bytes lossy equals the input; otherwise each
// broken piece becomes one U+FFFD, EF BF BD.
struct Utf8Case {
    const char* label;
    std::string bytes;
    bool valid;
    std::string lossy;
};

// Rows follow the Unicode standard's "maximal subpart" examples (Table 3-8 and the U+FFFD practice).
const std::vector<Utf8Case> kUtf8Cases = {
    {"empty", "", true, ""},
    {"ascii", "abc", true, "abc"},
    {"two-byte", "\xC3\xA9", true, "\xC3\xA9"},
    {"four-byte max", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
    {"overlong slash", "\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"overlong three-byte", "\xE0\x80\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"surrogate D800", "\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"above 10FFFF", "\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"truncated three-byte", "a\xE2\x82", false, "a\xEF\xBF\xBD"},
    {"truncated then ascii", "\xE2\x82z", false, "\xEF\xBF\xBDz"},
    {"lone continuation", "\x80", false, "\xEF\xBF\xBD"},
    {"F5 lead", "\xF5\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
};

TEST(Utf8, ValidationAndLossyConversionFollowTheTable) {
    for (const auto& row : kUtf8Cases) {
        EXPECT_EQ(util::is_valid_utf8(row.bytes), row.valid) << row.label;
        EXPECT_EQ(util::utf8_lossy(row.bytes), row.lossy) << row.label;
    }
}

TEST(WhiteSpace, TableOfTwentyFiveCodePoints) {
    std::vector<char32_t> white;
    // Going through the code points upwards finds unlisted extras as well as omissions, and yields
    // them in the order of the expected list.
    for (char32_t cp = 0; cp <= 0x3000; ++cp) {
        if (util::is_unicode_white_space(cp)) white.push_back(cp);
    }
    const std::vector<char32_t> expected = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                            0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                            0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                            0x2029, 0x202F, 0x205F, 0x3000};
    EXPECT_EQ(white, expected);
    EXPECT_FALSE(util::is_unicode_white_space(0x200B));
    // Above the range of the loop, so it needs its own check.
    EXPECT_FALSE(util::is_unicode_white_space(0xFEFF));
}

TEST(WhiteSpace, TrimRemovesOnlyWhiteSpaceAtBothEnds) {
    EXPECT_EQ(util::trim_unicode_white_space(" \t\xC2\xA0hi there\xE3\x80\x80\n"), "hi there");
    // Zero width space and the byte order mark look blank but are not white space, so they stay
    // and also shield what lies within.
    EXPECT_EQ(util::trim_unicode_white_space("\xE2\x80\x8Bx\xEF\xBB\xBF"), "\xE2\x80\x8Bx\xEF\xBB\xBF");
    EXPECT_TRUE(util::is_blank("\xC2\xA0\xE3\x80\x80 \n"));
    EXPECT_FALSE(util::is_blank("\xE2\x80\x8B"));
    EXPECT_TRUE(util::is_blank(""));
}

TEST(Format, ReplacesEachSlotInTurn) {
    EXPECT_EQ(util::format("failed to {}: {}", "open", 42), "failed to open: 42");
    EXPECT_EQ(util::format("{} {} {}", 1.5, 2.0f, -7), "1.5 2 -7");
    EXPECT_EQ(util::format("no slots", 1), "no slots");
    // A slot without an argument stays as written, just as a surplus argument is dropped above.
    EXPECT_EQ(util::format("{} and {}", "one"), "one and {}");
    // The literal is split because "\xFFb" would be read as one longer hex escape.
    EXPECT_EQ(util::format("{}", std::filesystem::path("a\xFF" "b")), "a\xEF\xBF\xBD" "b");
}

}  // namespace
