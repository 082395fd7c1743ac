// The item drawing: the order test, the batched and the ordered path, the image pass instances and batches,
// meshes, SVG images, animation frames, tier needs, overlays, search drag previews and the report's counts.
#include "canvas/render_items.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <cmath>
#include <variant>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/interaction.hpp"
#include "canvas/interaction_input.hpp"
#include "canvas/render_annotation.hpp"
#include "canvas/render_layers.hpp"
#include "canvas/render_svg.hpp"

namespace canvas::render {

using data::board_item::CanvasStackItemKind;
using geometry::Point;
using geometry::Rect;

namespace {

using Clock = std::chrono::steady_clock;

constexpr float kDetailTierFraction = 0.85f;
// The gap keeps the highlight ring clear of the selection outline, which runs along the image's
// own edge.
constexpr float kHighlightGap = 2.0f;
constexpr float kPrimaryHighlightWidth = 3.0f;
constexpr float kHighlightWidth = 2.0f;
constexpr Color kPrimaryHighlight{255, 170, 72, 255};
constexpr Color kHighlight{255, 215, 140, 255};
constexpr float kSearchPreviewGap = 2.0f;

// A visible image of this frame by its place in the image list: the drawing adds and removes no images, so the
// index stays valid for the frame and spares a search per image.
struct VisibleImage {
    std::size_t index = 0;
    Rect box;
};

// For a rotated image this is the upright box around its corners, so it is larger than the image.
// Culling, tier choice and the highlight ring use this box; the selection outline goes back to the
// corners.
Rect image_box(const Rect& canvas_rect, const CanvasState& state, const CanvasImage& image) {
    return geometry::bounding_box(interaction::image_screen_corners(canvas_rect, state, image));
}

double elapsed_ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

bool is_animated(const CanvasImage& image) { return image.animation.has_value(); }

// Steps the image's animation to the input time; a new frame is written into its GUI texture when it has the
// texture's size (other textures keep their pixels). Returns whether the image is animated.
bool advance_animation(PaintContext& context, CanvasState& state, const CanvasImage& image) {
    if (!is_animated(image)) return false;
    // The animation is stepped even when the texture cannot take the frame, so its timing does not
    // depend on the kind of texture.
    if (auto frame = state.advance_animated_image(image.id(), context.time)) {
        const auto* gui = std::get_if<CanvasTexture::Gui>(&image.texture.value);
        if (gui && !gui->texture.empty() && frame->width == gui->texture.width() &&
            frame->height == gui->texture.height()) {
            // The length is checked there; a frame that does not fit is simply not shown.
            (void)context.textures.update(gui->texture, frame->width, frame->height, frame->rgba);
        }
    }
    // True even when no new frame was due, so the callers keep asking for repaints until the next
    // one is.
    return true;
}

// The size in pixels behind an image's texture; 0 when it has none.
std::uint64_t texture_longer_side(const CanvasTexture& texture) {
    if (const auto* gui = std::get_if<CanvasTexture::Gui>(&texture.value)) {
        return std::max(gui->texture.width(), gui->texture.height());
    }
    if (const auto* native = std::get_if<CanvasTexture::Native>(&texture.value)) {
        // A missing handle gives 0, which wanted_tier reads as an unknown size.
        return native->handle ? std::max(native->handle->width(), native->handle->height()) : 0;
    }
    // std::get throws for any other alternative, so a new texture kind needs its own branch above.
    const auto& svg = std::get<CanvasTexture::Svg>(texture.value);
    return std::max(svg.width, svg.height);
}

// An id of 0 stands for nothing to draw: paint_image_mesh returns on it.
std::uint64_t mesh_texture_id(const CanvasTexture& texture) {
    if (const auto* gui = std::get_if<CanvasTexture::Gui>(&texture.value)) return gui->texture.id();
    if (const auto* native = std::get_if<CanvasTexture::Native>(&texture.value)) {
        return native->handle ? native->handle->texture_id() : 0;
    }
    return 0;  // SVG images are drawn from their rasters, never as a plain mesh
}

std::optional<std::uint8_t> wanted_tier(const CanvasState& state, const Rect& canvas_rect, const CanvasImage& image) {
    // The first raise does not look at the size on screen; only the step from tier 1 to tier 2
    // does, and higher tiers ask for nothing.
    if (image.tier == 0) return 1;
    if (image.tier != 1) return std::nullopt;
    const Rect box = image_box(canvas_rect, state, image);
    const float on_screen = geometry::maximum(box.width(), box.height());
    const auto texture = static_cast<float>(texture_longer_side(image.texture));
    // With a texture side of 1000 the raise comes at 850 on screen. Without the test for 0, the
    // threshold would be 0 and an image with no texture would pass at any size.
    if (texture != 0.0f && on_screen >= kDetailTierFraction * texture) return 2;
    return std::nullopt;
}

// Called once per frame with the images that were visible in it, so an image is requested again
// each frame while its tier still calls for a raise.
void request_tiers(CanvasState& state, const Rect& canvas_rect, const std::vector<std::size_t>& indices) {
    for (const std::size_t index : indices) {
        const CanvasImage& image = state.document.images[index];
        if (const auto tier = wanted_tier(state, canvas_rect, image)) state.request_image_tier_load(image, *tier);
    }
}

void paint_search_drag_previews(Painter& painter, const Rect& canvas_rect, const CanvasState& state) {
    const auto& preview = state.interaction.search_drag_preview;
    if (!preview) return;
    // These images come from the drag preview and not from the document, so they take no part in
    // the frame's counts, tier requests or overlays.
    for (const CanvasImage& image : preview->images) {
        const Rect box = image_box(canvas_rect, state, image);
        if (!touches_grown_canvas(canvas_rect, box)) continue;
        paint_image_mesh(painter, state, canvas_rect, image);
        stroke_rect_outside(painter, grown(box, kSearchPreviewGap), 1.0f, kOutline);
    }
}

void paint_image(Painter& painter, PaintContext& context, const Rect& canvas_rect, const CanvasState& state,
                 const CanvasImage& image) {
    if (std::holds_alternative<CanvasTexture::Svg>(image.texture.value)) {
        paint_svg_image(painter, context, state, canvas_rect, image);
    } else {
        paint_image_mesh(painter, state, canvas_rect, image);
    }
}

// Id → index, the first of equal ids winning as in every canvas lookup.
template <class List, class Id>
std::unordered_map<std::int64_t, std::size_t> index_by_id(const List& list, Id id_of) {
    std::unordered_map<std::int64_t, std::size_t> indices;
    indices.reserve(list.size());
    // try_emplace leaves an entry that is already there alone; assigning instead would let the
    // last of equal ids win.
    for (std::size_t i = 0; i < list.size(); ++i) indices.try_emplace(id_of(list[i]), i);
    return indices;
}

CanvasPaintStats paint_ordered(Painter& painter, PaintContext& context, const Rect& canvas_rect, CanvasState& state,
                               const std::vector<data::board_item::CanvasStackItem>& order,
                               Clock::time_point started) {
    // Used when the stacking order mixes images and annotations or reorders them. Each entry is
    // drawn as it is reached, so a later one covers an earlier one, and the image pass is not
    // used: groups and draw_calls stay 0.
    CanvasPaintStats stats;
    const auto& images = state.document.images;
    const auto image_index = index_by_id(images, [](const CanvasImage& image) { return image.id(); });
    const auto annotation_index = index_by_id(state.document.annotations, [](const auto& a) { return a.id; });
    std::vector<std::size_t> drawn;
    bool animated = false;
    for (const auto& entry : order) {
        if (entry.kind == CanvasStackItemKind::Annotation) {
            const auto found = annotation_index.find(entry.id);
            // An order entry whose id has no item in the document is passed over.
            if (found == annotation_index.end()) continue;
            // A copy, because paint_annotation is handed the mutable state and a reference into
            // the list could be left dangling. The index map was built once before the loop and
            // holds only while the lists keep their order.
            const data::annotation::CanvasAnnotation copy = state.document.annotations[found->second];
            if (touches_grown_canvas(canvas_rect, interaction::annotation_screen_rect(canvas_rect, state, copy))) {
                paint_annotation(painter, context, canvas_rect, state, copy);
            }
            continue;
        }
        const auto found = image_index.find(entry.id);
        if (found == image_index.end()) continue;
        const CanvasImage& image = images[found->second];
        const Rect box = image_box(canvas_rect, state, image);
        if (!touches_grown_canvas(canvas_rect, box)) continue;
        ++stats.visible;
        // Counts each visible image on this path, SVG ones included, unlike the batched path,
        // which counts its mesh list only.
        ++stats.fallback;
        drawn.push_back(found->second);
        // The call must stand left of ||. The other way round, one animated image would
        // short-circuit the rest and they would stop moving.
        animated = advance_animation(context, state, image) || animated;
        paint_image(painter, context, canvas_rect, state, image);
        // Drawn right after its image, so items higher in the order also cover the ring and
        // outline.
        paint_image_overlay(painter, state, canvas_rect, image, box);
    }
    request_tiers(state, canvas_rect, drawn);
    paint_search_drag_previews(painter, canvas_rect, state);
    // A delay of 0 asks for the next frame at once. Only images that passed the cull set the flag,
    // so an animation off screen is neither stepped nor keeps the canvas repainting.
    if (animated) context.effects.request_repaint_after(0.0);
    // On this path the time covers everything: images, annotations, overlays, tier requests and
    // previews.
    stats.paint_ms = elapsed_ms(started);
    return stats;
}

// One instance per image that still has a native texture, and a new batch wherever the texture changes.
ImagePassCallback build_image_pass(const Rect& canvas_rect, const CanvasState& state,
                                   const std::vector<VisibleImage>& gpu_list) {
    // Textures A, A, B, A give four instances and the batches 0..2, 2..3 and 3..4, with the end
    // exclusive.
    ImagePassCallback pass;
    pass.instances.reserve(gpu_list.size());
    for (const VisibleImage& entry : gpu_list) {
        const auto* native = std::get_if<CanvasTexture::Native>(&state.document.images[entry.index].texture.value);
        if (!native || !native->handle) continue;
        // Taken from the instances made so far and not from the place in gpu_list, so an image
        // skipped for want of a handle leaves no hole in a batch's range.
        const auto index = static_cast<std::uint32_t>(pass.instances.size());
        pass.instances.push_back(image_pass_instance(canvas_rect, entry.box));
        // Only the last batch is compared. Joining an earlier batch of the same texture would draw
        // the image too soon and change which one lies on top.
        if (pass.batches.empty() || pass.batches.back().texture->texture_id() != native->handle->texture_id()) {
            pass.batches.push_back({native->handle, index, index + 1});
        } else {
            pass.batches.back().end = index + 1;
        }
    }
    return pass;
}

CanvasPaintStats paint_batched(Painter& painter, PaintContext& context, const Rect& canvas_rect, CanvasState& state,
                               bool image_pass_available, Clock::time_point started) {
    // Used when the stored order is the natural one. Visible images are culled once and split into
    // three lists, each keeping the image order; the lists are drawn one after another, then come
    // overlays, drag previews and last the annotations.
    CanvasPaintStats stats;
    const auto& images = state.document.images;
    std::vector<VisibleImage> visible;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const Rect box = image_box(canvas_rect, state, images[i]);
        // The box is kept with the index, so the image pass and the overlays need not work it out
        // again.
        if (touches_grown_canvas(canvas_rect, box)) visible.push_back({i, box});
    }
    stats.visible = visible.size();

