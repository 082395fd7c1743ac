// Arrangements and area commands with their status texts.
#include "app/selection_commands.hpp"

#include <algorithm>

#include "app/shortcuts.hpp"
#include "canvas/canvas.hpp"
#include "util/format.hpp"

namespace app {

namespace {

// Runs layout and area commands on the canvas's selected images and overwrites the caller's status
// with the outcome. The canvas makes the change and returns a count, which this helper words as
// singular or plural. Both area commands go through the same canvas call and differ in the target:
// the selection's mean or a fixed default.
std::string images(std::size_t count) { return util::counted(count, "image", "images"); }

}  // namespace

void apply_arrangement_action(canvas::CanvasState& canvas, ArrangementMode mode, std::string& status, float gap) {
    switch (mode) {
        case ArrangementMode::Compact:
            status = "Compacted " + images(canvas.arrange_selected_compact(gap));
            break;
        case ArrangementMode::Row:
            status = util::format("Arranged {} in a row", images(canvas.arrange_selected_horizontal(gap)));
            break;
        case ArrangementMode::Column:
            status = util::format("Arranged {} in a column", images(canvas.arrange_selected_vertical(gap)));
            break;
    }
}

void apply_average_selection_area(canvas::CanvasState& canvas, std::string& status) {
    const auto items = canvas.selected_image_layout_items();
    // Returning here keeps the division below from dividing by zero.
    if (items.empty()) {
        status = std::string(kAverageNeedsTwoImages);
        return;
    }
    float total = 0.0f;  // summed in image order in single precision, as the area is stored
    // Negative sides count as zero, so two of them cannot multiply into a positive area. Items of
    // 100 x 200 and 300 x 200 total 80000, giving a target of 40000.
    for (const auto& item : items) total += std::max(item.width, 0.0f) * std::max(item.height, 0.0f);
    const float target = total / static_cast<float>(items.size());
    status = "Averaged area across " + images(canvas.apply_target_area_to_selected_images(target));
}

void apply_default_average_area_to_selection(canvas::CanvasState& canvas, std::string& status) {
    status = "Applied default average area to " +
             images(canvas.apply_target_area_to_selected_images(kDefaultAverageArea));
}

}  // namespace app
