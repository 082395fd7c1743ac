// The search overlay, in the order of its frame: Escape and Tab, redraws, the backdrop, the panel (query row,
// body, footer), the drag over the canvas, the pointer buttons, the click outside, the typing pause and the keys.
//
// ImGui 1.86 has no fade animation or drop shadow of its own: the backdrop's fade is a value per window id moved
// towards its target at ImGui's frame time, and the shadow is a few translucent rounded rectangles, widening and
// fading outwards, under the panel.
#include "search/search_overlay.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

#include "search/overlay_steps.hpp"
#include "theme.hpp"
#include "ui_kit.hpp"
#include "util/format.hpp"

namespace palette {

namespace {

using canvas::geometry::Point;
using canvas::geometry::Rect;
using search::SearchController;

// Delay passed to request_repaint_after by redraw_soon() in show_overlay(): about 60 frames a
// second while something still moves, none asked for once all is still.
constexpr auto kRedraw = std::chrono::milliseconds(16);
constexpr float kPanelWidth = 660.0f;
constexpr float kPanelTop = 56.0f;
// The panel width less 12 points on each side: 660 - 24 = 636. Change it together with kPanelWidth
// and the 12-point inset in result_grid().
constexpr float kGridWidth = 636.0f;
constexpr float kCellHeight = 144.0f;
constexpr float kCellGap = 8.0f;
// Two rows need 2 * 144 + 8 = 296 points and fit; three need 448, so from the third row on the
// grid scrolls.
constexpr float kMaxGridHeight = 360.0f;
constexpr float kStatusLabelWidth = 82.0f;  // the footer's status text, beside its dot
// Time for a full fade. At 60 frames a second a step is (1/60) / (1/12) = 0.2, so the backdrop
// takes about five frames.
constexpr float kFadeSeconds = 1.0f / 12.0f;
constexpr std::size_t kColumns = 5;

constexpr std::uint32_t kPanelFill = 0x171615;
constexpr std::uint32_t kBright = 0xF0F0F0;
constexpr std::uint32_t kRowHighlight = 0x22211F;
constexpr std::uint32_t kCellFill = 0x161514;
constexpr std::uint32_t kEmptyCell = 0x0A0A0A;
constexpr std::uint32_t kFocusOutline = 0xE4CEB0;
constexpr std::uint32_t kReadyDot = 0x7AC97A;
constexpr std::uint32_t kFailedDot = ui_kit::kDestructiveText;  // the search cannot answer: the status line says why

ImU32 opaque(std::uint32_t rgb) { return theme::opaque(rgb); }
ImU32 white(int alpha) { return IM_COL32(255, 255, 255, alpha); }
// Alpha must lie in 0..255: IM_COL32 shifts it into place without clamping, which is why
// backdrop() limits its value first.
ImU32 black(int alpha) { return IM_COL32(0, 0, 0, alpha); }
ImVec2 v(Point p) { return {p.x, p.y}; }

// Tries the proportional font at this size, then a text style (heading above 12 points, small
// otherwise), then ImGui's current font, so callers may use the result without a null check.
ImFont* font_for(float size) {
    ImFont* font = theme::font(theme::Family::proportional, size);
    if (!font) font = theme::font(size > 12.0f ? theme::TextStyle::heading : theme::TextStyle::small);
    return font ? font : ImGui::GetFont();
}

// Measures on one line without wrapping, with the same font choice as text_at(), so that measured
// and drawn widths agree.
ImVec2 text_size(float size, std::string_view text) {
    return font_for(size)->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

// Text added straight to a draw list bypasses ImGui's text logging, so it is handed over
// separately here. The draw list does not move the layout cursor either: callers reserve the space
// themselves.
void text_at(ImDrawList* list, ImVec2 position, float size, ImU32 colour, std::string_view text) {
    list->AddText(font_for(size), size, position, colour, text.data(), text.data() + text.size());
    ImGui::LogRenderedText(&position, text.data(), text.data() + text.size());
}

// Centres on both axes without clipping: a 100-point text in an 82-point box sticks out 9 points
// at each end. Callers with text of unknown length cut it first, as footer() does.
void text_centred(ImDrawList* list, ImVec2 min, ImVec2 max, float size, ImU32 colour, std::string_view text) {
    const ImVec2 extent = text_size(size, text);
    text_at(list, {(min.x + max.x - extent.x) / 2, (min.y + max.y - extent.y) / 2}, size, colour, text);
}

// Looks for the UTF-8 bytes of each symbol anywhere in the text. paint_kbd_pill() draws a match at
// 14 points and plain words such as "esc" at 10.
bool has_key_cap_glyph(std::string_view text) {
    for (const char* glyph : {"↑", "↓", "↵", "⌘", "⇧"}) {
        if (text.find(glyph) != std::string_view::npos) return true;
    }
    return false;
}

// ---- Input of this frame ----

bool key_pressed(const portlatch::FrameInput& input, portlatch::Key key, bool no_modifiers = false) {
    for (const auto& event : input.events) {
        const auto* press = std::get_if<portlatch::event::Key>(&event);
        if (!press || !press->pressed || press->repeat || press->key != key) continue;
        const auto& m = press->modifiers;
        if (no_modifiers && (m.command || m.shift || m.alt || m.ctrl)) continue;
        return true;
    }
    return false;
}

// Arrows repeat while held; Enter counts once.
std::vector<search::OverlayKeyPress> overlay_keys(const portlatch::FrameInput& input) {
    using portlatch::Key;
    // Presses keep the order of the input events, so two quick arrows in one frame both act, in
    // turn. Other keys leave the optional empty and are dropped.
    std::vector<search::OverlayKeyPress> keys;
    for (const auto& event : input.events) {
        const auto* press = std::get_if<portlatch::event::Key>(&event);
        if (!press || !press->pressed) continue;
        std::optional<search::OverlayKey> key;
        switch (press->key) {
            case Key::ArrowUp: key = search::OverlayKey::Up; break;
            case Key::ArrowDown: key = search::OverlayKey::Down; break;
            case Key::ArrowLeft: key = search::OverlayKey::Left; break;
            case Key::ArrowRight: key = search::OverlayKey::Right; break;
            case Key::Enter:
                if (!press->repeat) key = search::OverlayKey::Enter;
                break;
            default: break;
        }
        if (key) keys.push_back({*key, press->modifiers.command, press->modifiers.shift});
    }
    return keys;
}

// Empty when the input has no pointer position; the placement steps receive that absence rather
// than a made-up point.
std::optional<Point> pointer_of(const portlatch::FrameInput& input) {
    if (!input.pointer_position) return std::nullopt;
    return Point{input.pointer_position->x, input.pointer_position->y};
}

// ---- Painting helpers ----

struct Painter {
    // Lives for one call of show_overlay() and only refers to the controller and the frame. The
    // drawing functions report through the flags below, which are read once the drawing is done.
    SearchController& controller;
    OverlayFrame& frame;
    // Null until panel() has begun its window. It is the panel's own list, so anything drawn
    // inside a child window must fetch that window's list instead.
    ImDrawList* list = nullptr;
    bool redraw = false;
    // A click on a result is noted here by result_cell() and applied by result_grid() after its
    // loop. The index and mode below mean something only while this is true.
    bool selection_clicked = false;
    std::size_t clicked_index = 0;
    search::ResultSelectionMode clicked_mode = search::ResultSelectionMode::Replace;

    palette::SearchOverlayState& overlay() { return controller.overlay; }
};

void hand_cursor_when_hovered() {
    // Refers to the item submitted last, so call it directly after the button it belongs to,
    // before any other item.
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

// A texture drawn to cover the rectangle, the overflowing axis cropped equally at both ends.
void cover_image(ImDrawList* list, std::uint64_t texture, float width, float height, ImVec2 min, ImVec2 max,
                 float rounding = 0.0f) {
    // Aspect ratios of the image (a) and of the rectangle (c). The lower bound of 1 on the heights
    // prevents a division by zero.
    const float a = width / std::max(height, 1.0f);
    const float c = (max.x - min.x) / std::max(max.y - min.y, 1.0f);
    ImVec2 uv0{0, 0};
    ImVec2 uv1{1, 1};
    // The image is relatively wider, so its sides are cut. A 200 x 100 image in a square has a = 2
    // and c = 1, so cut = (1 - 0.5) / 2 = 0.25 and the middle half, u from 0.25 to 0.75, is shown.
    if (a > c) {
        const float cut = (1 - c / a) / 2;
        uv0.x = cut;
        uv1.x = 1 - cut;
    } else {
        const float cut = (1 - a / c) / 2;
        uv0.y = cut;
        uv1.y = 1 - cut;
    }
    // Goes through uintptr_t because ImTextureID is a pointer type by default and may be narrower
    // than 64 bits.
    const auto id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture));
    if (rounding > 0) {
        list->AddImageRounded(id, min, max, uv0, uv1, IM_COL32_WHITE, rounding);
    } else {
        list->AddImage(id, min, max, uv0, uv1);
    }
}

// A plain id with the size in pixels. It does not keep the texture alive, so it is fetched anew
// for each drawing and not stored.
struct TextureView {
    std::uint64_t id = 0;
    float width = 0;
    float height = 0;
};

// The texture the canvas draws a placement with, when it is a plain texture that ImGui can draw.
std::optional<TextureView> canvas_texture(const canvas::CanvasState& canvas, std::int64_t item_id) {
    const auto* image = canvas.find_image(item_id);
    if (!image) return std::nullopt;
    // An empty texture does not count: the test falls through, and the caller then draws its
    // preview or placeholder instead.
    if (const auto* gui = std::get_if<canvas::CanvasTexture::Gui>(&image->texture.value); gui && !gui->texture.empty()) {
        return TextureView{gui->texture.id(), float(gui->texture.width()), float(gui->texture.height())};
    }
    // Needs both a handle and a nonzero texture id; a handle without an id yet is treated as no
    // texture.
    if (const auto* native = std::get_if<canvas::CanvasTexture::Native>(&image->texture.value);
        native && native->handle && native->handle->texture_id() != 0) {
        return TextureView{native->handle->texture_id(), float(native->handle->width()),
                           float(native->handle->height())};
    }
    return std::nullopt;
}

// A line one point high across the remaining width. The Dummy claims that point in the layout,
// since drawing alone would leave the cursor where it was.
void separator(Painter& p) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    p.list->AddRectFilled(at, {at.x + width, at.y + 1}, white(14));
    ImGui::Dummy({width, 1});
}

// ---- Query row ----

void magnifier(ImDrawList* list, ImVec2 min) {
    // r is 4.48 in a 28-point box. The circle's centre is moved 0.3 r up and left of the box's
    // middle, to about 12.7 points from its corner, which leaves room for the handle at the lower
    // right.
    const float r = 0.28f * 16.0f;
    const ImVec2 centre{min.x + 14 - 0.3f * r, min.y + 14 - 0.3f * r};
    const ImU32 colour = opaque(ui_kit::kFaintText);
    list->AddCircle(centre, r, colour, 24, 1.4f);
    list->AddLine({centre.x + 0.4f * r, centre.y + 0.4f * r}, {centre.x + 1.1f * r, centre.y + 1.1f * r}, colour, 1.4f);
}

// The query image's chip; true when its close button was clicked.
bool pivot_chip(Painter& p, ImVec2 row_min, float& x) {
    // The caller must have checked that image_pivot is set. The reference points into the overlay
    // state, so this function only reports the click, and query_row() dismisses the pivot after
    // the chip is drawn.
    const auto& pivot = *p.overlay().image_pivot;
    const std::string text = util::format("similar to #{}", pivot.asset_id);
    const float body = theme::style_font(theme::TextStyle::body).size;
    const ImVec2 text_extent = text_size(body, text);
    // From left to right: padding, thumbnail, gap, text, gap, close button, padding. A text 80
    // points wide gives 136. The offsets of 26 and 8 used below repeat these numbers and must
    // change with them.
    const float width = 4 + 18 + 8 + text_extent.x + 8 + 14 + 4;
    const ImVec2 min{x, row_min.y + 1};
    const ImVec2 max{x + width, row_min.y + 27};
    p.list->AddRectFilled(min, max, white(18), 6);
    ui_kit::stroke_inside(p.list, min, max, white(28), 6);

    const ImVec2 thumb{min.x + 4, min.y + 4};
    // The thumbnail comes only from the image on the canvas; if that is gone or has no drawable
    // texture, a plain square takes its place.
    if (const auto texture = canvas_texture(p.frame.canvas, pivot.item_id)) {
        cover_image(p.list, texture->id, texture->width, texture->height, thumb, {thumb.x + 18, thumb.y + 18});
    } else {
        p.list->AddRectFilled(thumb, {thumb.x + 18, thumb.y + 18}, opaque(kRowHighlight), 3);
    }
    text_at(p.list, {thumb.x + 26, (min.y + max.y - text_extent.y) / 2}, body, opaque(kBright), text);

    const ImVec2 close{thumb.x + 26 + text_extent.x + 8, (min.y + max.y) / 2 - 7};
    ImGui::SetCursorScreenPos(close);
    // Submitted before the cross is painted, because the cross's colour depends on whether this
    // button is hovered.
    const bool clicked = ImGui::InvisibleButton("##dismiss_pivot", {14, 14});
    const bool hovered = ImGui::IsItemHovered();
    hand_cursor_when_hovered();
    const ImU32 colour = opaque(hovered ? kBright : ui_kit::kMutedText);
    p.list->AddLine({close.x + 3, close.y + 3}, {close.x + 11, close.y + 11}, colour, 1.2f);
    p.list->AddLine({close.x + 11, close.y + 3}, {close.x + 3, close.y + 11}, colour, 1.2f);
    // Moves the caller's x past the chip and a gap of 8, where the text field then begins.
    x = max.x + 8;
    return clicked;
}

// Lays out a row 52 points high: 12 above, 28 of content, 12 below. State changes wait until
// everything is drawn, so the chip and the field show the same query state within a frame.
void query_row(Painter& p) {
    auto& overlay = p.overlay();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 row{origin.x + 16, origin.y + 12};
    const float right = origin.x + kPanelWidth - 16;
    float x = row.x;
    bool dismiss = false;
    if (overlay.image_pivot) {
        dismiss = pivot_chip(p, row, x);
    } else {
        magnifier(p.list, row);
        x += 28 + 8;
    }
    // The 42 points leave room for the "esc" pill: a gap of 8, the pill's 28 and 6 spare. Beside
    // the magnifier, x is 52 points from the panel's edge, so the field gets 644 - 52 - 42 = 550.
    // A long chip cannot squeeze it below 160.
    const float field_width = std::max(right - x - 42, 160.0f);
    const float body = theme::style_font(theme::TextStyle::body).size;
    ImGui::SetCursorScreenPos({x, row.y});
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {4, (28 - body) / 2});
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, opaque(ui_kit::kFaintText));
    ImGui::SetNextItemWidth(field_width);
    // Must come directly before the field, as it applies to the next item. The request may take
    // effect only in a later frame, so the flag stays set until the field is seen active.
    if (overlay.focus_query) ImGui::SetKeyboardFocusHere();
    const char* hint = overlay.image_pivot ? "Refine with a term..." : "Search images";
    // Read before the field runs, because the field edits the query in place. Otherwise the
    // Backspace that deletes the last character would find an empty query and dismiss the image as
    // well.
    const bool was_empty = overlay.query.empty();
    const bool changed = ImGui::InputTextWithHint("##search_query", hint, &overlay.query);
    const bool focused = ImGui::IsItemActive();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar();
    if (overlay.focus_query) {
        if (focused) {
            overlay.focus_query = false;
        } else {
            // Without another frame the pending focus request would wait for the next input before
            // it could be checked.
            p.redraw = true;
        }
    }
    ImGui::SetCursorScreenPos({x + field_width + 8, row.y});
    paint_kbd_pill("esc");
    // The items above were placed by absolute position. Going back to the origin and claiming the
    // full row gives the next part its place directly below.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({kPanelWidth, 52});

    const auto now = SearchController::Clock::now();
    // Backspace in an already empty, active field removes the query image. key_pressed() skips
    // repeats, so holding the key to clear a text stops there and the image stays until a fresh
    // press.
    if (overlay.image_pivot && was_empty && focused && key_pressed(p.frame.input, portlatch::Key::Backspace)) {
        dismiss = true;
    }
    if (dismiss) {
        // Dismissing takes precedence over an edit made in the same frame: the return skips
        // query_edited().
        p.controller.dismiss_image_pivot(p.frame.canvas, now);
        return;
    }
    if (changed) search::query_edited(p.controller, p.frame.canvas, now);
}

