// The reading of a drag's data and the process-wide drop state. The state's mutex is held only to copy, swap or
// append short URL lists; a drag's data is read and its URLs found before it is taken.
#include "native_drop/native_drop.hpp"

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

#include "native_drop/drag_urls.hpp"
#include "util/text.hpp"

namespace native_drop {

namespace {

// Keeps the lists beside the mutex that guards them; take the mutex before touching either list.
struct GuardedState {
    std::mutex mutex;
    NativeDropState state;
};

// The single instance is built on the first call, which the language makes thread-safe, and every
// drag transition and reader goes through it.
GuardedState& state() {
    static GuardedState guarded;
    return guarded;
}

// Tests membership only, by exact name. The order of the table has no effect, since read_item
// walks the item in the source's order.
bool is_first_pass_type(std::string_view name) {
    return std::ranges::find(kFirstPassTypes, name) != std::end(kFirstPassTypes);
}

void append_urls_of(const DragType& type, std::vector<std::string>& candidates) {
    if (is_text_pasteboard_type(type.name) && type.text) append_http_urls_from_text(*type.text, candidates);
}

// Two passes over one item, the preferred types first. The order in which candidates are collected
// decides only ties, because best_drag_image_urls takes the later of equal scores.
void read_item(const std::vector<DragType>& item, std::vector<std::string>& candidates) {
    // Holds views of the names inside the item, which outlives this call.
    std::set<std::string_view> read;
    const auto read_once = [&](const DragType& type) {
        // A name is marked as read even when its type has no text, so a later type of the same
        // name in the item is skipped.
        if (read.insert(type.name).second) append_urls_of(type, candidates);
    };
    for (const auto& type : item) {
        if (is_first_pass_type(type.name)) read_once(type);
    }
    for (const auto& type : item) read_once(type);
}

// Joins surrogate pairs and puts U+FFFD in place of whatever cannot be decoded. For example, D83D
// DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
std::string utf16_to_utf8(std::string_view bytes, bool big_endian) {
    std::string out;
    const auto unit_at = [&](std::size_t i) -> char32_t {
        // Without the cast to unsigned char, a byte from 0x80 up could be sign-extended and spoil
        // the combined unit.
        const auto hi = static_cast<unsigned char>(bytes[big_endian ? i : i + 1]);
        const auto lo = static_cast<unsigned char>(bytes[big_endian ? i + 1 : i]);
        return static_cast<char32_t>(hi << 8 | lo);
    };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t unit = unit_at(i);
        // A pair needs four bytes, so the low unit is read only when i + 3 is still inside the
        // text.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            const char32_t low = unit_at(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                util::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                // Skips the low unit; the loop's own step skips the high one. When the next unit
                // is no low surrogate nothing is skipped, and that unit is decoded by itself.
                i += 2;
                continue;
            }
        }
        if (unit >= 0xD800 && unit < 0xE000) unit = 0xFFFD;  // a lone surrogate
        util::append_utf8(out, unit);
    }
    // An odd last byte is half a unit and becomes one replacement character.
    if (bytes.size() % 2 != 0) util::append_utf8(out, 0xFFFD);
    return out;
}

// Latin-1 byte values equal their code points, so 0xE9 becomes U+00E9, two bytes in UTF-8.
std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    for (const char byte : bytes) util::append_utf8(out, static_cast<unsigned char>(byte));
    return out;
}

// Firefox writes its own URL types and its HTML in UTF-16 (little-endian on every machine we run on).
bool looks_like_utf16le(std::string_view bytes) {
    // An HTML fragment in UTF-16 starts with '<' then NUL; one in UTF-8 never holds a NUL there.
    return bytes.size() >= 2 && bytes[1] == '\0';
}

}  // namespace

bool is_text_pasteboard_type(std::string_view name) {
    // Tested before the word search, because a name such as "Apple URL pasteboard type" would
    // otherwise match "url".
    if (name.starts_with("Apple ")) return false;
    const std::string lowered = util::ascii_lowercase(name);
    return std::ranges::any_of(std::initializer_list<std::string_view>{"url", "html", "text", "string"},
                               [&](std::string_view word) { return lowered.find(word) != std::string::npos; });
}

std::string decode_drag_text(std::string_view type_name, std::string_view bytes) {
    // The order of these tests matters: a UTF-16 byte-order mark outranks the type's name, and the
    // mark itself is dropped from the result.
    if (bytes.starts_with("\xFF\xFE")) return utf16_to_utf8(bytes.substr(2), false);
    if (bytes.starts_with("\xFE\xFF")) return utf16_to_utf8(bytes.substr(2), true);
    if (type_name.starts_with("text/x-moz-")) return utf16_to_utf8(bytes, false);
    if (type_name == "text/html" && looks_like_utf16le(bytes)) return utf16_to_utf8(bytes, false);
    if (type_name == "STRING") return latin1_to_utf8(bytes);
    // A mark left in place would stick to the first line, and a leading "file:" entry would no
    // longer be recognised.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return util::utf8_lossy(bytes);
}

