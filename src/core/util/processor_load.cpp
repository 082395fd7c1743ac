// The machine's runnable thread count from /proc/loadavg.
#include "util/processor_load.hpp"

#include <charconv>
#include <cstdio>

namespace util::processor_load {

std::optional<std::size_t> parse_runnable_threads(std::string_view loadavg) {
    std::size_t field_start = 0;
    // Steps over the three load averages, one space each. In "0.52 0.58 0.59 3/467 12345"
    // field_start moves through 5 and 10 to 15, where the 3 stands.
    for (int skipped = 0; skipped < 3; ++skipped) {
        const auto space = loadavg.find(' ', field_start);
        if (space == std::string_view::npos) return std::nullopt;
        field_start = space + 1;
    }
    const auto slash = loadavg.find('/', field_start);
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view digits = loadavg.substr(field_start, slash - field_start);
    std::size_t runnable = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), runnable);
    // from_chars stops quietly at the first non-digit, so comparing `end` is what rejects a field
    // such as "3x/467".
    if (error != std::errc{} || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return runnable;
}

std::optional<std::size_t> runnable_threads() {
    std::FILE* file = std::fopen("/proc/loadavg", "re");
    if (file == nullptr) return std::nullopt;
    char text[128] = {};
    const std::size_t read = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    // A failed read gives an empty view, which the parser turns into nullopt at its first search
    // for a space.
    return parse_runnable_threads(std::string_view(text, read));
}

}  // namespace util::processor_load
