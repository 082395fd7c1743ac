// SipHash-1-3 against reference values.
#include "util/siphash.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Expected values: Rust's std DefaultHasher (SipHash-1-3, keys 0 and 0) hashing a `str`, which feeds the
// bytes followed by 0xFF, as `text_key_hash` does.
TEST(SipHash, TextKeyHashMatchesReferenceValues) {
    struct Case {
        std::string text;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"", 0x30406ea523c53defULL},
        {"a", 0x719b50b9a4f0e9f3ULL},
        {"hello", 0xe037876b880b8ed9ULL},
        {"The quick brown fox jumps over the lazy dog", 0x8dd2037fb281e249ULL},  // several full blocks
        {"\u3000\u65e5\u672c", 0xacf1cca31295724bULL},                            // multi-byte UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(util::text_key_hash(c.text), c.expected) << c.text;
}

TEST(SipHash, TrailingByteSeparatesTextFromRawBytes) {
    EXPECT_NE(util::text_key_hash("a"), util::siphash13(0, 0, "a"));
    EXPECT_EQ(util::text_key_hash("a"), util::siphash13(0, 0, std::string("a\xff")));
}

}  // namespace
