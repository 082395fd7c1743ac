// Stored texts of the board enumerations.
#include "data/board_item.hpp"

#include "data/enum_text.hpp"

namespace data::board_item {

namespace {

constexpr enum_text::Table<CanvasBackground, 3> kBackgrounds{{
    {CanvasBackground::Dots, "dots"},
    {CanvasBackground::Grid, "grid"},
    {CanvasBackground::None, "none"},
}};

// Changing a text here makes values already stored under the old one read back as none.
constexpr enum_text::Table<CanvasStackItemKind, 2> kStackKinds{{
    {CanvasStackItemKind::Placement, "placement"},
    {CanvasStackItemKind::Annotation, "annotation"},
}};

}  // namespace

std::string_view as_str(CanvasBackground background) { return enum_text::text_of(kBackgrounds, background); }

// The text "none" gives an optional that holds None, while "None" or an empty text gives an empty
// optional, so test the optional before its value.
std::optional<CanvasBackground> canvas_background_from_str(std::string_view text) {
    return enum_text::member_of(kBackgrounds, text);
}

std::string_view as_str(CanvasStackItemKind kind) { return enum_text::text_of(kStackKinds, kind); }

// "placement" gives Placement; "Placement" matches no row and gives none.
std::optional<CanvasStackItemKind> canvas_stack_item_kind_from_str(std::string_view text) {
    return enum_text::member_of(kStackKinds, text);
}

}  // namespace data::board_item
