// Selecting images and annotations, and starting and ending the edit of a text box.
#include <algorithm>

#include "canvas/canvas.hpp"
#include "util/text.hpp"

namespace canvas {

using data::annotation::CanvasAnnotationKind;

namespace {

bool holds(const std::vector<std::int64_t>& ids, std::int64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

bool CanvasState::is_selected(std::int64_t id) const { return holds(document.selected_item_ids, id); }

bool CanvasState::is_annotation_selected(std::int64_t id) const {
    return holds(document.selected_annotation_ids, id);
}

void CanvasState::select_items(std::span<const std::int64_t> ids) {
    select_content(ids, {});
}

void CanvasState::select_content(std::span<const std::int64_t> item_ids,
                                 std::span<const std::int64_t> annotation_ids) {
    finish_textbox_edit();
    document.selected_item_ids.clear();
    for (std::int64_t id : item_ids) {
        if (find_image(id)) document.selected_item_ids.push_back(id);
    }
    document.selected_annotation_ids.clear();
    for (std::int64_t id : annotation_ids) {
        if (find_annotation(id)) document.selected_annotation_ids.push_back(id);
    }
    interaction.editing_textbox_id.reset();
    end_pointer_transforms();
}

void CanvasState::select_all_content() {
    std::vector<std::int64_t> items;
    for (const auto& image : document.images) items.push_back(image.id());
    std::vector<std::int64_t> annotations;
    for (const auto& annotation : document.annotations) annotations.push_back(annotation.id);
    select_content(items, annotations);
}

void CanvasState::clear_selection() {
    finish_textbox_edit();
    document.selected_item_ids.clear();
    document.selected_annotation_ids.clear();
    interaction.editing_textbox_id.reset();
    end_pointer_transforms();
}

void CanvasState::set_single_selection(std::int64_t id) {
    finish_textbox_edit();
    document.selected_item_ids = {id};
    document.selected_annotation_ids.clear();
    interaction.editing_textbox_id.reset();
    end_pointer_transforms();
}

void CanvasState::add_to_selection(std::int64_t id) {
    finish_textbox_edit();
    if (!holds(document.selected_item_ids, id)) document.selected_item_ids.push_back(id);
    end_pointer_transforms();
}

void CanvasState::add_annotation_to_selection(std::int64_t id) {
    finish_textbox_edit();
    if (!holds(document.selected_annotation_ids, id)) document.selected_annotation_ids.push_back(id);
    end_pointer_transforms();
}

void CanvasState::set_marquee_selection(std::span<const std::int64_t> item_ids,
                                        std::span<const std::int64_t> annotation_ids, bool additive) {
    finish_textbox_edit();
    if (additive) {
        document.selected_item_ids = merge_ids(document.selected_item_ids, item_ids);
        document.selected_annotation_ids = merge_ids(document.selected_annotation_ids, annotation_ids);
    } else {
        document.selected_item_ids.assign(item_ids.begin(), item_ids.end());
        document.selected_annotation_ids.assign(annotation_ids.begin(), annotation_ids.end());
    }
    interaction.editing_textbox_id.reset();
    end_pointer_transforms();
}

void CanvasState::begin_textbox_edit(std::int64_t id) {
    const auto* annotation = find_annotation(id);
    if (!annotation || annotation->kind != CanvasAnnotationKind::Textbox) return;
    document.selected_annotation_ids = {id};
    document.selected_item_ids.clear();
    interaction.editing_textbox_id = id;
    interaction.focus_textbox_editor = true;
    end_pointer_transforms();
}

void CanvasState::finish_textbox_edit() {
    if (!interaction.editing_textbox_id) {
        interaction.focus_textbox_editor = false;
        return;
    }
    const std::int64_t id = *interaction.editing_textbox_id;
    stop_textbox_edit_without_cleanup();

    const auto* annotation = find_annotation(id);
    if (!annotation) {
        std::erase(document.selected_annotation_ids, id);
        return;
    }
    // A box left blank disappears; a stored one is archived by the next commit.
    if (annotation->kind == CanvasAnnotationKind::Textbox && util::is_blank(annotation->text)) {
        remove_annotation_locally(id);
        if (id > 0 && !holds(document.removed_annotation_ids, id)) document.removed_annotation_ids.push_back(id);
    }
}

void CanvasState::stop_textbox_edit_without_cleanup() {
    interaction.editing_textbox_id.reset();
    interaction.focus_textbox_editor = false;
    end_pointer_transforms();
}

}  // namespace canvas
