// The board that is open, in memory: document, interaction and render state, the camera, and the operations
// that select, add, remove, restack, focus and edit. Never talks to the library: what must be stored is left in
// the dirty lists for the commit or returned to the caller. One instance, owned by the application state;
// main (UI) thread only, no locks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "canvas/canvas_compact_layout.hpp"
#include "canvas/geometry.hpp"
#include "canvas/id_index.hpp"
#include "canvas/render_text_layout.hpp"
#include "canvas/render_texture.hpp"
#include "canvas/state.hpp"
#include "data/annotation.hpp"
#include "data/board_item.hpp"
#include "util/result.hpp"

namespace jobs::import {
struct LoadedCanvasItem;
struct CroppedCanvasItem;
}

namespace canvas {

// What the commit takes from the canvas, once.
struct CanvasDocumentChanges {
    std::vector<data::board_item::BoardItem> dirty_items;
    std::vector<data::annotation::CanvasAnnotation> dirty_annotations;
    std::vector<std::int64_t> removed_annotation_ids;
    // The complete back-to-front order, present only when it changed; present and empty differs from absent.
    std::optional<std::vector<data::board_item::CanvasStackItem>> stack_order;
};

// A new animation frame to write into the image's texture.
struct AnimationFrameUpdate {
    PixelBytes rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The first list as it is, then each id of the second that the result does not hold yet.
std::vector<std::int64_t> merge_ids(std::span<const std::int64_t> first, std::span<const std::int64_t> second);

class CanvasState {
public:
    state::CanvasDocumentState document;
    state::CanvasInteractionState interaction;
    state::CanvasRenderState render;
    geometry::Point pan;      // screen offset of the world origin from the viewport's centre
    float zoom = 1.0f;        // screen points per world unit; every writer keeps it in 0.01..64
    float layout_gap = 24.0f;  // world units between snapped and packed items
    float rotation_snap_degrees = 15.0f;
    data::board_item::CanvasBackground background = data::board_item::CanvasBackground::None;

    static constexpr float kMinZoom = 0.01f;
    static constexpr float kMaxZoom = 64.0f;
    // What a placement may hold to stay visible and reachable. The scale range is wide enough for every scale the
    // resize and area commands give (a side kept at 24 world units on images up to 240,000 pixels, a 1-pixel
    // image grown to 10,000); the world limit leaves float steps of at most 1 unit, and the view can still be
    // panned there.
    static constexpr float kMinItemScale = 1.0e-4f;
    static constexpr float kMaxItemScale = 1.0e4f;
    static constexpr float kWorldLimit = 1.0e7f;

    // --- Camera -------------------------------------------------------------------------------------------
    geometry::Point screen_to_world(const geometry::Rect& viewport, geometry::Point screen) const;
    geometry::Point world_to_screen(const geometry::Rect& viewport, geometry::Point world) const;

    // --- Stacking order and changes ---------------------------------------------------------------------------
    // The stored order's live entries without repeats, then images missing from it, then annotations.
    std::vector<data::board_item::CanvasStackItem> ordered_canvas_items_back_to_front() const;
    // Placements in `images` order, then annotations in `annotations` order.
    std::vector<data::board_item::CanvasStackItem> natural_canvas_items_order() const;
    CanvasDocumentChanges take_document_changes();

    // --- Selection --------------------------------------------------------------------------------------------
    bool is_selected(std::int64_t id) const;
    bool is_annotation_selected(std::int64_t id) const;
    std::vector<std::int64_t> selected_item_ids() const { return document.selected_item_ids; }
    void select_items(std::span<const std::int64_t> ids);
    void select_content(std::span<const std::int64_t> item_ids, std::span<const std::int64_t> annotation_ids);
    void select_all_content();
    void clear_selection();
    void set_single_selection(std::int64_t id);
    void add_to_selection(std::int64_t id);
    void add_annotation_to_selection(std::int64_t id);
    void set_marquee_selection(std::span<const std::int64_t> item_ids, std::span<const std::int64_t> annotation_ids,
                               bool additive);

