// SipHash against published vectors (2-4) and reference values (1-3).
#include "util/siphash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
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

// The reference implementation's test vectors (vectors.h of Aumasson and Bernstein's SipHash repository, and the
// worked example of the paper's appendix A): key 00 01 .. 0f, message of n bytes 00 01 .. n-1, SipHash-2-4. The
// reference lists each output as little-endian bytes; they are read here as the 64-bit value they encode.
TEST(SipHash, MatchesPublishedSipHash24Vectors) {
    constexpr std::uint64_t key0 = 0x0706050403020100ULL;
    constexpr std::uint64_t key1 = 0x0f0e0d0c0b0a0908ULL;
    struct Case {
        std::size_t length;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {0, 0x726fdb47dd0e0e31ULL},   // vectors.h row 0: 31 0e 0e dd 47 db 6f 72
        {1, 0x74f839c593dc67fdULL},   // row 1: fd 67 dc 93 c5 39 f8 74
        {2, 0x0d6c8009d9a94f5aULL},   // row 2: 5a 4f a9 d9 09 80 6c 0d
        {3, 0x85676696d7fb7e2dULL},   // row 3: 2d 7e fb d7 96 66 67 85
        {15, 0xa129ca6149be45e5ULL},  // the paper's worked example: a 15-byte message, a tail of 7 bytes
    };
    for (const auto& c : cases) {
        std::string message;
        for (std::size_t i = 0; i < c.length; ++i) message.push_back(static_cast<char>(i));
        EXPECT_EQ(util::siphash(2, 4, key0, key1, message), c.expected) << c.length << " bytes";
    }
}

TEST(SipHash, TrailingByteSeparatesTextFromRawBytes) {
    EXPECT_NE(util::text_key_hash("a"), util::siphash13(0, 0, "a"));
    EXPECT_EQ(util::text_key_hash("a"), util::siphash13(0, 0, std::string("a\xff")));
}

}  // namespace