// ---- Body ----

void result_cell(Painter& p, std::size_t index, ImVec2 min, float width) {
    auto& overlay = p.overlay();
    const auto& result = overlay.results[index];
    const ImVec2 max{min.x + width, min.y + kCellHeight};
    ImGui::SetCursorScreenPos(min);
    // The button has the same label in each cell; the pushed index makes the ids differ, so
    // hovering and clicking are told apart.
    ImGui::PushID(static_cast<int>(index));
    ImGui::InvisibleButton("##result", {width, kCellHeight});
    ImGui::PopID();
    hand_cursor_when_hovered();
    // Reacts when the button goes down, not on release, so a cell is already selected when a drag
    // from it begins. Shift wins over Ctrl and Super if they are held together.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
        const auto& io = ImGui::GetIO();
        p.selection_clicked = true;
        p.clicked_index = index;
        p.clicked_mode = io.KeyShift ? search::ResultSelectionMode::Extend
                         : (io.KeyCtrl || io.KeySuper) ? search::ResultSelectionMode::Toggle
                                                       : search::ResultSelectionMode::Replace;
    }
    // IsMouseDragging needs the pointer to pass ImGui's drag threshold, so a slightly shaky click
    // starts nothing. Testing overlay.drag prevents a new start in each later frame of the same
    // drag.
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left) && !overlay.drag) {
        p.controller.start_result_drag(index, p.frame.target_area);
    }

    const bool selected = overlay.selection.contains(index);
    // Not p.list: when the grid scrolls, the current window is the child, and only its list clips
    // the cells to the visible area.
    ImDrawList* list = ImGui::GetWindowDrawList();
    // A selected cell gets square corners to match its square outline.
    list->AddRectFilled(min, max, opaque(kCellFill), selected ? 0.0f : 12.0f);
    std::optional<TextureView> texture;
    // The picture is looked up in order: the result's first placement on the canvas, then the
    // preview from its cache path. A failed canvas lookup still lets the preview be tried.
    if (!result.item_ids.empty()) texture = canvas_texture(p.frame.canvas, result.item_ids.front());
    if (!texture && result.cache_path) {
        bool waiting = false;
        if (const auto preview = lookup_search_asset_preview(overlay.previews, result.asset_id, *result.cache_path,
                                                             p.frame.previews, p.frame.textures, waiting)) {
            texture = TextureView{preview->texture.id(), preview->width, preview->height};
        }
        // The preview may become ready without any input, so a frame is requested to look again.
        if (waiting) p.redraw = true;
    } else if (!texture && result.item_ids.empty()) {
        list->AddRectFilled(min, max, opaque(kEmptyCell));
    }
    if (texture) cover_image(list, texture->id, texture->width, texture->height, min, max);
    if (selected) {
        const bool focused = overlay.selection.focus == index;
        list->AddRect(min, max, focused ? opaque(kFocusOutline) : white(140), 0.0f, 0, 2.0f);
    }
    if (overlay.scroll_to_selection && overlay.selection.focus == index) {
        // The least movement that shows the cell with 12 points above and below it.
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        // If the cell's lower edge with its margin is at 712 and the view ends at 690, scrolling
        // grows by 22. A cell already in full view moves nothing. ImGui applies the new scroll
        // when the window next begins.
        const float top = min.y - 12;
        const float bottom = max.y + 12;
        if (top < window->InnerRect.Min.y) {
            ImGui::SetScrollY(window->Scroll.y - (window->InnerRect.Min.y - top));
        } else if (bottom > window->InnerRect.Max.y) {
            ImGui::SetScrollY(window->Scroll.y + (bottom - window->InnerRect.Max.y));
        }
        // Cleared once the focused cell has been handled; otherwise the view would be pulled back
        // to it whenever the user scrolls away.
        overlay.scroll_to_selection = false;
    }
}

