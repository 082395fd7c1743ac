// The whole-selection commands of the active board (copy, paste, duplicate, delete from board, front and back)
// and the clipboard payload they copy and paste: its records, its compact writer and its strict reader.
// The commands edit the canvas and the library rows, then commit; they keep no state between calls and run on
// the main (UI) thread only. The system clipboard itself is the shell's business.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "canvas/geometry.hpp"
#include "data/session.hpp"
#include "util/result.hpp"

namespace canvas {
class CanvasState;
}
namespace document_persistence {
class DocumentPersistence;
}
namespace storage::db {
struct Library;
}

namespace active_board_commands {

// ---- Clipboard payload ----
// Field order is the written key order. Enumerated values travel as the library's stored texts and are checked
// only when a payload is applied, so that the reader takes any text.

// The value of "kind" that marks a board payload; anything else is not one.
inline constexpr std::string_view kBoardPayloadKind = "moodquilt-board-items";

struct ClipboardBoardItem {
    std::int64_t asset_id = 0;
    float x = 0.0f;
    float y = 0.0f;
    float scale = 1.0f;
    float rotation = 0.0f;
    std::int32_t z_index = 0;
    std::uint32_t width = 0;  // the asset's pixel size, for the payload's bounds only
    std::uint32_t height = 0;

    bool operator==(const ClipboardBoardItem&) const = default;
};

struct ClipboardAnnotation {
    std::string kind;
    float start_x = 0.0f;
    float start_y = 0.0f;
    float end_x = 0.0f;
    float end_y = 0.0f;
    std::string text;
    std::string text_size;
    std::string stroke_width;
    std::string color;
    bool background_enabled = false;

    bool operator==(const ClipboardAnnotation&) const = default;
};

// One step of the copied back-to-front order: "placement" or "annotation", and an index into that array.
struct ClipboardStackEntry {
    std::string kind;
    std::uint64_t index = 0;

    bool operator==(const ClipboardStackEntry&) const = default;
};

struct ClipboardBoardSelection {
    std::string kind;
    float source_center_x = 0.0f;  // centre of the copied selection's world bounds
    float source_center_y = 0.0f;
    std::vector<ClipboardBoardItem> items;
    std::vector<ClipboardAnnotation> annotations;
    std::vector<ClipboardStackEntry> stack_order;

    bool operator==(const ClipboardBoardSelection&) const = default;
};

// Compact JSON: keys in field order, no white space, shortest 32-bit float texts, NaN and infinities as null.
// Fails with the cause ("string is not valid UTF-8") when a text is not valid UTF-8.
util::Result<std::string> write_clipboard_payload(const ClipboardBoardSelection& payload);

// The strict reader: one JSON value and only white space after it; nesting up to 128 levels; each record from an
// object (any key order, unknown keys skipped, repeated keys refused, every key but "stack_order" required) or
// from an array of its values in key order; exact JSON types, integers within their width, floats finite as
// 32-bit floats. The error text is for diagnosis only.
util::Result<ClipboardBoardSelection> read_clipboard_payload(std::string_view text);

// The marker matches exactly and the payload holds at least one item or annotation.
bool is_board_payload(const ClipboardBoardSelection& payload);

}  // namespace active_board_commands