    // --- Images -----------------------------------------------------------------------------------------------
    // Adds or replaces the image of the item's placement. When its pixels cannot become a texture the image is
    // still added, with an empty texture, and the upload's message comes back for the status line.
    util::Status add_loaded_item(render::TextureFactory& textures, jobs::import::LoadedCanvasItem&& item);
    // The same for many items, with the result of adding them one by one in the given order: one sort and one
    // pass over the cached preview pixels for the whole batch, as a board's images arrive. One status per item.
    std::vector<util::Status> add_loaded_items(render::TextureFactory& textures,
                                               std::vector<jobs::import::LoadedCanvasItem> items);
    // Shows another asset for a placement already on the canvas (a crop, a replaced import): its record and
    // position, its texture and cached preview pixels, with the placement's pending tier load and kept-aside crop
    // preview dropped. "missing canvas item {}" when the placement is not shown; a refused upload leaves an empty
    // texture that drawing skips and returns the upload's message.
    util::Status replace_image_asset(render::TextureFactory& textures, std::int64_t item_id,
                                     const data::asset::ImageAsset& asset, geometry::Point position,
                                     jobs::import::CroppedCanvasItem&& preview);
    // An image sharing the texture of the first image of the same asset; "missing source texture for asset {}"
    // when the canvas shows none.
    util::Status add_reference_item(data::board_item::BoardItemWithAsset record);
    // The same for many records, with the result of adding them one by one in the given order. One status each.
    std::vector<util::Status> add_reference_items(std::vector<data::board_item::BoardItemWithAsset> records);
    // Puts the stored placements back where the library keeps them, after it refused to store what the canvas
    // showed. Placements the canvas does not show are passed over; nothing is marked for the commit.
    void restore_item_records(std::span<const data::board_item::BoardItem> stored);
    std::optional<data::board_item::BoardItemWithAsset> record_for_item_id(std::int64_t id) const;
    // Removes those images; returns the removed ids in `images` order.
    std::vector<std::int64_t> delete_items(std::span<const std::int64_t> ids);
    std::vector<std::int64_t> delete_selected_images();
    std::vector<std::int64_t> remove_assets(std::span<const std::int64_t> asset_ids);

    // --- Annotations ------------------------------------------------------------------------------------------
    void add_annotation(data::annotation::CanvasAnnotation annotation);
    void add_annotations(std::vector<data::annotation::CanvasAnnotation> annotations);
    void remove_annotation_locally(std::int64_t id);
    std::vector<std::int64_t> delete_selected_annotations();

    // --- Placeholders and previews -----------------------------------------------------------------------------
    void add_import_placeholder(std::uint64_t request_id, std::string label, float center_x, float center_y,
                                float width, float height);
    void remove_import_placeholder(std::uint64_t request_id);
    void set_hover_preview_placeholders(std::vector<geometry::CenterSize> rects);
    void clear_move_preview_placeholders();
    void clear_search_drag_preview();

    // --- Order, view, tiers, animation, board switch -----------------------------------------------------------
    bool move_selected_canvas_items(bool to_back);
    std::optional<geometry::Rect> selected_world_bounds() const;
    std::optional<geometry::Rect> selection_screen_rect(const geometry::Rect& viewport) const;
    bool focus_selection_in_view(const geometry::Rect& viewport, const geometry::Rect& fit);
    void request_image_tier_load(std::int64_t id, std::uint8_t tier);
    // The same for an image the caller already holds, so that a frame walking the images looks none up.
    void request_image_tier_load(const CanvasImage& image, std::uint8_t tier);
    // `clock` is the toolkit's input time in seconds, kept in double so that frames still step after days.
    std::optional<AnimationFrameUpdate> advance_animated_image(std::int64_t id, double clock);
    void clear_for_board_switch();

    // --- Text box editing -------------------------------------------------------------------------------------
    void begin_textbox_edit(std::int64_t id);
    void finish_textbox_edit();
    void stop_textbox_edit_without_cleanup();

    // --- Text box geometry, layout cache and annotation styles --------------------------------------------------
    void mark_annotation_dirty(std::int64_t id);
    bool set_textbox_world_rect(std::int64_t id, const geometry::Rect& rect);
    state::TextboxLayoutEntry cached_textbox_layout(render::TextLayouter& layouter, std::int64_t id,
                                                    std::string_view text,
                                                    data::annotation::CanvasAnnotationTextSize size,
                                                    data::annotation::CanvasAnnotationColor color, float wrap_width,
                                                    float zoom);
    state::TextboxLayoutEntry cache_textbox_layout(std::int64_t id, std::string_view text,
                                                   data::annotation::CanvasAnnotationTextSize size,
                                                   data::annotation::CanvasAnnotationColor color,
                                                   std::shared_ptr<const render::TextLayout> layout, float wrap_width,
                                                   float zoom);
    bool apply_color_to_editing_textbox(data::annotation::CanvasAnnotationColor color);
    bool apply_text_size_to_editing_textbox(data::annotation::CanvasAnnotationTextSize size);
    bool toggle_editing_textbox_background();
    bool apply_color_to_selected_annotation(data::annotation::CanvasAnnotationColor color);
    bool apply_stroke_width_to_selected_annotation(data::annotation::CanvasAnnotationStrokeWidth width);