// Needs at least one result, which body() ensures: rows is unsigned, so with none, rows - 1 would
// wrap round to a huge height.
void result_grid(Painter& p) {
    auto& overlay = p.overlay();
    const std::size_t n = overlay.results.size();
    // Rounds up: 11 results give (11 + 4) / 5 = 3 rows.
    const std::size_t rows = (n + kColumns - 1) / kColumns;
    // Four gaps between five columns: (636 - 32) / 5 = 120.8 points a cell.
    const float cell_width = (kGridWidth - kCellGap * (kColumns - 1)) / kColumns;
    const float content_height = rows * kCellHeight + (rows - 1) * kCellGap;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({origin.x + 12, origin.y + 12});
    const bool scrolls = content_height > kMaxGridHeight;
    if (scrolls) {
        ImGui::BeginChild("##search_results", {kGridWidth, kMaxGridHeight}, false);
    }
    // Taken after BeginChild, so inside the child it already includes the scroll offset and the
    // cells move with it.
    const ImVec2 grid = ImGui::GetCursorScreenPos();
    for (std::size_t i = 0; i < n; ++i) {
        // Index 7 is column 2 of row 1: 2 * 128.8 = 257.6 points to the right and 152 down.
        const ImVec2 min{grid.x + (i % kColumns) * (cell_width + kCellGap),
                         grid.y + (i / kColumns) * (kCellHeight + kCellGap)};
        result_cell(p, i, min, cell_width);
    }
    ImGui::SetCursorScreenPos(grid);
    // Claims the full content, which tells the child window how far it can scroll. The panel
    // itself is then given the visible height only, at most 12 + 360 + 12 = 384.
    ImGui::Dummy({kGridWidth, content_height});
    if (scrolls) ImGui::EndChild();
    const float height = std::min(content_height, kMaxGridHeight);
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({kPanelWidth, 12 + height + 12});

    // Applied after the loop, so all cells of a frame are drawn with one selection. The scroll
    // request is therefore served by the cells of the next frame.
    if (p.selection_clicked) {
        overlay.scroll_to_selection = true;
        p.controller.update_result_selection(p.clicked_index, p.clicked_mode);
        p.controller.update_canvas_highlight(p.frame.canvas);
    }
}

