// Damaged copies of a good input for robustness tests of readers: every truncation, then copies with a few bytes
// replaced at seeded positions. The same seed always gives the same copies, so a failure can be replayed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace support {

std::vector<std::string> damaged_copies(std::string_view good, std::uint32_t seed, int corrupted_count = 300,
                                        int bytes_per_copy = 3);

}  // namespace support