    std::vector<VisibleImage> gpu_list;
    std::vector<std::size_t> svg_list;
    std::vector<std::size_t> mesh_list;
    bool animated = false;
    for (const VisibleImage& entry : visible) {
        const CanvasImage& image = images[entry.index];
        // Called for each visible image before the flags are combined, so none misses its step;
        // the result also decides the image's list below.
        const bool entry_animated = advance_animation(context, state, image);
        animated = animated || entry_animated;
        const auto& texture = image.texture.value;
        // An instance holds only an upright box, so rotated images cannot go through the pass. The
        // raw angle is compared: a full turn stored as 6.28 counts as rotated, and a NaN fails the
        // test too.
        if (!entry_animated && std::holds_alternative<CanvasTexture::Native>(texture) &&
            std::fabs(image.record.item.rotation) <= kImagePassMaxRotation) {
            gpu_list.push_back(entry);
        } else if (std::holds_alternative<CanvasTexture::Svg>(texture)) {
            svg_list.push_back(entry.index);
        } else {
            // What is left: GUI textures, and native ones that are animated or rotated.
            mesh_list.push_back(entry.index);
        }
    }

    if (image_pass_available && !gpu_list.empty()) {
        ImagePassCallback pass = build_image_pass(canvas_rect, state, gpu_list);
        // Read before the std::move below, after which the batch list can no longer be relied on.
        stats.groups = stats.draw_calls = pass.batches.size();
        painter.image_pass(std::move(pass), canvas_rect);
    }
    for (const std::size_t index : svg_list) paint_svg_image(painter, context, state, canvas_rect, images[index]);
    for (const std::size_t index : mesh_list) paint_image_mesh(painter, state, canvas_rect, images[index]);
    // The length of the list, so an image whose texture is not made yet counts although
    // paint_image_mesh draws nothing for it.
    stats.fallback = mesh_list.size();
    // Taken here, so the time on this path covers the images alone, without tier requests,
    // overlays, previews and annotations.
    stats.paint_ms = elapsed_ms(started);