void recent_list(Painter& p) {
    auto& overlay = p.overlay();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float left = origin.x + 8;
    const float width = kPanelWidth - 16;
    float y = origin.y + 12;
    const ImVec2 heading = text_size(9, "RECENT");
    text_at(p.list, {left + 8, y + 4}, 9, opaque(ui_kit::kFaintText), "RECENT");
    y += 4 + heading.y + 4;
    // The stored highlight may lie beyond a list that is now shorter, so it is limited to the last
    // entry. The list must not be empty, or size() - 1 would wrap; body() checks this before
    // calling.
    const std::size_t highlighted = std::min(overlay.recent_highlight, p.controller.recent_searches.size() - 1);
    // Holds a copy, submitted only after the loop: whatever the submission does to the recent
    // searches cannot disturb the loop or the text passed to it.
    std::optional<std::string> chosen;
    const float body = theme::style_font(theme::TextStyle::body).size;
    for (std::size_t i = 0; i < p.controller.recent_searches.size(); ++i) {
        const std::string& text = p.controller.recent_searches[i];
        const ImVec2 min{left, y};
        const ImVec2 max{left + width, y + 34};
        ImGui::SetCursorScreenPos(min);
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::InvisibleButton("##recent", {width, 34})) chosen = text;
        ImGui::PopID();
        const bool hovered = ImGui::IsItemHovered();
        hand_cursor_when_hovered();
        // The keyboard's highlight and the pointer's hover can show on two rows at once, with
        // different fills; on the same row the highlight's fill wins.
        if (i == highlighted || hovered) {
            p.list->AddRectFilled({min.x + 2, min.y + 2}, {max.x - 2, max.y - 2},
                                  opaque(i == highlighted ? kRowHighlight : kCellFill), 12);
        }
        const ImVec2 extent = text_size(body, text);
        text_at(p.list, {min.x + 14, (min.y + max.y - extent.y) / 2}, body, opaque(kBright), text);
        y += 34;
    }
    y += 8 + 4;
    ImGui::SetCursorScreenPos(origin);
    // Claims what the rows used. With a heading 9 points high and three entries: 12 + 17 + 3 * 34
    // + 12 = 143.
    ImGui::Dummy({kPanelWidth, y - origin.y});
    if (chosen) p.controller.submit_recent_search(*chosen, p.frame.canvas);
}

