// The stored texts of the library's enumerations: one table per enumeration, read in both directions.
// Lookups are exact and case-sensitive; whoever wants a fallback for an unknown text writes it at the call.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace data::enum_text {

template <class E, std::size_t N>
using Table = std::array<std::pair<E, std::string_view>, N>;

template <class E, std::size_t N>
constexpr std::string_view text_of(const Table<E, N>& table, E value) {
    for (const auto& [member, text] : table) {
        if (member == value) return text;
    }
    return {};
}

template <class E, std::size_t N>
constexpr std::optional<E> member_of(const Table<E, N>& table, std::string_view text) {
    for (const auto& [member, stored] : table) {
        if (stored == text) return member;
    }
    return std::nullopt;
}

}  // namespace data::enum_text
