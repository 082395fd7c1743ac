// A float's bits for comparisons that must be exact: -0.0 and +0.0 stay apart, but every NaN is one value, since
// which NaN an operation gives (its sign, its payload) may differ between two equal computations.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace support {

inline std::uint32_t float_bits(float value) {
    return std::isnan(value) ? 0x7fc00000u : std::bit_cast<std::uint32_t>(value);
}

}  // namespace support