// A single centred line, used when there are neither results nor recent searches to show. The 66
// points claimed are 26 above, 16 for the text and 24 below.
void status_body(Painter& p) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const std::string text = palette_status_text(p.overlay().status, "No results");
    text_centred(p.list, {origin.x + 18, origin.y + 26}, {origin.x + kPanelWidth - 18, origin.y + 26 + 16}, 11,
                 opaque(ui_kit::kFaintText), text);
    ImGui::Dummy({kPanelWidth, 26 + 16 + 24});
}

void body(Painter& p) {
    const auto& overlay = p.overlay();
    // Results come first, even with an empty query. Recent searches need a query that is blank
    // after trimming and no query image, so a query of spaces shows them too.
    if (!overlay.results.empty()) {
        result_grid(p);
    } else if (search::trimmed_query(overlay.query).empty() && !overlay.image_pivot &&
               !p.controller.recent_searches.empty()) {
        recent_list(p);
    } else {
        status_body(p);
    }
}

// ---- Footer ----

// Width of a hint label as `footer_hint_label` lays it out.
float hint_width(std::string_view text) { return text_size(11, text).x; }

void footer(Painter& p) {
    auto& overlay = p.overlay();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // Its lower corners use the window's radius of 12, so that the tint does not show outside the
    // panel's rounded corners.
    p.list->AddRectFilled(origin, {origin.x + kPanelWidth, origin.y + 52}, black(38), 12,
                          ImDrawFlags_RoundCornersBottom);
    const float top = origin.y + 12;
    float x = origin.x + 16;
    // Decides both ends of the footer: without results the status at the left and the navigation
    // hints at the right, with results the "more" hint and the placing hints.
    const bool results = !overlay.results.empty();
    if (!results) {
        p.list->AddCircleFilled({x + 3, top + 14}, 3, opaque(overlay.status.is_error() ? kFailedDot : kReadyDot));
        // Cut to its label: a longer text ("Preparing semantic search…") centred in it would run over the dot.
        const std::string status = ui_kit::fit_one_line(palette_status_text(overlay.status, "Ready"), kStatusLabelWidth,
                                                         theme::TextStyle::button);
        text_centred(p.list, {x + 6 + 4, top}, {x + 6 + 4 + kStatusLabelWidth, top + 28}, 11,
                     opaque(ui_kit::kFaintText), status);
        // The dot and its gap take 10 points and the label 82, so 4 of the 96 stay free behind the
        // text.
        x += 96;
    } else if (overlay.has_more) {
        ImGui::SetCursorScreenPos({x, top});
        paint_kbd_pill("↓");
        ImGui::SetCursorScreenPos({x + 36, top});
        footer_hint_label("more");
        x += hint_width("more") + 36;
    }
    x += 14;

    const char* scope = overlay.library_scope ? "Library" : "This Board";
    // Covers pill, gap and label, so that the button below makes all of it one click target.
    // "Library" and "This Board" differ in width, hence the measuring.
    const float scope_width = 28 + 6 + hint_width(scope);
    ImGui::SetCursorScreenPos({x, top});
    paint_kbd_pill("tab");
    ImGui::SetCursorScreenPos({x + 34, top});
    footer_hint_label(scope);
    // Back to the start of the pill: the button is laid over what was just drawn. The pill and
    // label are only Dummies and take no clicks themselves.
    ImGui::SetCursorScreenPos({x, top});
    if (ImGui::InvisibleButton("##search_scope", {scope_width, 28})) {
        // The scope changes first, so that the submitted query searches the new one.
        p.controller.toggle_scope();
        p.controller.submit_query(p.frame.canvas);
        p.redraw = true;
    }
    hand_cursor_when_hovered();

    // Right-aligned, laid out from the right edge leftwards.
    struct Part {
        std::string_view text;
        bool cap;
        float space_after;
    };
    const std::vector<Part> parts =
        results ? std::vector<Part>{{"↵", true, 4}, {"place", false, 8}, {"Ctrl", true, 4}, {"↵", true, 4},
                                    {"place all", false, 0}}
                : std::vector<Part>{{"↑", true, 4}, {"↓", true, 4}, {"navigate", false, 8}, {"↵", true, 4},
                                    {"select", false, 0}};
    float width = 0;
    // Must add up exactly what the drawing loop below advances, or the hints no longer end 16
    // points from the edge. With results that is three caps, 84, plus spaces, 20, plus the two
    // labels.
    for (const auto& part : parts) width += (part.cap ? 28 : hint_width(part.text)) + part.space_after;
    float at = origin.x + kPanelWidth - 16 - width;
    for (const auto& part : parts) {
        ImGui::SetCursorScreenPos({at, top});
        if (part.cap) {
            paint_kbd_pill(part.text);
        } else {
            footer_hint_label(part.text);
        }
        at += (part.cap ? 28 : hint_width(part.text)) + part.space_after;
    }
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({kPanelWidth, 52});
}

