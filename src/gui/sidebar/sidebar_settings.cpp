// The rows of the settings card: the board's canvas background and the user-adjustable workspace settings, each
// edited in place in the frame the user acts.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "canvas/canvas.hpp"
#include "sidebar/sidebar.hpp"
#include "ui_kit.hpp"

namespace sidebar {

namespace {

using data::board_item::CanvasBackground;
using theme::TextStyle;

// Draws one row per setting, top to bottom, and edits the caller's WorkspaceSettings and
// CanvasState directly. Each row hands paint_row a lambda; paint_row draws the texts, runs the
// lambda and passes its changed flag back. paint_settings_section ORs these flags together, so its
// caller learns that something changed but not which setting. Nothing is kept here between frames.
constexpr float kRowPadding = 10;
constexpr float kSeparatorOverhang = 12;

// A whole-number drag control; a value outside the range is brought into it before it is shown.
struct DragSpec {
    const char* id;
    // Change in value per pixel of mouse travel.
    float speed;
    float min;
    float max;
    // ImGui rounds a dragged value to the precision of this format, so "%.0f" is what keeps the
    // steps whole.
    const char* format;
};

// Clamping comes before the widget, so a stored value outside the range counts as a change without
// any user input. With a range of 0 to 180, a stored 200 becomes 180 and returns true; the next
// frame finds 180 and returns false unless the user drags.
bool drag_whole_number(const DragSpec& drag, float& value) {
    const float before = value;
    value = std::clamp(value, drag.min, drag.max);
    // AlwaysClamp also holds values typed after a Ctrl+click to the range; without it only
    // dragging is limited.
    const bool dragged = ImGui::DragFloat(drag.id, &value, drag.speed, drag.min, drag.max, drag.format,
                                         ImGuiSliderFlags_AlwaysClamp);
    return dragged || value != before;
}

// Edits through a float, which holds whole numbers exactly up to 16777216, well above the largest
// maximum used here, 1000000. The minimum must not be negative, as converting a negative float to
// unsigned is undefined.
bool drag_whole_number(const DragSpec& drag, std::uint32_t& value) {
    float shown = static_cast<float>(value);
    const bool changed = drag_whole_number(drag, shown);
    value = static_cast<std::uint32_t>(shown);  // the fraction is dropped
    return changed;
}

void paint_separator() {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    // Only this one-point strip takes part in layout; the line goes straight to the draw list, so
    // its overhang does not widen the content.
    ImGui::Dummy(ImVec2(width, 1));
    const float y = min.y + 0.5f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x - kSeparatorOverhang, y),
                                        ImVec2(min.x + width + kSeparatorOverhang, y), ui_kit::hairline(), 1);
}

// One row: title, description, then the control drawn by `control`, which reports whether it changed a value.
template <typename Control>
bool paint_row(std::string_view title, std::string_view description, bool last, Control&& control) {
    ui_kit::space(kRowPadding);
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 1));
    ui_kit::label(TextStyle::body, theme::opaque(theme::kTextColor), title);
    ui_kit::label(TextStyle::small, theme::opaque(ui_kit::kFaintText), description);
    ui_kit::space(8);
    // Widget ids made by the control are nested under the title, so rows may reuse inner ids as
    // long as their titles differ.
    ImGui::PushID(title.data(), title.data() + title.size());
    const bool changed = control();
    ImGui::PopID();
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    ui_kit::space(kRowPadding);
    if (!last) paint_separator();
    return changed;
}

}  // namespace

bool paint_background_mode_control(canvas::CanvasState& canvas) {
    constexpr std::array<std::pair<std::string_view, CanvasBackground>, 3> chips = {{
        {"None", CanvasBackground::None},
        {"Grid", CanvasBackground::Grid},
        {"Dots", CanvasBackground::Dots},
    }};
    const CanvasBackground before = canvas.background;
    CanvasBackground mode = before;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
    bool first = true;
    for (const auto& [label, value] : chips) {
        if (!first) ImGui::SameLine();
        first = false;
        // Clicking the chip already chosen leaves mode equal to before, so it reports no change.
        // If None is active and Grid is clicked, both were called with the old choice, and the
        // next frame passes the new one.
        if (paint_inline_choice_response(label, mode == value).clicked) mode = value;
    }
    ImGui::PopStyleVar();
    if (mode == before) return false;
    canvas.background = mode;
    return true;
}

bool paint_settings_section(data::session::WorkspaceSettings& settings, canvas::CanvasState& canvas) {
    bool changed = false;
    // The |= operator evaluates its right side every time; a short-circuiting || would stop
    // drawing the remaining rows in the frame where one changes.
    changed |= paint_row("Canvas background", "Quiet board guide.", false,
                         [&] { return paint_background_mode_control(canvas); });
    changed |= paint_row("Rotation snap", "Default snap angle for image rotation.", false, [&] {
        return drag_whole_number({"##rotation-snap", 1, 0, 180, "%.0f deg"}, settings.rotation_snap_degrees);
    });
    changed |= paint_row("Textbox background", "Default background for new textboxes.", false,
                         [&] { return paint_switch(settings.default_textbox_background).changed; });
    changed |= paint_row("Import image area", "Target area for auto-scaled imports.", false, [&] {
        return drag_whole_number({"##import-area", 1024, 10000, 1000000, "%.0f units"},
                                 settings.import_target_canvas_area);
    });
    changed |= paint_row("Canvas cache max side", "Largest cached canvas image side.", false, [&] {
        return drag_whole_number({"##cache-max-side", 64, 256, 8192, "%.0f px"}, settings.canvas_image_max_side);
    });
    changed |= paint_row("Auto-scale new images", "Caps new imports to a default area.", false,
                         [&] { return paint_switch(settings.auto_image_scaling).changed; });
    // The true marks the last row, which gets no separator; a row added below must take it over.
    changed |= paint_row("Image gap", "Gap used when placing new images.", true, [&] {
        // At 0.5 per pixel, two pixels of travel move the gap by one unit.
        return drag_whole_number({"##image-gap", 0.5f, 0, 128, "%.0f units"}, settings.import_gap);
    });
    return changed;
}

}  // namespace sidebar
