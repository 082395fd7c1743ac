// The canvas's context menu: opened where the canvas asked for it, drawn row by row in front of the canvas,
// closed after an action, on Escape or on a press outside it; and what each row does.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "app/app.hpp"
#include "theme.hpp"
#include "ui_kit.hpp"

namespace app {

namespace {

constexpr float kMenuWidth = 250;
constexpr float kRowHeight = 28;
constexpr float kMenuMargin = 6;
constexpr float kRowSpacing = 2;

// One row: the label at the left, the key hint in a chip at the right. True when an enabled row was clicked.
bool context_menu_row(const ContextMenuItem& item, int index) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, kMenuWidth), kRowHeight);
    const ImVec2 max(min.x + size.x, min.y + size.y);
    ImGui::PushID(index);
    bool clicked = false;
    bool hovered = false;
    if (item.enabled) {
        clicked = ImGui::InvisibleButton("##row", size);
        hovered = ImGui::IsItemHovered();
    } else {
        ImGui::Dummy(size);  // senses nothing: a click on it leaves the menu open
    }
    ImGui::PopID();

    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (hovered) draw->AddRectFilled(min, max, theme::from_premultiplied(18, 18, 18, 18), 4);
    const ImU32 label_colour = !item.enabled         ? theme::opaque(ui_kit::kMutedText)
                               : item.destructive()  ? theme::opaque(ui_kit::kDestructiveText)
                                                     : theme::opaque(theme::kTextColor);
    const float middle = (min.y + max.y) / 2;
    draw->AddText(theme::font(theme::Family::proportional, 13), 13, ImVec2(min.x + 8, middle - 7.5f), label_colour,
                  item.label.data(), item.label.data() + item.label.size());
    if (item.shortcut) {
        const float chip_width = std::min(size.x * 0.35f, 54.0f);
        const ImVec2 chip_min(max.x - 8 - chip_width, middle - 10);
        const ImVec2 chip_max(max.x - 8, middle + 10);
        draw->AddRectFilled(chip_min, chip_max, theme::from_premultiplied(12, 12, 12, 12), 4);
        draw->AddRect(chip_min, chip_max, theme::from_premultiplied(16, 16, 16, 16), 4, 0, 1.0f);
        ImFont* mono = theme::font(theme::Family::monospace, 11);
        const std::string_view hint = *item.shortcut;
        const ImVec2 text = mono ? mono->CalcTextSizeA(11, FLT_MAX, 0, hint.data(), hint.data() + hint.size())
                                 : ImGui::CalcTextSize(hint.data(), hint.data() + hint.size());
        const ImU32 hint_colour = item.enabled ? theme::opaque(ui_kit::kFaintText) : theme::opaque(ui_kit::kMutedText);
        draw->AddText(mono, 11, ImVec2((chip_min.x + chip_max.x - text.x) / 2, middle - text.y / 2), hint_colour,
                      hint.data(), hint.data() + hint.size());
    }
    return clicked;
}

// Where the menu of `rows` rows goes: at the anchor, or moved in just far enough to lie wholly inside the window
// when it would run off its right or bottom edge there (a menu opened near a corner keeps every row reachable).
ImVec2 menu_position(canvas::geometry::Point anchor, std::size_t rows, const canvas::geometry::Rect& window) {
    const float width = kMenuWidth + 2 * kMenuMargin;
    const float height = static_cast<float>(rows) * (kRowHeight + kRowSpacing) - kRowSpacing + 2 * kMenuMargin;
    const float x = std::max(std::min(anchor.x, window.max.x - width), window.min.x);
    const float y = std::max(std::min(anchor.y, window.max.y - height), window.min.y);
    return {x, y};
}

}  // namespace

void MoodQuiltApp::take_context_menu_request(FrameState& frame) {
    auto request = std::exchange(canvas_.interaction.context_menu_request, std::nullopt);
    if (!request) return;
    context_menu_anchor_ = *request;
    frame.context_menu_opened = true;
}

void MoodQuiltApp::show_context_menu(FrameState& frame) {
    if (!context_menu_anchor_) return;
    const auto items = context_menu_items();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kMenuMargin, kMenuMargin));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, theme::opaque(theme::kWindowFill));
    ImGui::PushStyleColor(ImGuiCol_Border, ui_kit::hairline());
    ui_kit::begin_front_window(kContextMenuWindow, menu_position(*context_menu_anchor_, items.size(), frame.window_rect),
                               ImVec2(0, 0), ImVec2(0, 0), ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, kRowSpacing));
    std::optional<ContextMenuAction> chosen;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (context_menu_row(items[i], static_cast<int>(i)) && !chosen) chosen = items[i].action;
    }
    ImGui::PopStyleVar();
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    ImGui::End();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);

    if (chosen) handle_context_menu_action(*chosen, frame);
    const auto& input = frame.shell.input;
    const portlatch::Rect menu{{pos.x, pos.y}, {pos.x + size.x, pos.y + size.y}};
    const bool pressed = input.pressed(portlatch::PointerButton::primary) ||
                         input.pressed(portlatch::PointerButton::secondary);
    const bool outside = !input.pointer_position || !menu.contains(*input.pointer_position);
    if (chosen || input.escape_pressed() || (pressed && !frame.context_menu_opened && outside)) {
        context_menu_anchor_.reset();
    }
}

void MoodQuiltApp::handle_context_menu_action(ContextMenuAction action, FrameState& frame) {
    const auto items = context_menu_items();
    const auto row = std::ranges::find(items, action, &ContextMenuItem::action);
    if (row == items.end() || !row->enabled) return;
    switch (action) {
        case ContextMenuAction::Copy: copy_selection(frame.shell.output); break;
        case ContextMenuAction::Paste: paste_at_menu_anchor(frame); break;
        case ContextMenuAction::Duplicate: duplicate_selection_with_gap(); break;
        case ContextMenuAction::DeleteFromBoard: delete_selected_items_from_board(); break;
        case ContextMenuAction::ToFront: move_selected_canvas_items_to_front(); break;
        case ContextMenuAction::ToBack: move_selected_canvas_items_to_back(); break;
        case ContextMenuAction::SearchUsingImage:
            search_->search_using_selected_image(settings_.semantic_search_enabled, library(), canvas_);
            break;
        case ContextMenuAction::RemoveFromLibrary:
            if (auto assets = selected_asset_ids(canvas_); !assets.empty()) pending_asset_removal_ = std::move(assets);
            break;
    }
}

// With this frame's paste event, at once; otherwise the clipboard is read first (its owner may take a while) and
// the paste step lands the paste at the anchor. Board items, then a URL, then an image.
void MoodQuiltApp::paste_at_menu_anchor(const FrameState& frame) {
    const auto world = context_menu_anchor_
                           ? canvas_.screen_to_world(frame.window_rect, *context_menu_anchor_)
                           : preferred_import_world(frame.shell.input, frame.window_rect);
    if (const auto* paste = input::first_paste(frame.shell.input)) {
        paste_chain(frame.window_rect, paste->text, paste->image.get(), world);
        return;
    }
    menu_paste_world_ = world;
    frame.shell.viewport.send(portlatch::viewport::RequestPaste{});
}

}  // namespace app
