// Images joining the canvas from loaded previews: textures, replacement, cached pixels and refused buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "canvas/canvas.hpp"
#include "import_items/import_items.hpp"
#include "support/canvas_fixtures.hpp"
#include "support/fake_texture_factory.hpp"

namespace {

using canvas::CanvasState;
using canvas::CanvasTexture;
using canvas::PixelBytes;
using data::board_item::CanvasStackItem;
using jobs::import::ImportedPreviewTexture;
using jobs::import::LoadedCanvasItem;
using support::FakeTextureFactory;
using support::make_record;

// Four bytes per pixel, all of one value: solid(2, 2, 7) is 16 sevens. The cast comes first so
// that the whole product is computed as std::size_t and not in 32 bits.
PixelBytes solid(std::uint32_t width, std::uint32_t height, std::uint8_t value) {
    return PixelBytes(static_cast<std::size_t>(width) * height * 4, value);
}

// A complete 2x2 preview around the record for the given fields. Tests that need another kind of
// preview overwrite pixels, sides, content or animation on the result. The value is the byte that
// fills the buffer, so two previews of one asset can be told apart by their pixels.
LoadedCanvasItem loaded(const support::RecordFields& fields, std::uint8_t tier = 1, std::uint8_t value = 7) {
    LoadedCanvasItem item;
    item.record = make_record(fields);
    item.pixels = std::make_shared<const PixelBytes>(solid(2, 2, value));
    item.width = 2;
    item.height = 2;
    item.tier = tier;
    return item;
}

// The item id and the asset id differ on purpose: the texture name is built from both, the pixel
// cache is keyed by the asset (4), and the stack entry by the item (9).
TEST(CanvasLoadedItem, PixelsBecomeANamedTextureAndACachedCopy) {
    FakeTextureFactory textures;
    CanvasState state;
    ASSERT_TRUE(state.add_loaded_item(textures, loaded({.id = 9, .asset_id = 4}, 0)));
    ASSERT_EQ(state.document.images.size(), 1u);
    const auto& image = state.document.images[0];
    EXPECT_EQ(image.tier, 0);
    // std::get throws when the variant holds another alternative, so this line also checks that
    // the pixels became a Gui texture.
    EXPECT_EQ(std::get<CanvasTexture::Gui>(image.texture.value).texture.name(), "asset-4-item-9");
    ASSERT_EQ(textures.uploads.size(), 1u);
    // 2 x 2 pixels of 4 bytes give the 16 bytes expected, all with the fixture's default value 7.
    EXPECT_EQ(textures.uploads[0].rgba, std::vector<std::uint8_t>(16, 7));
    EXPECT_EQ(*state.render.cached_preview_pixels.at(4), solid(2, 2, 7));
    EXPECT_EQ(state.document.stack_order, std::vector<CanvasStackItem>{CanvasStackItem::placement(9)});
    EXPECT_TRUE(state.document.dirty_item_ids.empty()) << "it comes from the library as it is";
    EXPECT_FALSE(image.animation);
}

// Images 1 and 2 share asset 10, and images 2 and 3 share z index 1. This lets one replacement
// show both what happens to the shared pixels and where the new image lands among its equals.
TEST(CanvasLoadedItem, ReplacingAnImageKeepsOneImageAndOneStackEntry) {
    FakeTextureFactory textures;
    CanvasState state;
    ASSERT_TRUE(state.add_loaded_item(textures, loaded({.id = 1, .asset_id = 10, .z_index = 0})));
    ASSERT_TRUE(state.add_loaded_item(textures, loaded({.id = 2, .asset_id = 10, .z_index = 1})));
    ASSERT_TRUE(state.add_loaded_item(textures, loaded({.id = 3, .asset_id = 30, .z_index = 1})));
    // Two loads are pending, one written straight into the map and one asked for through the
    // method. Only the one whose item arrives below may disappear.
    state.render.pending_tier_loads[2] = 2;
    state.request_image_tier_load(3, 2);

    // Image 2 again, at the detail tier: it replaces the old one and, like any image added, goes after the
    // others of its z index (the sort is stable).
    ASSERT_TRUE(state.add_loaded_item(textures, loaded({.id = 2, .asset_id = 10, .z_index = 1}, 2, 9)));
    ASSERT_EQ(state.document.images.size(), 3u);
    // The images joined as 1, 2, 3. Taking the old image 2 out and adding the new one gives 1, 3,
    // 2, and the sort by z index (0, 1, 1) leaves that order alone.
    EXPECT_EQ(state.document.images[0].id(), 1);
    EXPECT_EQ(state.document.images[1].id(), 3);
    EXPECT_EQ(state.document.images[2].id(), 2);
    EXPECT_EQ(state.document.images[2].tier, 2);
    EXPECT_EQ(state.document.stack_order.size(), 3u) << "no second entry for image 2";
    EXPECT_FALSE(state.render.pending_tier_loads.contains(2)) << "the load it asked for has arrived";
    EXPECT_TRUE(state.render.pending_tier_loads.contains(3));
    // The cache holds one buffer per asset, so the nines replace the sevens although image 1 shows
    // the same asset and was not loaded again.
    EXPECT_EQ(*state.render.cached_preview_pixels.at(10), solid(2, 2, 9)) << "the latest preview replaces the pixels";
    // The old texture of image 2 came from the second upload. Exactly one release is expected, so
    // the textures of images 1 and 3 have to stay.
    EXPECT_EQ(textures.releases, std::vector<std::uint64_t>{2}) << "the replaced texture is released";
    EXPECT_TRUE(state.document.dirty_item_ids.empty());
}

// Cached pixels belong to an asset, so they may go only when no image shows that asset any more.
// After three joins asset 10 is shown by image 1 alone and asset 20 by images 2 and 3. The two
// replacements then cover the case where the last user leaves and the case where others remain.
TEST(CanvasLoadedItem, ReplacingWithAnotherAssetDropsTheOldAssetsPixels) {
    FakeTextureFactory textures;
    CanvasState state;
    ASSERT_TRUE(state.add_loaded_item(textures, loaded({.id = 1, .asset_id = 10})));
    ASSERT_TRUE(state.add_loaded_item(textures, loaded({.id = 2, .asset_id = 20})));
    ASSERT_TRUE(state.add_loaded_item(textures, loaded({.id = 3, .asset_id = 20})));
    // Image 1 moves from asset 10 to asset 20, which leaves asset 10 without an image.
    ASSERT_TRUE(state.add_loaded_item(textures, loaded({.id = 1, .asset_id = 20})));
    EXPECT_FALSE(state.render.cached_preview_pixels.contains(10)) << "no image of asset 10 is left";
    // Image 2 moves from asset 20 to asset 30. Dropping the old asset's pixels without looking at
    // the other images would take them from images 1 and 3.
    ASSERT_TRUE(state.add_loaded_item(textures, loaded({.id = 2, .asset_id = 30})));
    EXPECT_TRUE(state.render.cached_preview_pixels.contains(20)) << "images 1 and 3 still show asset 20";
}

// Pixels that went to a native texture are not kept (the crop flow reads the tier file again), nor are an SVG's.
TEST(CanvasLoadedItem, NativeAndSvgPreviewsUploadNothingAndKeepNoPixels) {
    FakeTextureFactory textures;
    CanvasState state;
    // This item still carries the 16 bytes that loaded() puts in. The upload and the cache
    // therefore have to be decided by the content and not by whether pixels are present.
    auto native = loaded({.id = 1, .asset_id = 10});
    native.content.value = ImportedPreviewTexture::Native{
        jobs::import::NativeTextureHandle::from_registered_texture(5, 2, 2, std::nullopt, {})};
    ASSERT_TRUE(state.add_loaded_item(textures, std::move(native)));
    EXPECT_FALSE(state.render.cached_preview_pixels.contains(10));

    auto svg = loaded({.id = 2, .asset_id = 20, .mime_type = "image/svg+xml"});
    // An SVG item arrives without a pixel buffer, so adding it has to succeed with a null pointer
    // here.
    svg.pixels = nullptr;
    svg.content.value = ImportedPreviewTexture::Svg{"bytes://asset-svg-20.svg", nullptr, 64, 32};
    ASSERT_TRUE(state.add_loaded_item(textures, std::move(svg)));
    EXPECT_FALSE(state.render.cached_preview_pixels.contains(20));
    EXPECT_TRUE(std::holds_alternative<CanvasTexture::Svg>(state.find_image(2)->texture.value));
    EXPECT_TRUE(std::holds_alternative<CanvasTexture::Native>(state.find_image(1)->texture.value));
    // The factory is new in this test and shared by both items, so an empty list covers the native
    // and the SVG preview together.
    EXPECT_TRUE(textures.uploads.empty());
}

TEST(CanvasLoadedItem, AnimationFramesAreTakenOverInOrder) {
    FakeTextureFactory textures;
    CanvasState state;
    auto item = loaded({.id = 1});
    // Two frames with different bytes and delays, followed by the frame width and height. Swapped
    // frames would show in both the pixels and the delay checked below.
    item.animation = jobs::image_formats::AnimatedPreview{{{solid(2, 2, 1), 0.05f}, {solid(2, 2, 2), 0.1f}}, 2, 2};
    ASSERT_TRUE(state.add_loaded_item(textures, std::move(item)));
    const auto& animation = state.document.images[0].animation;
    // The assertion ends the test when there is no animation, so the lines below can dereference
    // it.
    ASSERT_TRUE(animation);
    ASSERT_EQ(animation->frames.size(), 2u);
    EXPECT_EQ(animation->frames[1].rgba, solid(2, 2, 2));
    // The delay is passed on without arithmetic, so an exact comparison of floats is fine here.
    EXPECT_EQ(animation->frames[1].delay_secs, 0.1f);
    EXPECT_EQ(animation->current_frame, 0u);
    EXPECT_EQ(animation->frame_width, 2u);
    EXPECT_EQ(animation->frame_height, 2u);
}

// A buffer one byte short, or a zero side, never reaches the factory (which reads like GL: the sanitizer
// would catch it); the record still joins the canvas with an empty texture, and the text comes back.
TEST(CanvasLoadedItem, RefusedBufferStillAppliesTheRecordWithAnEmptyTexture) {
    // The buffer length is given apart from the sides, so that the two can disagree.
    struct Case {
        std::uint32_t width, height;
        std::size_t length;
        const char* message;
    };
    // A 2x2 image needs 16 bytes, so 15 is one short. A 0x2 image needs 0 bytes and gets 0, so a
    // check of the length alone would accept it: the zero side has to be refused for itself.
    const Case cases[] = {
        {2, 2, 15, "cannot upload texture asset-4-item-9: 15 bytes for 2x2 pixels"},
        {0, 2, 0, "cannot upload texture asset-4-item-9: 0 bytes for 0x2 pixels"},
    };
    for (const auto& c : cases) {
        FakeTextureFactory textures;
        CanvasState state;
        state.request_image_tier_load(9, 2);
        auto item = loaded({.id = 9, .asset_id = 4, .x = 33}, 2);
        item.pixels = std::make_shared<const PixelBytes>(c.length, 1);
        item.width = c.width;
        item.height = c.height;
        const auto added = state.add_loaded_item(textures, std::move(item));
        // The result is known to be a failure before error() is read from it.
        ASSERT_FALSE(added);
        EXPECT_EQ(added.error(), c.message);
        EXPECT_TRUE(textures.uploads.empty());
        ASSERT_EQ(state.document.images.size(), 1u);
        const auto& image = state.document.images[0];
        EXPECT_EQ(image.record.item.x, 33.0f);
        EXPECT_EQ(image.tier, 2);
        // The refused image still holds the Gui alternative, only with an empty texture in it.
        // Code that reads an image's texture has to expect that state.
        EXPECT_TRUE(std::get<CanvasTexture::Gui>(image.texture.value).texture.empty());
        EXPECT_EQ(state.document.stack_order.size(), 1u);
    }
}

}  // namespace

