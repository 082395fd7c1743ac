// Drags that are not file drags (a browser's image, a link, a piece of text): what one reading of a drag's data
// gives, and the one process-wide state that the drag layer fills and the frame loop reads (the URL hovered now,
// the URLs dropped since the last frame). The window system's drag layer turns its own protocol into these calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace native_drop {

// One offered type of a drag and, when it was read, its value as text.
struct DragType {
    std::string name;
    std::optional<std::string> text;
};

// A drag's data as the drag layer read it: whether it is a file drag, its items (each with its types in the
// item's order) and the types of the drag as a whole (none when the drag offers no such list).
struct DragSnapshot {
    bool file_drag = false;
    std::vector<std::vector<DragType>> items;
    std::optional<std::vector<DragType>> types{};
};

// What one reading of a drag gives: at most one URL, the best of the drag; `claimed` is false only for file drags,
// which stay with the window layer.
struct NativeDropPayload {
    std::vector<std::string> url_strings;
    bool claimed = false;
};

// The hovered URL of the drag over the window now, and the dropped URLs the frame loop has not taken yet.
struct NativeDropState {
    std::vector<std::string> hovered_url_strings;
    std::vector<std::string> dropped_url_strings;
};

// The names of the types read before the others of an item, when the item offers them.
inline constexpr std::string_view kFirstPassTypes[] = {
    "text/x-moz-url", "text/uri-list", "_NETSCAPE_URL", "text/html", "text/plain;charset=utf-8", "UTF8_STRING",
    "text/plain"};

// True when a type's value is read as text: its name, ASCII-lowercased, holds "url", "html", "text" or "string",
// and it does not begin with "Apple ".
bool is_text_pasteboard_type(std::string_view name);

// A type's bytes as UTF-8 text: UTF-16 for the types browsers write so and for bytes with a byte-order mark,
// Latin-1 for "STRING", else UTF-8 with U+FFFD for invalid bytes.
std::string decode_drag_text(std::string_view type_name, std::string_view bytes);

// One type a drag source offers and, when it was converted, its bytes as they arrived.
struct OfferedTarget {
    std::string name;
    std::optional<std::string> bytes;
};

// True when a "text/uri-list" value names at least one entry and every entry is a "file:" URI (comment lines
// starting with "#" and blank lines do not count).
bool is_file_uri_list(std::string_view uri_list);

// The local paths the "file:" entries of a "text/uri-list" name, percent escapes decoded: "file:///a%20b.png",
// "file://localhost/a.png" and "file:/a.png" alike. Entries of other schemes are left out.
std::vector<std::string> file_paths_of_uri_list(std::string_view uri_list);

// A drag whose source offers one list of types: a file drag when its "text/uri-list" holds only file URIs, else
// one item of every offered type in the source's order, each converted value decoded to text.
DragSnapshot snapshot_of_targets(const std::vector<OfferedTarget>& targets);

// The payload of one reading: not claimed for a file drag; else the best URL of the items' text values (first
// pass over `kFirstPassTypes`, then all types, each name once per item), or of the drag-wide types when the
// items give none.
NativeDropPayload extract_drag_payload(const DragSnapshot& snapshot);

// The drag layer's three transitions. A claimed drag entering replaces the hovered URLs; a claimed drop empties
// them and appends its URL to the dropped ones; any drag leaving empties the hovered URLs. Unclaimed payloads
// change nothing. Each returns whether the drag is answered here (accepted with the copy action).
bool drag_entered(const NativeDropPayload& payload);
bool drag_performed(const NativeDropPayload& payload);
void drag_exited();

// A copy of the hovered URLs.
std::vector<std::string> hovered_url_strings();

// The dropped URLs, oldest first; the state's list is left empty.
std::vector<std::string> take_dropped_url_strings();

}  // namespace native_drop
