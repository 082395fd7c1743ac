// SipHash after Aumasson and Bernstein's reference, with the round counts as parameters.
#include "util/siphash.hpp"

#include <bit>
#include <cstring>
#include <string>

namespace util {

namespace {

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    // Mixes the four words in place. Additions wrap modulo 2^64, and each step uses results of
    // earlier ones, so the order is part of the hash.
    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    void compress(std::uint64_t m, int rounds) {
        // The block enters v3 before the rounds and v0 after them; both are needed to match
        // SipHash.
        v3 ^= m;
        for (int i = 0; i < rounds; ++i) round();
        v0 ^= m;
    }
};

std::uint64_t load_le64(const unsigned char* p) {
    std::uint64_t m = 0;
    // Goes from the highest byte down, so the value depends neither on the host's byte order nor
    // on alignment: bytes 01 02 followed by zeros give 0x0201.
    for (int i = 7; i >= 0; --i) m = (m << 8) | p[i];
    return m;
}

}  // namespace

std::uint64_t siphash(int compression_rounds, int finalization_rounds, std::uint64_t key0, std::uint64_t key1,
                      std::string_view bytes) {
    SipState s{key0 ^ 0x736f6d6570736575ULL, key1 ^ 0x646f72616e646f6dULL, key0 ^ 0x6c7967656e657261ULL,
               key1 ^ 0x7465646279746573ULL};
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // Rounds down to whole blocks: 13 bytes give 8 here, leaving 5 for the tail.
    const std::size_t full = bytes.size() / 8 * 8;
    for (std::size_t i = 0; i < full; i += 8) s.compress(load_le64(data + i), compression_rounds);

    // Last block: the remaining bytes, little-endian, with the length's low byte on top.
    unsigned char tail[8] = {};
    // At most 7 bytes are copied, so tail[7] stays zero and leaves the top byte free for the
    // length. With nothing left over, memcpy is skipped.
    if (bytes.size() > full) std::memcpy(tail, data + full, bytes.size() - full);
    std::uint64_t last = load_le64(tail) | (static_cast<std::uint64_t>(bytes.size() & 0xff) << 56);
    s.compress(last, compression_rounds);

    s.v2 ^= 0xff;
    for (int i = 0; i < finalization_rounds; ++i) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t siphash13(std::uint64_t key0, std::uint64_t key1, std::string_view bytes) {
    return siphash(1, 3, key0, key1, bytes);
}

std::uint64_t text_key_hash(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size() + 1);
    bytes.append(text);
    // 0xFF occurs nowhere in valid UTF-8, so this end marker cannot be mistaken for part of such a
    // text.
    bytes.push_back(static_cast<char>(0xff));
    return siphash13(0, 0, bytes);
}

}  // namespace util
