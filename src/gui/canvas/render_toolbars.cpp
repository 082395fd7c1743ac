// The front areas over the canvas, the toolbar buttons' look, and the style toolbar of a single line or arrow.
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "canvas/canvas.hpp"
#include "canvas/canvas_show.hpp"
#include "canvas/render_annotation.hpp"
#include "canvas/render_imgui_text.hpp"
#include "canvas/render_toolbar_area.hpp"

namespace canvas::render {

using data::annotation::CanvasAnnotationColor;

// Opens borderless, transparent ImGui windows raised over a given rect and draws toolbar buttons
// in them. FrontArea brackets such a window: its constructor pushes the style and begins the
// window, its destructor ends it and pops the style, so widgets submitted while it lives land
// inside. The style toolbar opens one, draws a label button per stroke width and a swatch per
// palette colour, gathers the clicks, and applies them to the canvas state after the area has
// closed.
FrontArea::FrontArea(const char* name, const geometry::Rect& rect) {
    // ImGui takes a zero size on an axis as a request to auto-fit, so each side is held to at
    // least one pixel: a 120 × 0 rect opens as 120 × 1.
    const ImVec2 size{geometry::maximum(rect.width(), 1.0f), geometry::maximum(rect.height(), 1.0f)};
    ImGui::SetNextWindowPos(imgui_point(rect.min));
    ImGui::SetNextWindowSize(size);
    ImGui::SetNextWindowContentSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    // ImGui raises windows to 32 × 32 by default; an editor over one short row is smaller.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, {1, 1});
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {kToolbarSpacing, ImGui::GetStyle().ItemSpacing.y});
    ImGui::Begin(name, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoScrollWithMouse);
    // Needs Begin to have run, since it raises the current window. It runs on every construction
    // because the window takes no focus on appearing; of two areas, the one built later ends up in
    // front.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
}

// End is due whatever Begin returned. The five style pushes came before Begin, so they are popped
// after End; a push added to the constructor needs this count raised too.
FrontArea::~FrontArea() {
    ImGui::End();
    ImGui::PopStyleVar(5);
}

namespace {

// ImGui's frame look with the toolbar's colours; hovering and pressing keep the fill.
class ButtonLookScope {
public:
    // Pushes two style variables and six colours, which the destructor pops by count. The object
    // must outlive the button call it styles.
    ButtonLookScope(bool is_current, ImU32 label_color) {
        const ToolbarButtonLook look = toolbar_button_look(is_current);
        ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, kToolbarButtonRounding);
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
        ImGui::PushStyleColor(ImGuiCol_Button, imgui_color(look.fill));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, imgui_color(look.fill));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, imgui_color(look.fill));
        ImGui::PushStyleColor(ImGuiCol_Border, imgui_color(look.stroke));
        ImGui::PushStyleColor(ImGuiCol_BorderShadow, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_Text, label_color);
    }
    ~ButtonLookScope() {
        ImGui::PopStyleColor(6);
        ImGui::PopStyleVar(2);
    }
    ButtonLookScope(const ButtonLookScope&) = delete;
    ButtonLookScope& operator=(const ButtonLookScope&) = delete;
};

}  // namespace

bool toolbar_label_button(const char* label, float width, bool is_current, ImU32 label_color) {
    const ButtonLookScope look(is_current, label_color);
    return ImGui::Button(label, ImVec2(width, kToolbarHeight));
}

bool paint_color_swatch_button(CanvasAnnotationColor color, bool is_current) {
    ImGui::PushID(static_cast<int>(color));
    // The invisible button only reserves the square and tests for clicks. The rect calls below
    // refer to the last item submitted, so no other item may come between.
    const bool clicked = ImGui::InvisibleButton("##swatch", ImVec2(kSwatchSide, kSwatchSide));
    ImGui::PopID();
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    ImDrawList& draw_list = *ImGui::GetWindowDrawList();
    draw_list.AddRectFilled(min, max, imgui_color(annotation_opaque_color(color)), kToolbarButtonRounding);
    // The outline sits where ImGui's own button frames draw theirs.
    draw_list.AddRect(min, max, imgui_color(toolbar_button_look(is_current).stroke), kToolbarButtonRounding, 0, 1.0f);
    return clicked;
}

bool pointer_busy_over(const geometry::Rect& rect) {
    const ImGuiIO& io = ImGui::GetIO();
    if (!ImGui::IsMousePosValid(&io.MousePos) || !rect.contains({io.MousePos.x, io.MousePos.y})) return false;
    for (int button = 0; button < ImGuiMouseButton_COUNT; ++button) {
        // Released is tested as well because a button is no longer down in the frame it goes up;
        // without it that frame would count as idle.
        if (io.MouseClicked[button] || io.MouseDown[button] || io.MouseReleased[button]) return true;
    }
    return false;
}

const ImFont* layouter_font(const TextLayouter& layouter) {
    // The pointer cast gives null for another kind of layouter, which then falls through to
    // ImGui's current font, as does an ImGui layouter without a font.
    if (const auto* imgui_layouter = dynamic_cast<const ImGuiTextLayouter*>(&layouter)) {
        if (imgui_layouter->font()) return imgui_layouter->font();
    }
    return ImGui::GetFont();
}

void show_annotation_style_toolbar(Ui& ui, const geometry::Rect& canvas_rect, CanvasState& state) {
    (void)ui;
    const auto rect = annotation_style_toolbar_rect(state, canvas_rect);
    if (!rect) return;
    // A present rect is taken as the sign that a selected annotation exists: neither the front of
    // the selection nor the lookup result is checked here.
    const auto* annotation = state.find_annotation(state.document.selected_annotation_ids.front());
    const auto current_width = annotation->stroke_width;
    const auto current_color = annotation->color;

    StyleToolbarClicks clicks;
    {
        const FrontArea area("##annotation_style_toolbar", *rect);
        const ImU32 label_color = ImGui::GetColorU32(ImGuiCol_Text);
        for (std::size_t i = 0; i < kStrokeWidths.size(); ++i) {
            const auto width = kStrokeWidths[i];
            if (i > 0) ImGui::SameLine();
            const std::string label(stroke_width_label(width));
            ImGui::PushID(static_cast<int>(width));
            if (toolbar_label_button(label.c_str(), kToolbarLabelButtonWidth, width == current_width, label_color)) {
                clicks.stroke_width = width;
            }
            ImGui::PopID();
        }
        for (const auto color : kAnnotationPalette) {
            ImGui::SameLine();
            if (paint_color_swatch_button(color, color == current_color)) clicks.color = color;
        }
    }
    // Applied after the loops, so every button in this frame was drawn against the same current
    // width and colour.
    apply_style_toolbar_clicks(state, clicks);
}

}  // namespace canvas::render
