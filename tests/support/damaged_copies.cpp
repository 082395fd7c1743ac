// Truncated and corrupted copies, from a linear congruential generator (Numerical Recipes' constants).
#include "support/damaged_copies.hpp"

namespace support {

// An input of n bytes gives n truncations, from empty to one byte short, and then corrupted_count
// full-length copies.
std::vector<std::string> damaged_copies(std::string_view good, std::uint32_t seed, int corrupted_count,
                                        int bytes_per_copy) {
    std::vector<std::string> copies;
    for (std::size_t cut = 0; cut < good.size(); ++cut) copies.emplace_back(good.substr(0, cut));
    // Must come before the corruption, which takes a remainder by the size.
    if (good.empty()) return copies;
    for (int round = 0; round < corrupted_count; ++round) {
        std::string bad(good);
        for (int flip = 0; flip < bytes_per_copy; ++flip) {
            // Unsigned arithmetic wraps at 32 bits. Higher bits choose the position and the top
            // eight the new byte.
            seed = seed * 1664525u + 1013904223u;
            bad[(seed >> 8) % bad.size()] = static_cast<char>(seed >> 24);
        }
        copies.push_back(std::move(bad));
    }
    return copies;
}

}  // namespace support
