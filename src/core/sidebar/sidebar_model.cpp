// The sidebar's pure rules: geometry of the panel, board names and the texts the rows and the chip show.
#include "sidebar/sidebar_model.hpp"

#include <algorithm>
#include <unordered_set>

#include "util/format.hpp"
#include "util/text.hpp"

namespace sidebar {

namespace {

// Stateless helpers that turn a content rectangle, a row's result, board lists and key texts into
// rectangles, actions and strings. Text is cut and spaced by whole scalar values, so a valid UTF-8
// sequence is never split. The reopen chip chains three of them: it looks up the active board's
// name, cuts it, then appends the spaced toggle key.
bool is_modifier_sign(char32_t c) { return c == U'\u2303' || c == U'\u2318' || c == U'\u2325' || c == U'\u21E7'; }

// Byte offset just past the first `count` scalar values (invalid bytes count as one each).
std::size_t offset_after_chars(std::string_view text, std::size_t count) {
    std::size_t offset = 0;
    for (std::size_t i = 0; i < count && offset < text.size(); ++i) {
        char32_t c = 0;
        const std::size_t length = util::decode_utf8_at(text, offset, c);
        // A length of 0 marks an undecodable byte; stepping over it by 1 keeps the loop from
        // standing still.
        offset += length == 0 ? 1 : length;
    }
    return offset;
}

}  // namespace

SidebarAction to_sidebar_action(const BoardRowAction& row_action, std::int64_t board_id) {
    if (const auto* rename = std::get_if<BoardRowRename>(&row_action)) return RenameBoard{board_id, rename->name};
    if (std::holds_alternative<BoardRowDelete>(row_action)) return DeleteBoard{board_id};
    // Only a switch is left here; an alternative added to BoardRowAction would also end up here
    // unless tested above.
    return SwitchBoard{board_id};
}

canvas::geometry::Rect panel_rect(const canvas::geometry::Rect& content) {
    const float left = content.min.x;
    const float top = content.min.y + kPanelTopInset;
    // Content of height 50 from y 0 gives top 40 and an inset bottom of 34; the max lifts it to
    // 40, so the height is never negative.
    const float bottom = std::max(content.max.y - kPanelBottomInset, top);
    return {{left, top}, {left + kPanelWidth, bottom}};
}

std::optional<canvas::geometry::Rect> shield_rect(const canvas::geometry::Rect& panel) {
    // The negated comparisons also treat a NaN size as no area.
    if (!(panel.width() > 0) || !(panel.height() > 0)) return std::nullopt;
    return panel;
}

canvas::geometry::Rect canvas_rect(const canvas::geometry::Rect& content, bool sidebar_open) {
    canvas::geometry::Rect rect = content;
    if (sidebar_open) rect.min.x += kPanelWidth;
    return rect;
}

std::string truncate_board_name(std::string_view name, std::size_t max_chars) {
    if (offset_after_chars(name, max_chars) >= name.size()) return std::string(name);  // fits whole
    // Also keeps the unsigned `max_chars - 3` below from wrapping.
    if (max_chars <= 3) return "...";
    // With a limit of 5, "abcdef" keeps 2 characters and becomes "ab...".
    std::string result(name.substr(0, offset_after_chars(name, max_chars - 3)));
    result += "...";
    return result;
}

std::string next_free_board_name(std::span<const data::board_item::Board> boards) {
    std::unordered_set<std::string_view> taken;
    for (const auto& board : boards) {
        if (!board.archived) taken.insert(board.name);
    }
    // Ends because a finite list can take only finitely many numbers: live "Board 2" and "Board 4"
    // give "Board 3".
    for (std::uint64_t n = 2;; ++n) {
        std::string candidate = util::format("Board {}", n);
        if (!taken.contains(candidate)) return candidate;
    }
}

std::string board_count_text(std::int64_t item_count) {
    if (item_count == 1) return "1 image";
    return util::format("{} images", item_count);
}

std::optional<std::string> board_row_shortcut_text(std::size_t position) {
    if (position < 1 || position > 10) return std::nullopt;
    return util::format("{}+{}", kCommandKeyName, position % 10);
}

std::string display_shortcut_label(std::string_view key_text) {
    // Must come before the split, which would drop the plus sign and leave only spaces between "C"
    // and "Drag".
    if (key_text.find(" + ") != std::string_view::npos) return std::string(key_text);
    std::string result;
    if (key_text.find('+') != std::string_view::npos) {
        std::size_t start = 0;
        while (start <= key_text.size()) {
            // The last piece has no plus after it, so npos is clamped to the end; start then
            // becomes size + 1 and the loop ends.
            const std::size_t plus = std::min(key_text.find('+', start), key_text.size());
            if (plus > start) {
                if (!result.empty()) result += ' ';
                result.append(key_text.substr(start, plus - start));
            }
            start = plus + 1;
        }
        return result;
    }
    bool previous_is_modifier = false;
    for (std::size_t offset = 0; offset < key_text.size();) {
        char32_t c = 0;
        std::size_t length = util::decode_utf8_at(key_text, offset, c);
        if (length == 0) {  // an invalid byte is copied as it is and is no modifier sign
            length = 1;
            c = 0xFFFD;
        }
        const bool modifier = is_modifier_sign(c);
        // A space goes on each side of a modifier sign but not between other characters: "⌘B"
        // becomes "⌘ B", "F12" stays whole.
        if (offset > 0 && (modifier || previous_is_modifier)) result += ' ';
        result.append(key_text.substr(offset, length));
        previous_is_modifier = modifier;
        offset += length;
    }
    return result;
}

std::string active_board_name(std::span<const data::board_item::BoardSummary> boards, std::int64_t active_board_id) {
    const auto found = std::ranges::find(boards, active_board_id, &data::board_item::BoardSummary::id);
    return found == boards.end() ? std::string("My Board") : found->name;
}

std::string reopen_chip_text(std::span<const data::board_item::BoardSummary> boards, std::int64_t active_board_id) {
    return truncate_board_name(active_board_name(boards, active_board_id), kChipNameMaxChars) + "  " +
           display_shortcut_label(kToggleSidebarKeyText);
}

}  // namespace sidebar