    std::vector<std::size_t> indices;
    indices.reserve(visible.size());
    for (const VisibleImage& entry : visible) indices.push_back(entry.index);
    request_tiers(state, canvas_rect, indices);
    // A separate loop after all images, so no image hides the ring or outline of another.
    for (const VisibleImage& entry : visible) {
        paint_image_overlay(painter, state, canvas_rect, images[entry.index], entry.box);
    }
    paint_search_drag_previews(painter, canvas_rect, state);
    if (animated) context.effects.request_repaint_after(0.0);

    // The size is read again on each turn and each annotation is copied, so a change that
    // paint_annotation makes to the list leaves no stale iterator or reference.
    for (std::size_t i = 0; i < state.document.annotations.size(); ++i) {
        const data::annotation::CanvasAnnotation annotation = state.document.annotations[i];
        if (touches_grown_canvas(canvas_rect, interaction::annotation_screen_rect(canvas_rect, state, annotation))) {
            paint_annotation(painter, context, canvas_rect, state, annotation);
        }
    }
    return stats;
}

}  // namespace

bool touches_grown_canvas(const Rect& canvas_rect, const Rect& box) {
    const Rect grown_rect = grown(canvas_rect, kCullMargin);
    // With a canvas from 0 to 1000 a box ending at −128 still counts and one ending at −129 does
    // not. A NaN coordinate fails a comparison, so such a box is culled.
    return box.min.x <= grown_rect.max.x && grown_rect.min.x <= box.max.x && box.min.y <= grown_rect.max.y &&
           grown_rect.min.y <= box.max.y;
}

