// UTF-8 validation and lossy conversion, and the Unicode White_Space table.
#include "util/text.hpp"

#include <array>

namespace util {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the maximal valid prefix of a sequence starting at `offset` (0 when the lead byte is invalid),
// together with whether the whole sequence is complete. Follows Unicode's table of well-formed byte sequences.
struct SequenceScan {
    std::size_t consumed = 0;  // bytes that belong to this (possibly truncated) sequence
    bool complete = false;
    char32_t code_point = 0;
};

// `offset` must lie inside the text, since the lead byte is read unchecked; the callers in this
// file test that first.
SequenceScan scan_sequence(std::string_view text, std::size_t offset) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(offset);
    if (lead < 0x80) return {1, true, lead};

    std::size_t length = 0;
    // The allowed range of the second byte. Four lead bytes narrow it below; later bytes take the
    // full 0x80 to 0xBF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t value = 0;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return {0, false, 0};
    }

    std::size_t consumed = 1;
    for (std::size_t i = 1; i < length; ++i) {
        // The text ends inside the sequence; the lead and the continuation bytes accepted so far
        // are reported as consumed.
        if (offset + i >= text.size()) return {consumed, false, 0};
        const unsigned char next = byte(offset + i);
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        // The offending byte is not counted, so the next scan can start on it: in E2 82 41 two
        // bytes are consumed and 41 is still read as "A".
        if (next < lo || next > hi) return {consumed, false, 0};
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (next & 0x3F);
        ++consumed;
    }
    return {consumed, true, value};
}

}  // namespace

// Returns the number of bytes decoded. 0 means either the end of the text or a malformed sequence,
// and `code_point` is then left untouched.
std::size_t decode_utf8_at(std::string_view text, std::size_t offset, char32_t& code_point) {
    if (offset >= text.size()) return 0;
    const SequenceScan scan = scan_sequence(text, offset);
    if (!scan.complete) return 0;
    code_point = scan.code_point;
    return scan.consumed;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const SequenceScan scan = scan_sequence(bytes, offset);
        if (!scan.complete) return false;
        offset += scan.consumed;
    }
    return true;
}

// The code point is not checked: a surrogate would be encoded like any other value, so callers
// must pass a valid scalar value.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    // Only a first estimate: a single bad byte grows into the three bytes of U+FFFD.
    out.reserve(bytes.size());
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const SequenceScan scan = scan_sequence(bytes, offset);
        if (scan.complete) {
            out.append(bytes.substr(offset, scan.consumed));
            offset += scan.consumed;
        } else {
            append_utf8(out, kReplacement);
            // An invalid lead consumes 0 bytes, so one is skipped to keep the loop moving. A
            // truncated sequence is replaced as a whole: 41 FF E2 82 42 becomes "A", two
            // replacement characters and "B".
            offset += scan.consumed == 0 ? 1 : scan.consumed;
        }
    }
    return out;
}

bool is_unicode_white_space(char32_t cp) {
    // The code points outside the two ranges tested below. Zero-width space, U+200B, is not
    // White_Space and falls just past the second range.
    static constexpr std::array<char32_t, 9> kSingles = {0x0020, 0x0085, 0x00A0, 0x1680, 0x2028, 0x2029,
                                                          0x202F, 0x205F, 0x3000};
    if (cp >= 0x0009 && cp <= 0x000D) return true;
    if (cp >= 0x2000 && cp <= 0x200A) return true;
    for (char32_t single : kSingles) {
        if (single == cp) return true;
    }
    return false;
}

// The result is a view into `text`, so it lives no longer than the caller's storage. Text that is
// blank throughout gives an empty view.
std::string_view trim_unicode_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t cp = 0;
        const std::size_t length = decode_utf8_at(text, begin, cp);
        // A malformed byte counts as content and stops the trimming.
        if (length == 0 || !is_unicode_white_space(cp)) break;
        begin += length;
    }
    // Walk forward once more and remember where the last non-blank code point ended.
    std::size_t end = begin;
    // For " a b " `begin` is 1 and `end` moves to 2 after "a" and to 4 after "b"; the last space
    // leaves it there, which gives "a b".
    std::size_t offset = begin;
    while (offset < text.size()) {
        char32_t cp = 0;
        std::size_t length = decode_utf8_at(text, offset, cp);
        const bool blank = length != 0 && is_unicode_white_space(cp);
        // A malformed byte is stepped over singly and, not being blank, is kept in the result.
        if (length == 0) length = 1;
        offset += length;
        if (!blank) end = offset;
    }
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim_unicode_white_space(text).empty(); }

// Native paths may hold bytes that are not UTF-8. Those become U+FFFD, so two different paths can
// give the same text, and the text may not lead back to the file.
std::string path_to_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::string ascii_lowercase(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        // Bytes of multi-byte UTF-8 sequences are outside A to Z, so they pass unchanged, and the
        // length stays the same. The locale plays no part.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

}  // namespace util