// ---- Backdrop and panel ----

void shadow(ImDrawList* list, const Rect& panel) {
    // Offset (0, 12), blur 40, black at 180 in all: layered rectangles, each wider and fainter.
    constexpr int kLayers = 8;
    // Runs from the widest layer to the narrowest. Layer 8 spreads 20 points with alpha 2, layer 1
    // spreads 2.5 with alpha 22; where they overlap the alphas build up, so the shadow is darkest
    // at the panel's edge.
    for (int i = kLayers; i >= 1; --i) {
        const float spread = 40.0f * i / kLayers / 2;
        const int alpha = static_cast<int>(180.0f / kLayers * (1.0f - float(i - 1) / kLayers));
        list->AddRectFilled({panel.min.x - spread, panel.min.y + 12 - spread},
                            {panel.max.x + spread, panel.max.y + 12 + spread}, black(alpha), 12 + spread);
    }
}

// The backdrop's fade towards its target; true while it still moves.
bool backdrop(const OverlayFrame& frame, const palette::SearchOverlayState& overlay, bool drag_outside) {
    const Rect& window = frame.window_rect;
    // NoInputs lets the pointer through to what lies beneath. The window must be begun before the
    // fade is read, because both the state storage and the id belong to the current window.
    ui_kit::begin_front_window("##search_backdrop", v(window.min), {0, 0}, {window.width(), window.height()},
                               ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoNav);
    float& fade = *ImGui::GetStateStorage()->GetFloatRef(ImGui::GetID("fade"), 0.0f);
    const float target = drag_outside ? 0.0f : 1.0f;
    const float step = ImGui::GetIO().DeltaTime / kFadeSeconds;
    // min and max stop exactly on the target, so the comparison at the end becomes equal and the
    // redraws cease.
    fade = fade < target ? std::min(fade + step, target) : std::max(fade - step, target);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(v(window.min), v(window.max), black(std::min(255, int(std::lround(fade * 170)))));
    // The panel is laid out after the backdrop, so the shadow follows the rectangle stored in an
    // earlier frame; until one is stored there is no shadow.
    if (overlay.panel_rect && !drag_outside) shadow(list, *overlay.panel_rect);
    ImGui::End();
    return fade != target;
}

