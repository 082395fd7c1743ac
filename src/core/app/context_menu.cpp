// The context menu's rows and the removal's pure rules.
#include "app/context_menu.hpp"

#include <algorithm>

#include "canvas/canvas.hpp"
#include "util/format.hpp"

namespace app {

namespace {

// Builds the context menu from a fixed table of rows and supplies the rules and texts for removing
// assets. Row texts and enabled flags sit in parallel arrays whose shared index is cast to the
// action, so both must keep the order of the enum's values. The removal helpers reduce a selection
// to distinct assets and word the dialog title and status by their count.
struct RowText {
    std::string_view non_mac_hint;
    std::string_view mac_hint;
    std::string_view label;
};

// Key hints in the chip's spaced form: the Linux ones name Ctrl for Command, as the shortcut table does.
constexpr RowText kRows[] = {
    {"Ctrl C", "\u2318 C", "Copy"},
    {"Ctrl V", "\u2318 V", "Paste"},
    {"Ctrl D", "\u2318 D", "Duplicate"},
    {"Del", "del", "Delete (from board)"},
    {"Ctrl .", "\u2318 .", "Move to Front"},
    {"Ctrl ,", "\u2318 ,", "Move to Back"},
    {"Ctrl F", "\u2318 F", "Search using image"},
    {"", "", "Remove from Library..."},
};

// An empty hint becomes nullopt, so a row without a key, such as the last one, carries no
// shortcut.
std::optional<std::string_view> hint(const RowText& row) {
#if defined(__APPLE__)
    const std::string_view text = row.mac_hint;
#else
    const std::string_view text = row.non_mac_hint;
#endif
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

std::vector<ContextMenuItem> context_menu_items(const SelectionCounts& selection, bool image_search_available) {
    const bool any = selection.any();
    const bool one_image_only = selection.images == 1 && selection.annotations == 0;
    // One flag per row of kRows, in the same order. With two images selected the search is off
    // while the removal stays on.
    const bool enabled[] = {any, true, any, any, any, any, one_image_only && image_search_available,
                            selection.images >= 1};
    std::vector<ContextMenuItem> items;
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        items.push_back({hint(kRows[i]), kRows[i].label, static_cast<ContextMenuAction>(i), enabled[i]});
    }
    return items;
}

std::vector<std::int64_t> selected_asset_ids(const canvas::CanvasState& canvas) {
    std::vector<std::int64_t> assets;
    for (std::int64_t id : canvas.document.selected_item_ids) {
        const auto* image = canvas.find_image(id);
        // Ids that find no image are skipped, and two placements of one asset give one entry, at
        // the place of the first.
        if (!image || std::ranges::find(assets, image->asset_id()) != assets.end()) continue;
        assets.push_back(image->asset_id());
    }
    return assets;
}

std::string removal_dialog_title(std::size_t asset_count) {
    return asset_count == 1 ? "Remove asset from Library?" : "Remove assets from Library?";
}

// Zero takes the plural as well: "Removed 0 library assets".
std::string removal_status(std::size_t asset_count) {
    return util::format("Removed {} library {}", asset_count, asset_count == 1 ? "asset" : "assets");
}

}  // namespace app