namespace {

// The entries of a "text/uri-list": lines without their CR and surrounding white space; comment lines starting
// with "#" and blank lines left out.
std::vector<std::string_view> uri_list_entries(std::string_view uri_list) {
    // The entries are views into the caller's text and must not outlive it.
    std::vector<std::string_view> entries;
    while (!uri_list.empty()) {
        const std::size_t end = std::min(uri_list.find('\n'), uri_list.size());
        std::string_view line = uri_list.substr(0, end);
        uri_list.remove_prefix(std::min(end + 1, uri_list.size()));
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = util::trim_unicode_white_space(line);
        if (!line.empty() && !line.starts_with('#')) entries.push_back(line);
    }
    return entries;
}

// The scheme is matched in any letter case; substr shortens itself for entries under five
// characters.
bool is_file_uri(std::string_view entry) { return util::ascii_lowercase(entry.substr(0, 5)) == "file:"; }

}  // namespace

bool is_file_uri_list(std::string_view uri_list) {
    const auto entries = uri_list_entries(uri_list);
    // all_of is true for an empty list, so a list of nothing but comments needs the separate
    // emptiness test.
    return !entries.empty() && std::ranges::all_of(entries, is_file_uri);
}

std::vector<std::string> file_paths_of_uri_list(std::string_view uri_list) {
    std::vector<std::string> paths;
    for (std::string_view entry : uri_list_entries(uri_list)) {
        if (!is_file_uri(entry)) continue;
        entry.remove_prefix(5);
        if (entry.starts_with("//")) {
            // The authority (empty or "localhost") names this machine.
            entry.remove_prefix(2);
            // Without a slash after the authority nothing remains, and the entry adds no path.
            entry.remove_prefix(std::min(entry.find('/'), entry.size()));
        }
        // Only absolute paths are kept, so "file:a.png" is dropped. Decoding comes last, so an
        // escaped slash cannot pass for the start of the path.
        if (entry.starts_with('/')) paths.push_back(percent_decode(entry));
    }
    return paths;
}

DragSnapshot snapshot_of_targets(const std::vector<OfferedTarget>& targets) {
    DragSnapshot snapshot;
    std::vector<DragType> item;
    for (const auto& target : targets) {
        // A list that mixes file and web entries does not count as a file drag and is read like
        // any other type.
        if (target.name == "text/uri-list" && target.bytes &&
            is_file_uri_list(decode_drag_text(target.name, *target.bytes))) {
            snapshot.file_drag = true;
            return snapshot;
        }
        std::optional<std::string> text;
        if (target.bytes) text = decode_drag_text(target.name, *target.bytes);
        // A target that was not converted stays in the item with no text, and append_urls_of
        // passes over it.
        item.push_back({target.name, std::move(text)});
    }
    if (!item.empty()) snapshot.items.push_back(std::move(item));
    return snapshot;
}

// A drag without any URL is still claimed, with an empty list; only a file drag is left unclaimed.
NativeDropPayload extract_drag_payload(const DragSnapshot& snapshot) {
    if (snapshot.file_drag) return {.url_strings = {}, .claimed = false};
    std::vector<std::string> candidates;
    for (const auto& item : snapshot.items) read_item(item, candidates);
    if (candidates.empty()) {
        if (!snapshot.types) return {.url_strings = {}, .claimed = true};
        for (const auto& type : *snapshot.types) append_urls_of(type, candidates);
    }
    return {.url_strings = best_drag_image_urls(std::move(candidates)), .claimed = true};
}

bool drag_entered(const NativeDropPayload& payload) {
    if (!payload.claimed) return false;
    auto& guarded = state();
    const std::lock_guard lock(guarded.mutex);
    // Assigned rather than appended, so a claimed drag without a URL also clears what an earlier
    // one left.
    guarded.state.hovered_url_strings = payload.url_strings;
    return true;
}

bool drag_performed(const NativeDropPayload& payload) {
    if (!payload.claimed) return false;
    auto& guarded = state();
    const std::lock_guard lock(guarded.mutex);
    guarded.state.hovered_url_strings.clear();
    auto& dropped = guarded.state.dropped_url_strings;
    // Appended, because several drops may arrive before the frame loop takes them.
    dropped.insert(dropped.end(), payload.url_strings.begin(), payload.url_strings.end());
    return true;
}

void drag_exited() {
    auto& guarded = state();
    const std::lock_guard lock(guarded.mutex);
    guarded.state.hovered_url_strings.clear();
}

std::vector<std::string> hovered_url_strings() {
    auto& guarded = state();
    const std::lock_guard lock(guarded.mutex);
    return guarded.state.hovered_url_strings;
}

std::vector<std::string> take_dropped_url_strings() {
    auto& guarded = state();
    const std::lock_guard lock(guarded.mutex);
    // Reading and emptying happen under one lock, so a drop from another thread lands either in
    // this result or in the next, never in both or neither.
    return std::exchange(guarded.state.dropped_url_strings, {});
}

}  // namespace native_drop
