// UTF-8 checks and conversions, and the Unicode White_Space test and trim.
// Not for locale-dependent classification: isspace is ASCII-only and must never stand in for these.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace util {

// A-Z to a-z, every other byte kept: for schemes, hosts, extensions and MIME types, never for user text.
std::string ascii_lowercase(std::string_view text);

// True when the bytes are well-formed UTF-8: no overlong forms, surrogates, values above U+10FFFF or
// truncated sequences.
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, with one U+FFFD in place of each maximal invalid subpart.
std::string utf8_lossy(std::string_view bytes);

// Unicode White_Space (25 code points). U+200B and U+FEFF are not white space.
bool is_unicode_white_space(char32_t code_point);

// The text without leading and trailing Unicode White_Space. Expects valid UTF-8; invalid bytes are kept.
std::string_view trim_unicode_white_space(std::string_view text);

// True when the text holds nothing but Unicode White_Space (or nothing at all).
bool is_blank(std::string_view text);

// Decodes the code point at `offset`; returns its length in bytes, or 0 at an invalid or truncated sequence.
std::size_t decode_utf8_at(std::string_view text, std::size_t offset, char32_t& code_point);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t code_point);

// A path's bytes as text (lossy), for database columns and messages.
std::string path_to_text(const std::filesystem::path& path);

}  // namespace util