Rect panel(Painter& p, bool drag_outside) {
    const Rect& window = p.frame.window_rect;
    // Equal lower and upper widths fix the width, while the height follows the content.
    ImGui::SetNextWindowSizeConstraints({kPanelWidth, 0}, {kPanelWidth, FLT_MAX});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    // Without spacing between items, the heights claimed by the parts add up exactly and leave no
    // gaps between rows and separators.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, opaque(kPanelFill));
    ImGui::PushStyleColor(ImGuiCol_Border, white(33));
    ui_kit::begin_front_window("##search_overlay", {window.center().x, window.min.y + kPanelTop}, {0.5f, 0},
                               {kPanelWidth, 0}, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoNavInputs);
    p.list = ImGui::GetWindowDrawList();
    // Drawn even while a drag is outside the panel: ImGui drops the active state of a field that
    // is no longer submitted. The panel then shrinks to this row.
    query_row(p);
    if (!drag_outside) {
        separator(p);
        body(p);
        separator(p);
        footer(p);
    }
    // Position and size belong to the current window, so they are read before End().
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    ImGui::End();
    // The counts must match the pushes above: two colours and four style variables. A push added
    // there needs its pop here.
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(4);
    return {{pos.x, pos.y}, {pos.x + size.x, pos.y + size.y}};
}