ImagePassInstance image_pass_instance(const Rect& canvas_rect, const Rect& box) {
    const float rx = canvas_rect.min.x;
    const float ry = canvas_rect.min.y;
    // At least 1, so a collapsed canvas does not divide by zero.
    const float w = geometry::maximum(canvas_rect.width(), 1.0f);
    const float h = geometry::maximum(canvas_rect.height(), 1.0f);
    ImagePassInstance instance;
    // Screen y grows downwards and device y upwards, so the lower device corner comes from
    // box.max.y. On a 200 × 100 canvas at the origin, the box (50, 25)..(100, 75) becomes (−0.5,
    // −0.5)..(0, 0.5). Boxes reaching past the canvas give values beyond ±1; clamping them without
    // adjusting the texture coordinates would squeeze the picture.
    instance.min_ndc = {2.0f * (box.min.x - rx) / w - 1.0f, 1.0f - 2.0f * (box.max.y - ry) / h};
    instance.max_ndc = {2.0f * (box.max.x - rx) / w - 1.0f, 1.0f - 2.0f * (box.min.y - ry) / h};
    // Texture row 0 is the image's top row, which sits at max_ndc's y.
    instance.min_uv = {0.0f, 1.0f};
    instance.max_uv = {1.0f, 0.0f};
    return instance;
}

