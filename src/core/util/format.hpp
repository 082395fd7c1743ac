// The message formatter: each "{}" in the pattern takes the next argument's text, in turn.
// libstdc++ 12 has no <format>, and messages only ever need plain substitution.
#pragma once

#include <charconv>
#include <cmath>
#include <concepts>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "util/text.hpp"

namespace util {

// The cause text of a system error. A full disk reads "the disk is full", which tells the user what to do where
// the system's "No space left on device" or a later "Input/output error" does not.
inline std::string error_text(const std::error_code& error) {
    if (error == std::errc::no_space_on_device) return "the disk is full";
    return error.message();
}

inline std::string errno_text(int code) { return error_text(std::error_code(code, std::generic_category())); }

namespace detail {

inline void append_text(std::string& out, std::string_view value) { out.append(value); }
inline void append_text(std::string& out, const std::string& value) { out.append(value); }
inline void append_text(std::string& out, const char* value) { out.append(value ? value : "(null)"); }
inline void append_text(std::string& out, char value) { out.push_back(value); }
inline void append_text(std::string& out, bool value) { out.append(value ? "true" : "false"); }
inline void append_text(std::string& out, const std::filesystem::path& value) { out.append(path_to_text(value)); }
inline void append_text(std::string& out, const std::error_code& value) { out.append(error_text(value)); }

template <std::integral T>
void append_text(std::string& out, T value) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

// Shortest text that reads back as the same value: 2.0 prints "2", 0.1f prints "0.1".
template <std::floating_point T>
void append_text(std::string& out, T value) {
    if (std::isnan(value)) {
        out.append("NaN");
        return;
    }
    if (std::isinf(value)) {
        out.append(value < 0 ? "-inf" : "inf");
        return;
    }
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

inline void format_into(std::string& out, std::string_view pattern) { out.append(pattern); }

template <class First, class... Rest>
void format_into(std::string& out, std::string_view pattern, const First& first, const Rest&... rest) {
    const auto slot = pattern.find("{}");
    if (slot == std::string_view::npos) {
        out.append(pattern);
        return;
    }
    out.append(pattern.substr(0, slot));
    append_text(out, first);
    format_into(out, pattern.substr(slot + 2), rest...);
}

}  // namespace detail

// format("failed to open {}: {}", path, cause). Surplus "{}" stay as written; surplus arguments are dropped.
template <class... Args>
std::string format(std::string_view pattern, const Args&... args) {
    std::string out;
    out.reserve(pattern.size() + 16 * sizeof...(Args));
    detail::format_into(out, pattern, args...);
    return out;
}

// "{count} {noun}" with the noun singular exactly for a count of 1 (0 takes the plural), as every count on the
// status line reads.
inline std::string counted(std::size_t count, std::string_view singular, std::string_view plural) {
    return format("{} {}", count, count == 1 ? singular : plural);
}

}  // namespace util
