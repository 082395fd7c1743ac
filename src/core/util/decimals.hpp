// Fixed-point text of a number, as the timing lines and reports print milliseconds and megabytes.
#pragma once

#include <cstdio>
#include <string>

namespace util {

// `value` with exactly `decimals` digits after the point ("12.00", "0.0312").
inline std::string fixed_decimals(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace util
