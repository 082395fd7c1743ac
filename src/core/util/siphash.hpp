// SipHash over a byte string, with the round counts as parameters; SipHash-1-3 (one compression round, three
// finalisation rounds) is the one the program keys its caches with. Not for anything that must resist an attacker.
#pragma once

#include <cstdint>
#include <string_view>

namespace util {

// SipHash-c-d: `compression_rounds` rounds per 8-byte block, `finalization_rounds` at the end.
std::uint64_t siphash(int compression_rounds, int finalization_rounds, std::uint64_t key0, std::uint64_t key1,
                      std::string_view bytes);

std::uint64_t siphash13(std::uint64_t key0, std::uint64_t key1, std::string_view bytes);

// The hash of a text as a hash-map key: its bytes followed by one 0xFF byte, keys 0 and 0. The
// trailing byte keeps ("ab", "c") and ("a", "bc") apart when several texts feed one hash.
std::uint64_t text_key_hash(std::string_view text);

}  // namespace util