// One click outside is enough, even if others in the same frame were inside; without clicks the
// answer is false.
bool outside_click(const portlatch::FrameInput& input, const Rect& panel) {
    for (const auto& click : input.clicks) {
        if (!panel.contains({click.position.x, click.position.y})) return true;
    }
    return false;
}

}  // namespace

// Draws at the cursor and claims 28 x 28 points whatever the text. The footer's width sums rely on
// that size.
void paint_kbd_pill(std::string_view text) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max{min.x + 28, min.y + 28};
    ImGui::Dummy({28, 28});
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(min, max, white(15), 4);
    list->AddRect(min, max, white(15), 4, 0, 1.0f);
    text_centred(list, min, max, has_key_cap_glyph(text) ? 14.0f : 10.0f, opaque(ui_kit::kMutedText), text);
}

// Claims just the text's width, as hint_width() measures it, and 28 points of height, so that it
// lines up with the pills.
void footer_hint_label(std::string_view text) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = hint_width(text);
    ImGui::Dummy({width, 28});
    text_centred(ImGui::GetWindowDrawList(), min, {min.x + width, min.y + 28}, 11, opaque(ui_kit::kFaintText), text);
}

std::optional<search::SearchDropRequest> show_overlay(SearchController& controller, OverlayFrame& frame) {
    auto& overlay = controller.overlay;
    if (!overlay.open) return std::nullopt;
    const auto& input = frame.input;
    auto& canvas = frame.canvas;
    const auto redraw_soon = [&] { frame.viewport.request_repaint_after(kRedraw); };

    // 1. Escape: a keyboard placement is cancelled (typing goes on), else the overlay closes.
    if (input.escape_pressed()) {
        if (overlay.drag && overlay.drag->keyboard_placement) {
            controller.cancel_pending_placement(canvas);
            overlay.focus_query = true;
        } else {
            controller.close_overlay(&canvas);
        }
        // Returns before anything is drawn, so the overlay is not painted in this frame, even when
        // only a placement was cancelled.
        return std::nullopt;
    }
    // 2. Tab switches the scope; the panel takes no Tab navigation, so the field never sees it.
    if (key_pressed(input, portlatch::Key::Tab, true)) {
        controller.toggle_scope();
        controller.submit_query(canvas);
        frame.viewport.request_repaint();
    }
    // 3. Keep "Searching…" and the model's progress moving without input.
    if (controller.active_request || overlay.status.is_message()) redraw_soon();
    // 4.–7. Backdrop and panel.
    const search::PlacementFrame placement{pointer_of(input), frame.window_rect, frame.target_area, frame.gap};
    // Read once, before the drag is tracked further down, so the backdrop and the panel agree
    // within the frame.
    const bool drag_outside = overlay.drag && overlay.drag->outside_panel;
    if (backdrop(frame, overlay, drag_outside)) redraw_soon();
    Painter painter{controller, frame};
    const Rect panel_rect = panel(painter, drag_outside);
    if (painter.redraw) redraw_soon();
    // While a drag is outside, the panel is only its query row. Keeping the earlier full rectangle
    // means the drag is still measured against the whole panel, not the shrunken one.
    if (!drag_outside) overlay.panel_rect = panel_rect;
    // 8. A drag over the canvas previews the placement.
    if (overlay.drag &&
        search::track_drag_over_canvas(controller, canvas, overlay.panel_rect.value_or(panel_rect), placement)) {
        redraw_soon();
    }
    // 9. The pointer buttons end a placement.
    const search::PointerButtons buttons{input.primary_clicked(), input.clicked(portlatch::PointerButton::secondary),
                                         input.released(portlatch::PointerButton::primary) ||
                                             input.released(portlatch::PointerButton::secondary)};
    // Noted before the buttons are applied, since they may end the drag. Otherwise the click that
    // ends a placement on the canvas would also count as a click outside and close the overlay.
    const bool placing = overlay.drag.has_value();
    const auto pointer = search::apply_pointer_buttons(controller, canvas, buttons, placement.pointer);
    if (pointer.redraw) redraw_soon();
    // 10. A click outside the panel closes the overlay, but not the click that opened it.
    const bool opened_now = std::exchange(overlay.opened_this_frame, false);
    if (!opened_now && !placing && !pointer.cancelled && !pointer.drop && outside_click(input, panel_rect)) {
        controller.close_overlay(&canvas);
        return std::nullopt;
    }
    // 11. The typing pause.
    if (search::typing_pause(controller, canvas, SearchController::Clock::now())) redraw_soon();
    // 12. Keys.
    const auto keys = overlay_keys(input);
    // Comes after the closing paths, so keys pressed in a frame that closes the overlay do
    // nothing. It can leave a drag active, which is why the drag is tested once more afterwards.
    search::apply_overlay_keys(controller, canvas, keys, placement);
    if (overlay.drag) redraw_soon();
    // 13.
    return pointer.drop;
}

}  // namespace palette