    // --- Snapping obstacles, arrangement and the crop marquee (canvas_arrange.cpp, canvas_crop_marquee.cpp) ---
    // World rectangles that snapping keeps clear of: images (rotation ignored) except the excluded ones, text
    // boxes at their minimum size, import placeholders.
    std::vector<geometry::Rect> board_snap_obstacles_excluding(std::span<const std::int64_t> excluded_ids) const;
    // The selected images in `images` order as layout rectangles, sized by the scale as it is.
    std::vector<data::board_item::BoardLayoutItem> selected_image_layout_items() const;
    // Each returns the number of images moved; with fewer than two selected, that number and nothing moves.
    std::size_t arrange_selected_compact(float gap);
    std::size_t arrange_selected_vertical(float gap);
    std::size_t arrange_selected_horizontal(float gap);
    // Moves each named image to origin + its position and marks it dirty; returns how many moved.
    std::size_t apply_arrangement(std::span<const LayoutPlacement> placements, geometry::Point origin);
    // Rescales the selected images to the world area (no side below 24); returns how many changed.
    std::size_t apply_target_area_to_selected_images(float area);
    // Appends the placement id to the dirty list when it is a library row not listed yet.
    void mark_item_dirty(std::int64_t id);
    bool can_start_crop_on_item(std::int64_t id) const;
    // The image's axis-aligned screen box and the marquee from its start to its current point clamped into that
    // box; none when the image has left the canvas.
    std::optional<CropMarqueeRects> crop_marquee_rects(const geometry::Rect& canvas_rect,
                                                       const CropDragState& marquee) const;
    std::optional<CropRequest> build_crop_request(const geometry::Rect& canvas_rect, const CropDragState& marquee) const;
    // Ends the pending crop of a placement: its original image goes back in place of the cropped preview (or is
    // dropped when the image has left the canvas) and the id leaves the crop-pending list.
    void clear_crop_pending(std::int64_t id);
    // Keeps a copy of the image and the pixels it shows aside while the placement's crop is pending. One kept
    // already stays: it is the image from before the first crop, which every later crop must go back to.
    void keep_pending_crop_preview(std::int64_t id, const CanvasImage& image, SharedPixels pixels);
    // What is kept aside for a placement's pending crop; null when nothing is.
    const PendingCropPreview* pending_crop_preview(std::int64_t id) const;
    // Drops the preview pixels of assets no image shows any more.
    void drop_unused_preview_pixels();
    // Keeps an asset's preview pixels for the crop flow, unless they went to a native texture.
    void keep_preview_pixels(std::int64_t asset_id, SharedPixels pixels, bool native_texture);
    // The preview pixels kept for an asset; null when none are (never loaded, or shown through a native texture).
    SharedPixels cached_preview_pixels(std::int64_t asset_id) const;
    void drop_preview_pixels(std::int64_t asset_id);

    // --- Lookups (first match wins) ---------------------------------------------------------------------------
    CanvasImage* find_image(std::int64_t id);
    const CanvasImage* find_image(std::int64_t id) const;
    data::annotation::CanvasAnnotation* find_annotation(std::int64_t id);
    const data::annotation::CanvasAnnotation* find_annotation(std::int64_t id) const;

    // Ends image_transform, textbox_transform and annotation_drag.
    void end_pointer_transforms();

private:
    void append_stack_entry_if_missing(data::board_item::CanvasStackItem entry);
    void sort_images_by_z_index();
    // Adds images where a stable sort by z index would put them had they been appended in this order.
    void insert_images_by_z_index(std::vector<CanvasImage> added);

    IdIndex image_index_;       // positions in document.images
    IdIndex annotation_index_;  // positions in document.annotations
};

}  // namespace canvas