CanvasPaintStats paint_canvas_items(Painter& painter, PaintContext& context, const Rect& canvas_rect,
                                    CanvasState& state, bool image_pass_available) {
    const auto stored = state.ordered_canvas_items_back_to_front();
    // Only an exact match with the natural order allows batching; a single item moved out of place
    // sends the whole frame down the ordered path.
    const bool natural = stored == state.natural_canvas_items_order();
    const Clock::time_point started = Clock::now();
    CanvasPaintStats stats = natural ? paint_batched(painter, context, canvas_rect, state, image_pass_available, started)
                                     : paint_ordered(painter, context, canvas_rect, state, stored, started);
    // Comes after the drawing, when the SVG images of this frame have already asked for their
    // rasters with the same time.
    context.svg_rasters.drop_idle(context.time);
    return stats;
}

std::optional<std::uint8_t> desired_image_tier(const CanvasState& state, const Rect& canvas_rect, std::int64_t id) {
    const CanvasImage* image = state.find_image(id);
    if (!image) return std::nullopt;
    // The same rule that request_tiers applies, so a query and the frame's requests agree; an
    // unknown id gives none.
    return wanted_tier(state, canvas_rect, *image);
}

void paint_image_mesh(Painter& painter, const CanvasState& state, const Rect& canvas_rect, const CanvasImage& image) {
    const std::uint64_t texture = mesh_texture_id(image.texture);
    if (texture == 0) return;  // an upload that was refused, or a texture not made yet
    painter.image_quad(texture, interaction::image_screen_corners(canvas_rect, state, image));
}

