// The three parts of the canvas state: the document (content, selection, pending changes), the interaction
// (gestures and transient content) and the render caches. Plain data; the operations are CanvasState's.
// Owned by the application state; main (UI) thread only, no locks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "canvas/gestures.hpp"
#include "canvas/image.hpp"
#include "canvas/import_placeholder.hpp"
#include "canvas/render_text_layout.hpp"
#include "canvas/render_textbox.hpp"
#include "data/annotation.hpp"
#include "data/board_item.hpp"

namespace canvas::state {

struct CanvasDocumentState {
    std::vector<CanvasImage> images;  // sorted by z_index, ties in insertion order
    std::vector<data::annotation::CanvasAnnotation> annotations;  // in the order added
    std::vector<data::board_item::CanvasStackItem> stack_order;   // stored back-to-front order; may be incomplete
    std::vector<std::int64_t> selected_item_ids;
    std::vector<std::int64_t> selected_annotation_ids;
    // Pending for the commit; each id once, only ids > 0 (library rows).
    std::vector<std::int64_t> dirty_item_ids;
    std::vector<std::int64_t> dirty_annotation_ids;
    std::vector<std::int64_t> removed_annotation_ids;
    bool stack_order_dirty = false;
};

struct CanvasInteractionState {
    std::optional<std::int64_t> editing_textbox_id;
    bool focus_textbox_editor = false;  // the editor takes keyboard focus next frame, then clears it
    std::optional<CropDragState> crop_drag;
    std::vector<std::int64_t> crop_pending_ids;
    std::optional<CropRequest> pending_crop_request;
    std::vector<import_intake::CanvasImportPlaceholder> import_placeholders;
    std::vector<import_intake::CanvasImportPlaceholder> hover_preview_placeholders;
    std::vector<import_intake::CanvasImportPlaceholder> move_preview_placeholders;
    // Written by the search overlay, read by the drawing: the placements of every result on show, result by
    // result, and the first placement of the focused result (drawn with the stronger ring).
    std::vector<std::int64_t> search_result_item_ids;
    std::optional<std::int64_t> search_focus_item_id;
    std::optional<SearchDragPreview> search_drag_preview;
    std::optional<MoveDragState> move_drag;
    std::optional<AnnotationDragState> annotation_drag;
    std::optional<TextboxTransformState> textbox_transform;
    std::optional<ImageTransformState> image_transform;
    std::optional<Marquee> marquee;
    std::optional<geometry::Point> context_menu_request;  // screen point for the shell's context menu
    std::optional<data::annotation::CanvasAnnotationKind> draft_kind;
    geometry::Point draft_start;  // world; meaningful while draft_kind is set
    geometry::Point draft_end;
    std::optional<PendingAnnotation> pending_annotation;
};

// The laid-out text of one text box, the key it was made for and the height the box needs.
struct TextboxLayoutEntry {
    std::shared_ptr<const render::TextLayout> layout;
    render::TextboxLayoutCacheKey key;
    float height = 0.0f;  // world units, at least 56
};

struct CanvasRenderState {
    // RGBA of the preview last loaded per asset, kept while an image of that asset is on the canvas; shared with
    // the loaded item (and its texture upload) it came with, never null.
    std::unordered_map<std::int64_t, SharedPixels> cached_preview_pixels;
    std::unordered_map<std::int64_t, TextboxLayoutEntry> textbox_layout_cache;  // by annotation id
    std::map<std::int64_t, std::uint8_t> pending_tier_loads;  // placement id → wanted tier
    std::map<std::int64_t, PendingCropPreview> pending_crop_previews;  // by placement id
    std::int32_t grid_level = 0;  // spacing level the background painter starts from next frame
};

}  // namespace canvas::state