namespace {

// Images loaded in any order, replacements included, end up as a stable sort by z index of the images in the
// order they joined would have them, also after something left the list out of order.
TEST(CanvasLoadedItem, LoadOrderMatchesAStableSortOfTheJoinOrder) {
    // The seed is fixed, so a failing trial comes back on the next run. The engine's numbers are
    // the same everywhere, but the distributions may turn them into other values with another
    // standard library.
    std::mt19937 rng(5);
    // Each trial joins 60 items with ids from 1 to 60, so many ids come up twice and become
    // replacements. The z index has only ten values, which makes ties common, and ties are what a
    // stable sort is about.
    std::uniform_int_distribution<std::int64_t> id_of(1, 60);
    std::uniform_int_distribution<std::int32_t> z_of(-3, 6);
    for (int trial = 0; trial < 20; ++trial) {
        FakeTextureFactory textures;
        CanvasState state;
        std::vector<std::pair<std::int64_t, std::int32_t>> joined;  // id and z index, in join order
        // Joins an item on the canvas and in the model alike. A replacement in the model is an
        // erase followed by an append, so the item loses its old place among equals. The assertion
        // inside returns only from this lambda and not from the test.
        auto join = [&](std::int64_t id, std::int32_t z) {
            std::erase_if(joined, [&](const auto& entry) { return entry.first == id; });
            joined.emplace_back(id, z);
            ASSERT_TRUE(state.add_loaded_item(textures, loaded({.id = id, .asset_id = id % 7, .z_index = z})));
        };
        for (int i = 0; i < 40; ++i) join(id_of(rng), z_of(rng));
        if (trial % 2 == 1 && state.document.images.size() > 1) {
            // Out of order, as a change of z index leaves the list until the next sort.
            std::reverse(state.document.images.begin(), state.document.images.end());
            // The model has to be reversed too, because the list as it stands decides ties from
            // here on. If A and B joined in that order with equal z index, the reversed list has B
            // before A, and the next sort keeps it so.
            std::reverse(joined.begin(), joined.end());
        }
        // The first of these joins meets an unsorted list in the odd trials, so the result must
        // not depend on the list being in order beforehand.
        for (int i = 0; i < 20; ++i) join(id_of(rng), z_of(rng));

        std::stable_sort(joined.begin(), joined.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        std::vector<std::int64_t> expected;
        for (const auto& entry : joined) expected.push_back(entry.first);
        std::vector<std::int64_t> actual;
        for (const auto& image : state.document.images) actual.push_back(image.id());
        ASSERT_EQ(actual, expected) << "trial " << trial;
    }
}

}  // namespace

namespace {

// What a test can compare of two canvases: images (id, asset, tier, texture name) in order, the stacking order,
// the assets with cached pixels and the pending tier loads.
struct Snapshot {
    // The texture name is the empty string for an image whose texture is not a Gui texture.
    std::vector<std::tuple<std::int64_t, std::int64_t, int, std::string>> images;
    std::vector<CanvasStackItem> stack_order;
    std::vector<std::int64_t> cached_assets;
    std::vector<std::int64_t> pending_tiers;

