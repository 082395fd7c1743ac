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
struct DocumentPersistence;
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

// ---- Commands ----

// What the shell builds afresh for each command. The commands change only what the references point to.
struct BoardCommandContext {
    data::session::UserSession session;  // every commit gets a copy
    canvas::CanvasState& canvas;
    document_persistence::DocumentPersistence& persistence;
    const storage::db::Library* library = nullptr;  // none while storage is unavailable
    canvas::geometry::Rect placement_area;  // world rectangle where a pasted group is preferably placed
    float gap = 24.0f;                      // the workspace setting as stored (not floored)
    bool can_reload_items = false;          // the shell can reload the board's items through its import worker
};

// A copied selection as text, with the number of items plus annotations in it.
struct CopiedSelection {
    std::string json;
    std::size_t count = 0;
};

// A successful paste: the status text, and whether the shell must reload the board's items because an image
// could not share a texture the canvas shows.
struct PasteOutcome {
    std::string message;
    bool needs_reload = false;
};

// The payload of the current selection; none when nothing is selected or a selected id has no record.
std::optional<ClipboardBoardSelection> copy_selected_board_payload(const canvas::CanvasState& canvas);

// The payload written as compact JSON; none when there is nothing to copy.
util::Result<std::optional<CopiedSelection>> copy_selection_to_json(const canvas::CanvasState& canvas);

// The union of the items' rectangles (rotation ignored) and the annotations' point spans; none when empty.
std::optional<canvas::geometry::Rect> clipboard_payload_bounds(const ClipboardBoardSelection& payload);

// Applies a payload around world point (x, y): new placements and annotations, stored in one transaction,
// selected and stacked on top in their copied order, then one commit. A paste that cannot be stored whole
// stores nothing and changes nothing on the canvas.
util::Result<PasteOutcome> paste_board_payload_at(BoardCommandContext& context,
                                                  const ClipboardBoardSelection& payload, float x, float y);

// None when the text is not a board payload (the shell then tries its other kinds of paste).
std::optional<util::Result<PasteOutcome>> paste_json_at(BoardCommandContext& context, std::string_view text, float x,
                                                         float y);

// Pastes a copy of the selection beside it; none when there is nothing to duplicate.
std::optional<util::Result<PasteOutcome>> duplicate_selection(BoardCommandContext& context);

// Removes the selected annotations (their rows deleted) and images (their placements archived), then commits.
// None when nothing was selected.
util::Result<std::optional<std::string>> delete_selected_from_board(BoardCommandContext& context);

// Whether the stacking order changed; only then a commit runs.
util::Result<bool> move_selected_to_front(BoardCommandContext& context);
util::Result<bool> move_selected_to_back(BoardCommandContext& context);

}  // namespace active_board_commands
