// SipHash-1-3 (one compression round, three finalisation rounds) over a byte string.
// A fast keyed hash for in-memory cache keys; not for anything that must resist an attacker.
#pragma once

#include <cstdint>
#include <string_view>

namespace util {

std::uint64_t siphash13(std::uint64_t key0, std::uint64_t key1, std::string_view bytes);

// The hash of a text as a hash-map key: its bytes followed by one 0xFF byte, keys 0 and 0. The
// trailing byte keeps ("ab", "c") and ("a", "bc") apart when several texts feed one hash.
std::uint64_t text_key_hash(std::string_view text);

}  // namespace util
