// Images on the canvas: shared-texture copies, removal, placeholders, tier requests and animation frames.
#include <algorithm>
#include <memory>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "canvas/canvas.hpp"
#include "canvas/render_preview.hpp"
#include "import_items/import_items.hpp"
#include "util/format.hpp"

namespace canvas {

using data::board_item::CanvasStackItem;
using data::board_item::CanvasStackItemKind;

// Pixels uploaded to a native texture are not kept: the upload was their last reader, and a 2000-pixel tier is
// 12 MB. The crop flow, the one later reader, reads the tier file again. Pixels the canvas made a GUI texture
// from stay, as does nothing else of an asset whose new texture is native.
void CanvasState::keep_preview_pixels(std::int64_t asset_id, SharedPixels pixels, bool native_texture) {
    if (native_texture) {
        drop_preview_pixels(asset_id);
        return;
    }
    render.cached_preview_pixels.insert_or_assign(asset_id, std::move(pixels));
}

SharedPixels CanvasState::cached_preview_pixels(std::int64_t asset_id) const {
    const auto cached = render.cached_preview_pixels.find(asset_id);
    return cached != render.cached_preview_pixels.end() ? cached->second : nullptr;
}

void CanvasState::drop_preview_pixels(std::int64_t asset_id) { render.cached_preview_pixels.erase(asset_id); }

util::Status CanvasState::replace_image_asset(render::TextureFactory& textures, std::int64_t item_id,
                                              const data::asset::ImageAsset& asset, geometry::Point position,
                                              jobs::import::CroppedCanvasItem&& preview) {
    CanvasImage* image = find_image(item_id);
    if (!image) return util::fail(util::format("missing canvas item {}", item_id));
    if (!preview.preview_pixels) preview.preview_pixels = std::make_shared<const util::ByteBuffer>();
    keep_preview_pixels(asset.id, preview.preview_pixels,
                        std::holds_alternative<jobs::import::ImportedPreviewTexture::Native>(preview.content.value));
    auto texture = render::canvas_texture_from_preview(textures, util::format("asset-{}-item-{}", asset.id, item_id),
                                                       *preview.preview_pixels, preview.preview_width,
                                                       preview.preview_height, std::move(preview.content));
    image->record.item.asset_id = asset.id;
    image->record.item.x = position.x;
    image->record.item.y = position.y;
    image->record.asset = asset;
    image->texture = texture ? std::move(*texture) : CanvasTexture{CanvasTexture::Gui{}};
    image->tier = preview.tier;
    image->animation.reset();
    render.pending_tier_loads.erase(item_id);
    render.pending_crop_previews.erase(item_id);  // the image kept aside is dropped, not put back
    drop_unused_preview_pixels();
    if (!texture) return util::fail(std::move(texture.error()));
    return {};
}

namespace {

std::optional<AnimatedCanvasImage> animation_of(jobs::import::LoadedCanvasItem& item) {
    if (!item.animation) return std::nullopt;
    AnimatedCanvasImage animation;
    animation.frame_width = item.animation->width;
    animation.frame_height = item.animation->height;
    for (auto& frame : item.animation->frames) animation.frames.push_back({std::move(frame.rgba), frame.delay_seconds});
    return animation;
}

}  // namespace

util::Status CanvasState::add_loaded_item(render::TextureFactory& textures, jobs::import::LoadedCanvasItem&& item) {
    std::vector<jobs::import::LoadedCanvasItem> one;
    one.push_back(std::move(item));
    return std::move(add_loaded_items(textures, std::move(one)).front());
}

std::vector<util::Status> CanvasState::add_loaded_items(render::TextureFactory& textures,
                                                        std::vector<jobs::import::LoadedCanvasItem> items) {
    std::vector<util::Status> statuses;
    statuses.reserve(items.size());
    // The new images in the order they join; an item for a placement that joined earlier in the batch takes
    // its place at the end, as adding them one by one would.
    std::vector<std::optional<CanvasImage>> joined;
    joined.reserve(items.size());
    std::unordered_map<std::int64_t, std::size_t> joined_at;
    std::vector<std::int64_t> ids;
    ids.reserve(items.size());
    std::vector<std::int64_t> replaced_in_batch;  // assets of images a later item of the batch replaced
    for (auto& item : items) {
        const std::int64_t id = item.record.item.id;
        ids.push_back(id);
        const std::int64_t asset_id = item.record.asset.id;
        auto animation = animation_of(item);
        const bool is_svg = std::holds_alternative<jobs::import::ImportedPreviewTexture::Svg>(item.content.value);
        const bool native = std::holds_alternative<jobs::import::ImportedPreviewTexture::Native>(item.content.value);
        const std::span<const std::uint8_t> rgba =
            item.pixels ? std::span(*item.pixels) : std::span<const std::uint8_t>();
        auto made = render::canvas_texture_from_preview(textures, util::format("asset-{}-item-{}", asset_id, id),
                                                        rgba, item.width, item.height, std::move(item.content));
        CanvasTexture texture;
        if (made) {
            texture = std::move(*made);
            statuses.emplace_back();
        } else {
            // The record still joins the canvas so that it and the library agree; drawing skips the empty texture.
            statuses.push_back(util::fail(made.error()));
        }
        // The crop flow reads these pixels back; SVG drawings have none.
        if (!is_svg) {
            keep_preview_pixels(asset_id, item.pixels ? std::move(item.pixels) : std::make_shared<const PixelBytes>(),
                                native);
        }
        render.pending_tier_loads.erase(id);
        if (const auto [earlier, first] = joined_at.try_emplace(id, joined.size()); !first) {
            replaced_in_batch.push_back(joined[earlier->second]->asset_id());
            joined[earlier->second].reset();
            earlier->second = joined.size();
        }
        joined.push_back(CanvasImage{std::move(item.record), std::move(animation), std::move(texture), item.tier});
    }

    // The assets of replaced images may have lost their last image; a single item needs no hash per image.
    std::unordered_set<std::int64_t> maybe_unused(replaced_in_batch.begin(), replaced_in_batch.end());
    const bool single = ids.size() == 1;
    std::erase_if(document.images, [&](const CanvasImage& image) {
        const bool replaced = single ? image.id() == ids.front() : joined_at.contains(image.id());
        if (replaced) maybe_unused.insert(image.asset_id());
        return replaced;
    });
    std::vector<CanvasImage> added;
    added.reserve(joined_at.size());
    for (auto& image : joined) {
        if (!image) continue;
        maybe_unused.erase(image->asset_id());
        added.push_back(std::move(*image));
    }
    insert_images_by_z_index(std::move(added));

    std::unordered_set<std::int64_t> stacked;
    for (const CanvasStackItem& entry : document.stack_order) {
        if (entry.kind != CanvasStackItemKind::Placement) continue;
        if (single ? entry.id == ids.front() : joined_at.contains(entry.id)) stacked.insert(entry.id);
    }
    for (const std::int64_t id : ids) {
        if (stacked.insert(id).second) document.stack_order.push_back(CanvasStackItem::placement(id));
    }
    // Every other cached asset keeps the image it had: only the replaced ones are looked for.
    if (!maybe_unused.empty()) {
        for (const CanvasImage& image : document.images) maybe_unused.erase(image.asset_id());
        for (const std::int64_t asset : maybe_unused) render.cached_preview_pixels.erase(asset);
    }
    return statuses;
}

util::Status CanvasState::add_reference_item(data::board_item::BoardItemWithAsset record) {
    std::vector<data::board_item::BoardItemWithAsset> one;
    one.push_back(std::move(record));
    return std::move(add_reference_items(std::move(one)).front());
}

std::vector<util::Status> CanvasState::add_reference_items(std::vector<data::board_item::BoardItemWithAsset> records) {
    std::vector<util::Status> statuses;
    statuses.reserve(records.size());
    // The first image of each asset, found in one pass: a paste of thousands must not walk the board per item.
    std::unordered_map<std::int64_t, std::size_t> first_of_asset;
    for (std::size_t at = 0; at < document.images.size(); ++at) first_of_asset.try_emplace(document.images[at].asset_id(), at);

    std::vector<CanvasImage> added;
    added.reserve(records.size());
    for (auto& record : records) {
        const auto source = first_of_asset.find(record.asset.id);
        if (source == first_of_asset.end()) {
            statuses.push_back(util::fail(util::format("missing source texture for asset {}", record.asset.id)));
            continue;
        }
        const CanvasImage& shown = document.images[source->second];
        // The copy shows the source's pixels but records the working tier, whatever tier the source had.
        added.push_back(CanvasImage{std::move(record), shown.animation, shown.texture, 1});
        statuses.emplace_back();
    }
    if (added.empty()) return statuses;

    std::unordered_set<std::int64_t> stacked;
    for (const CanvasStackItem& entry : document.stack_order) {
        if (entry.kind == CanvasStackItemKind::Placement) stacked.insert(entry.id);
    }
    for (const CanvasImage& image : added) {
        if (stacked.insert(image.id()).second) document.stack_order.push_back(CanvasStackItem::placement(image.id()));
    }
    insert_images_by_z_index(std::move(added));
    return statuses;
}

void CanvasState::restore_item_records(std::span<const data::board_item::BoardItem> stored) {
    bool restacked = false;
    for (const auto& item : stored) {
        CanvasImage* image = find_image(item.id);
        if (!image || image->record.item == item) continue;
        restacked = restacked || image->record.item.z_index != item.z_index;
        image->record.item = item;
    }
    if (restacked) sort_images_by_z_index();
}

std::optional<data::board_item::BoardItemWithAsset> CanvasState::record_for_item_id(std::int64_t id) const {
    if (const auto* image = find_image(id)) return image->record;
    return std::nullopt;
}

std::vector<std::int64_t> CanvasState::delete_items(std::span<const std::int64_t> ids) {
    std::vector<std::int64_t> removed;
    if (ids.empty()) return removed;
    auto listed = [&](std::int64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };

    for (const auto& image : document.images) {
        if (listed(image.id())) removed.push_back(image.id());
    }
    std::erase_if(document.images, [&](const CanvasImage& image) { return listed(image.id()); });

    auto was_removed = [&](std::int64_t id) { return std::find(removed.begin(), removed.end(), id) != removed.end(); };
    std::erase_if(document.selected_item_ids, was_removed);
    std::erase_if(document.stack_order, [&](const CanvasStackItem& entry) {
        return entry.kind == CanvasStackItemKind::Placement && was_removed(entry.id);
    });
    std::erase_if(document.dirty_item_ids, was_removed);
    std::erase_if(interaction.crop_pending_ids, was_removed);
    std::erase_if(render.pending_tier_loads, [&](const auto& entry) { return was_removed(entry.first); });

    interaction.move_drag.reset();
    interaction.image_transform.reset();
    interaction.textbox_transform.reset();
    interaction.annotation_drag.reset();
    interaction.marquee.reset();
    interaction.crop_drag.reset();
    interaction.draft_kind.reset();
    interaction.pending_crop_request.reset();

    drop_unused_preview_pixels();
    return removed;
}

std::vector<std::int64_t> CanvasState::delete_selected_images() {
    const std::vector<std::int64_t> ids = document.selected_item_ids;
    return delete_items(ids);
}

std::vector<std::int64_t> CanvasState::remove_assets(std::span<const std::int64_t> asset_ids) {
    std::vector<std::int64_t> ids;
    for (const auto& image : document.images) {
        if (std::find(asset_ids.begin(), asset_ids.end(), image.asset_id()) != asset_ids.end()) {
            ids.push_back(image.id());
        }
    }
    return delete_items(ids);
}

void CanvasState::add_import_placeholder(std::uint64_t request_id, std::string label, float center_x, float center_y,
                                         float width, float height) {
    remove_import_placeholder(request_id);
    interaction.import_placeholders.push_back({std::move(label), request_id, {center_x, center_y}, {width, height}});
}

void CanvasState::remove_import_placeholder(std::uint64_t request_id) {
    std::erase_if(interaction.import_placeholders,
                  [&](const import_intake::CanvasImportPlaceholder& p) { return p.request_id == request_id; });
}

void CanvasState::set_hover_preview_placeholders(std::vector<geometry::CenterSize> rects) {
    interaction.hover_preview_placeholders.clear();
    for (const auto& rect : rects) interaction.hover_preview_placeholders.push_back({{}, 0, rect.center, rect.size});
}

void CanvasState::clear_move_preview_placeholders() { interaction.move_preview_placeholders.clear(); }

void CanvasState::clear_search_drag_preview() { interaction.search_drag_preview.reset(); }

void CanvasState::request_image_tier_load(std::int64_t id, std::uint8_t tier) {
    if (const auto* image = find_image(id)) request_image_tier_load(*image, tier);
}

void CanvasState::request_image_tier_load(const CanvasImage& image, std::uint8_t tier) {
    if (tier <= image.tier) return;
    auto [entry, inserted] = render.pending_tier_loads.try_emplace(image.id(), tier);
    if (!inserted && entry->second < tier) entry->second = tier;
}

std::optional<AnimationFrameUpdate> CanvasState::advance_animated_image(std::int64_t id, double clock) {
    auto* image = find_image(id);
    if (!image || !image->animation || image->animation->frames.empty()) return std::nullopt;
    auto& animation = *image->animation;

    // Frames of 0.01 s or less (NaN included) play for 0.01 s, so a zero delay cannot stall the loop.
    constexpr double kShortestDelay = 0.01;
    auto duration = [](const AnimatedCanvasFrame& frame) {
        return frame.delay_secs > 0.01f ? static_cast<double>(frame.delay_secs) : kShortestDelay;
    };
    double total = 0.0;
    for (const auto& frame : animation.frames) total += duration(frame);
    if (!(total > kShortestDelay)) total = kShortestDelay;

    double u = geometry::positive_remainder(clock, total);
    std::size_t index = animation.frames.size() - 1;
    for (std::size_t i = 0; i < animation.frames.size(); ++i) {
        const double d = duration(animation.frames[i]);
        if (u <= d) {
            index = i;
            break;
        }
        u -= d;
    }
    if (index == animation.current_frame) return std::nullopt;
    animation.current_frame = index;
    return AnimationFrameUpdate{animation.frames[index].rgba, animation.frame_width, animation.frame_height};
}

}  // namespace canvas