std::array<std::uint32_t, 2> svg_raster_hint(Point box_size, float pixels_per_point, std::uint32_t max_texture_side) {
    auto pixels = [pixels_per_point](float points) {
        const double value = std::round(static_cast<double>(points) * pixels_per_point);
        // The upper bound is the largest 32-bit value, since casting a larger double to that type
        // is undefined.
        return value > 0.0 ? std::min(value, 4294967295.0) : 0.0;  // NaN and negatives give 0
    };
    double w = pixels(box_size.x);
    double h = pixels(box_size.y);
    const double longer = std::max(w, h);
    // 300.4 × 150 points at 2 pixels per point give 601 × 300. With a limit of 512 the width
    // becomes 512 and the height round(300 × 512 / 601) = 256.
    if (longer > max_texture_side) {
        // A limit of 0 is taken as 1, so the longer side does not shrink to nothing.
        const double side = std::max<double>(max_texture_side, 1.0);
        if (w >= h) {
            // At least 1, so a very thin drawing keeps a row: 4000 × 1 under a limit of 1000 would
            // otherwise round to a height of 0.
            h = std::max(1.0, std::round(h * side / w));
            w = side;
        } else {
            w = std::max(1.0, std::round(w * side / h));
            h = side;
        }
    }
    return {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

namespace {

// Where an SVG's raster goes and at what size. Upright: over its box rounded to physical pixels, so a drawing at
// rest is crisp. Rotated: over its rotated rectangle, as an image's mesh, with the raster made at the rectangle's
// own size rather than that of the larger box around it.
struct SvgPlacement {
    std::array<Point, 4> corners;
    Rect box;              // covers the corners: the placeholder card's place
    Point size_in_points;  // of the drawing itself, before rotation
};

SvgPlacement svg_placement(const CanvasState& state, const Rect& canvas_rect, const CanvasImage& image, float ppp) {
    const auto corners = interaction::image_screen_corners(canvas_rect, state, image);
    // The same threshold as for the image pass, so upright means the same for SVG and native
    // images.
    if (std::fabs(image.record.item.rotation) > kImagePassMaxRotation) {
        // The sides are measured along the corners: 0 to 1 is the width, 1 to 2 the height. A 100
        // × 100 drawing turned by 45 degrees has a box about 141 wide, but its raster stays at
        // 100.
        return {corners, geometry::bounding_box(corners),
                {geometry::distance(corners[0], corners[1]), geometry::distance(corners[1], corners[2])}};
    }
    auto to_pixels = [ppp](Point p) {
        // At 1.5 pixels per point, 10.2 is 15.3 pixels, rounds to 15 and comes back as 10 points.
        return Point{geometry::round_half_away(p.x * ppp) / ppp, geometry::round_half_away(p.y * ppp) / ppp};
    };
    const Rect box = geometry::bounding_box(corners);
    const Rect rounded{to_pixels(box.min), to_pixels(box.max)};
    // The corners must keep the order of image_screen_corners, going round from the top left, or
    // the quad would be twisted or mirrored. A box narrower than a pixel can round to zero width,
    // and then paint_svg_image draws nothing.
    return {{rounded.min, Point{rounded.max.x, rounded.min.y}, rounded.max, Point{rounded.min.x, rounded.max.y}},
            rounded,
            rounded.size()};
}

}  // namespace

void paint_svg_image(Painter& painter, PaintContext& context, const CanvasState& state, const Rect& canvas_rect,
                     const CanvasImage& image) {
    const auto* svg = std::get_if<CanvasTexture::Svg>(&image.texture.value);
    if (!svg || !svg->bytes) return;
    // Zero, negative and NaN scales all fall back to 1; svg_placement divides by this value.
    const float ppp = context.pixels_per_point > 0.0f ? context.pixels_per_point : 1.0f;
    const SvgPlacement placement = svg_placement(state, canvas_rect, image, ppp);
    const auto [width, height] = svg_raster_hint(placement.size_in_points, ppp, context.max_texture_side);
    if (width == 0 || height == 0) return;
    const SvgRasterView view =
        context.svg_rasters.raster(context.textures, svg->uri, svg->bytes, width, height, context.time);
    // The texture is tested first, so a raster that exists is preferred to the card even while
    // another is pending. With neither, nothing is drawn and no repaint is requested.
    if (view.texture) {
        painter.image_quad(view.texture.id(), placement.corners);
    } else if (view.pending) {
        // The first raster is still being made: a placeholder card, whose shimmer keeps the frames coming.
        paint_placeholder_card(painter, placement.box, shimmer_phase(context.time));
        context.effects.request_repaint_after(0.0);
    }
}

void paint_image_overlay(Painter& painter, const CanvasState& state, const Rect& canvas_rect, const CanvasImage& image,
                         const Rect& bounds) {
    const std::int64_t id = image.id();
    const auto& highlights = state.interaction.search_result_item_ids;
    if (std::find(highlights.begin(), highlights.end(), id) != highlights.end()) {
        // The focused item gets the stronger ring only if it is also among the search results,
        // since the test sits inside that branch.
        const bool primary = state.interaction.search_focus_item_id == id;
        stroke_rect_outside(painter, grown(bounds, kHighlightGap), primary ? kPrimaryHighlightWidth : kHighlightWidth,
                            primary ? kPrimaryHighlight : kHighlight);
    }
    if (state.is_selected(id)) {
        // Taken from the corners and not from the bounds, so the outline turns with the image
        // while the highlight ring stays upright. An image can show both.
        const auto corners = interaction::image_screen_corners(canvas_rect, state, image);
        painter.stroke_closed_path(corners, 1.0f, kOutline);
    }
}

ImagePaintCounts image_paint_stats_for_records(std::span<const data::board_item::BoardItemWithAsset> records,
                                               const Rect& canvas_rect, bool cull, float pan_x, float pan_y,
                                               float zoom) {
    // Both counts start at the number of records, which is already the answer without culling.
    ImagePaintCounts counts{records.size(), records.size()};
    if (!cull) return counts;
    counts.drawn = static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [&](const auto& record) {
        const auto corners = interaction::record_screen_corners(canvas_rect, {pan_x, pan_y}, zoom, record);
        return touches_grown_canvas(canvas_rect, geometry::bounding_box(corners));
    }));
    return counts;
}

std::size_t image_texture_group_count_for_records(std::span<const data::board_item::BoardItemWithAsset> records,
                                                  const Rect& canvas_rect, float pan_x, float pan_y, float zoom) {
    std::size_t groups = 0;
    std::optional<std::int64_t> previous_asset;
    for (const auto& record : records) {
        const auto corners = interaction::record_screen_corners(canvas_rect, {pan_x, pan_y}, zoom, record);
        // Leaves previous_asset as it was, so a hidden record does not end a run: visible assets
        // 7, 7 with a hidden 9 between them are one group, while visible 7, 9, 7 are three.
        if (!touches_grown_canvas(canvas_rect, geometry::bounding_box(corners))) continue;
        // An empty optional differs from any id, so the first visible record opens the first
        // group.
        if (previous_asset != record.asset.id) ++groups;
        previous_asset = record.asset.id;
    }
    return groups;
}

}  // namespace canvas::render