    // The comparison goes member by member, and for the vectors element by element, so a different
    // order counts as a difference.
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot_of(const CanvasState& state) {
    Snapshot s;
    for (const auto& image : state.document.images) {
        // get_if gives null for another alternative, where std::get would throw.
        const auto* gui = std::get_if<CanvasTexture::Gui>(&image.texture.value);
        s.images.emplace_back(image.id(), image.asset_id(), image.tier, gui ? gui->texture.name() : "");
    }
    s.stack_order = state.document.stack_order;
    // Only the asset ids are recorded and not their pixels. They are sorted below so that the
    // order in which the map is walked does not matter.
    for (const auto& [asset, pixels] : state.render.cached_preview_pixels) s.cached_assets.push_back(asset);
    std::sort(s.cached_assets.begin(), s.cached_assets.end());
    for (const auto& [id, tier] : state.render.pending_tier_loads) s.pending_tiers.push_back(id);
    return s;
}

// A board's images joining in batches (repeats within a batch, replacements by another asset, refused buffers,
// a list left out of z order) end exactly as the same items added one at a time.
TEST(CanvasLoadedItem, ABatchEndsAsAddingTheItemsOneByOne) {
    std::mt19937 rng(17);
    // Up to 25 draws from 40 ids make repeats within one batch and across rounds likely. The batch
    // size may also be 0, which covers the empty batch.
    std::uniform_int_distribution<std::int64_t> id_of(1, 40);
    std::uniform_int_distribution<std::int32_t> z_of(-2, 5);
    std::uniform_int_distribution<std::size_t> batch_size(0, 25);
    for (int trial = 0; trial < 12; ++trial) {
        FakeTextureFactory one_textures;
        FakeTextureFactory batch_textures;
        CanvasState one_by_one;
        CanvasState batched;
        // Both canvases start with the same leftovers: stack entries without an annotation or
        // image behind them, and pending loads. Ids 4 and 7 can be drawn below, while 50 lies
        // outside the range, so no item ever arrives for it.
        for (CanvasState* state : {&one_by_one, &batched}) {
            state->document.stack_order = {CanvasStackItem::annotation(3), CanvasStackItem::placement(5)};
            state->render.pending_tier_loads = {{4, 2}, {7, 1}, {50, 2}};
        }
        for (int round = 0; round < 4; ++round) {
            // In trials 2, 5, 8 and 11 the third round starts from a reversed list, on both
            // canvases alike.
            if (trial % 3 == 2 && round == 2) {
                for (CanvasState* state : {&one_by_one, &batched}) {
                    std::reverse(state->document.images.begin(), state->document.images.end());
                }
            }
            std::vector<LoadedCanvasItem> batch;
            std::vector<LoadedCanvasItem> copies;
            const std::size_t count = batch_size(rng);
            for (std::size_t i = 0; i < count; ++i) {
                const std::int64_t id = id_of(rng);
                // The asset changes with the round and with the parity of i, so an id that returns
                // often brings another asset. Id 10 in round 0 has asset 1 at an even i and asset
                // 2 at an odd one.
                auto item = loaded({.id = id, .asset_id = (id + round + static_cast<std::int64_t>(i % 2)) % 9,
                                    .z_index = z_of(rng)},
                                   static_cast<std::uint8_t>(i % 3));
                // With at most 25 items this hits i = 5 and i = 16, so refused items stand between
                // accepted ones.
                if (i % 11 == 5) item.width = 0;  // refused by the upload, still joins
                // Each canvas consumes its items by move and so needs its own. The z index is read
                // back from the first item, as a second draw would give another value.
                copies.push_back(loaded({.id = id, .asset_id = item.record.asset.id,
                                         .z_index = item.record.item.z_index}, item.tier));
                copies.back().width = item.width;
                batch.push_back(std::move(item));
            }
            std::vector<std::string> expected_errors;
            for (auto& item : copies) {
                const auto added = one_by_one.add_loaded_item(one_textures, std::move(item));
                // An empty string stands for success, so results and error texts can be compared
                // in one list.
                expected_errors.push_back(added ? "" : added.error());
            }
            const auto statuses = batched.add_loaded_items(batch_textures, std::move(batch));
            // There is one status per item, in the order of the batch. The assertion also keeps
            // the index below within both lists.
            ASSERT_EQ(statuses.size(), expected_errors.size());
            for (std::size_t i = 0; i < statuses.size(); ++i) {
                EXPECT_EQ(statuses[i] ? "" : statuses[i].error(), expected_errors[i]) << "item " << i;
            }
            // Comparing after every round stops the test at the first round in which the two ways
            // part.
            ASSERT_EQ(snapshot_of(batched), snapshot_of(one_by_one)) << "trial " << trial << ", round " << round;
        }
    }
}

// Lookups by id answer from the list as it is now, also after it was changed behind the canvas's back.
TEST(CanvasLoadedItem, LookupsFollowTheListAfterAnyChange) {
    FakeTextureFactory textures;
    CanvasState state;
    std::vector<LoadedCanvasItem> items;
    // The z index falls as the id rises (id 1 has 6, id 6 has 1), so the sorted list runs 6, 5, 4,
    // 3, 2, 1 and a position cannot be mistaken for an id.
    for (std::int64_t id = 1; id <= 6; ++id) items.push_back(loaded({.id = id, .asset_id = id, .z_index = int(7 - id)}));
    state.add_loaded_items(textures, std::move(items));
    // These lookups come before the changes, so positions remembered from them would be stale
    // afterwards.
    ASSERT_EQ(state.find_image(2)->asset_id(), 2);
    ASSERT_EQ(state.find_image(6), &state.document.images[0]);

    // The list is changed directly and no canvas method hears of it. It now runs 1 to 6, which
    // puts id 6 at index 5 and id 2 at index 1.
    std::reverse(state.document.images.begin(), state.document.images.end());
    EXPECT_EQ(state.find_image(6), &state.document.images[5]);
    EXPECT_EQ(state.find_image(2), &state.document.images[1]);
    // Every remaining image moves down by one: id 2 goes from index 1 to index 0.
    state.document.images.erase(state.document.images.begin());  // id 1 leaves
    EXPECT_EQ(state.find_image(1), nullptr);
    EXPECT_EQ(state.find_image(2), &state.document.images[0]);
    // Id 1 comes back with another asset, so the lookup must neither stay at "not found" nor give
    // the earlier asset 1.
    support::push_image(state, {.id = 1, .asset_id = 40});
    EXPECT_EQ(state.find_image(1)->asset_id(), 40);
    // The deleted ids come back as 2, 3 and not in the order they were asked for.
    EXPECT_EQ(state.delete_items(std::vector<std::int64_t>{3, 2}), (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(state.find_image(2), nullptr);
    EXPECT_EQ(state.find_image(4), &state.document.images[0]);

    state.add_annotation(support::make_textbox(8, 0, 0, 10, 10));
    state.add_annotation(support::make_textbox(9, 0, 0, 10, 10));
    EXPECT_EQ(state.find_annotation(9), &state.document.annotations[1]);
    // Removing annotation 8 moves annotation 9 from index 1 to index 0, so annotation lookups have
    // to follow the list as well.
    state.remove_annotation_locally(8);
    EXPECT_EQ(state.find_annotation(9), &state.document.annotations[0]);
    EXPECT_EQ(state.find_annotation(8), nullptr);
}

}  // namespace
