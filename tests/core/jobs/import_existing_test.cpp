// Loads of existing placements and tier backfills against a real library: the tier sides, a tier written on
// first need and read afterwards, a damaged tier rebuilt, animations from the original, SVGs as bytes, a lost
// original, and an overview made from the working tier.
#include "jobs/import_existing.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "jobs/import_file.hpp"
#include "platform/texture_queue.hpp"
#include "storage/db_cache_tier.hpp"
#include "storage/image_encode.hpp"
#include "support/files.hpp"
#include "support/import_job_fixture.hpp"
#include "util/format.hpp"

namespace {

namespace fs = std::filesystem;
using jobs::import::ExistingLoadSourceKind;
using jobs::import::ImportedPreviewTexture;
using jobs::import::ImportResult;
using jobs::import::LoadedCanvasItem;
using support::failed_of;
using support::loaded_of;

// The name is spelled out here and not asked of the library, so these tests pin the layout on
// disk. The side is part of the name, which means a changed setting looks for a different file and
// does not pick up one of the old size.
fs::path tier_file(const storage::db::Library& library, std::int64_t asset_id, std::string_view tier,
                   std::uint32_t side, std::string_view extension = "jpg") {
    return library.thumbs_dir /
           util::format("asset-{}-canvas-v3-downscale-{}-{}.{}", asset_id, tier, side, extension);
}

// Tier sides by hand from the rule: overview min(s, 256), working s, detail max(s, 4096).
TEST(LoadExisting, TierSidesFollowTheSetting) {
    struct Case {
        std::uint32_t setting, overview, working, detail;
    };
    // For 2000 the sides are min(2000, 256) = 256, 2000 and max(2000, 4096) = 4096. The setting
    // 5000 lifts the detail side above its floor, and 100 pulls the overview below its cap. Tiers
    // are numbered 0 for overview, 1 for working and 2 for detail.
    const Case cases[] = {{2000, 256, 2000, 4096}, {5000, 256, 5000, 5000}, {100, 100, 100, 4096}};
    for (const auto& c : cases) {
        EXPECT_EQ(storage::db::cache_tier_max_side(c.setting, 0), c.overview) << c.setting;
        EXPECT_EQ(storage::db::cache_tier_max_side(c.setting, 1), c.working) << c.setting;
        EXPECT_EQ(storage::db::cache_tier_max_side(c.setting, 2), c.detail) << c.setting;
    }
}

TEST(LoadExisting, MissingTierIsWrittenOnceThenRead) {
    support::ImportJobFixture f;
    const LoadedCanvasItem imported = f.import_file(f.write_png("a.png", 300, 200));
    const fs::path working = tier_file(f.library(), imported.record.asset.id, "working", 2000);
    // fs::remove returns true only if there was something to delete, so this also proves that the
    // import had written the working tier.
    ASSERT_TRUE(fs::remove(working));

    const auto first = jobs::import::load_existing(f.library(), f.load_request(imported.record, 1), nullptr);
    const LoadedCanvasItem& written = loaded_of(first);
    ASSERT_TRUE(written.load_diagnostics);
    // The source kind is Cache although the file did not exist when the load began. The load
    // writes the tier and reports that file as its source, so tier_written is what tells a fresh
    // tier from a found one.
    EXPECT_EQ(written.load_diagnostics->source_kind, ExistingLoadSourceKind::Cache);
    EXPECT_TRUE(written.load_diagnostics->tier_written);
    EXPECT_EQ(written.load_diagnostics->path, working);
    EXPECT_EQ(written.load_diagnostics->file_size, fs::file_size(working));
    // The image is smaller than the 2000 pixel side, and a tier does not enlarge it.
    EXPECT_EQ(std::make_pair(written.width, written.height), std::make_pair(300u, 200u));
    // Load requests of the fixture carry the id 11 and file requests 7, so an id left over from
    // the import would be caught.
    EXPECT_EQ(written.request_id, std::optional<std::uint64_t>(11));
    EXPECT_EQ(written.tier, 1);
    EXPECT_EQ(written.import_kind, jobs::import::ImportKind::LoadExisting);

    // The same request again, now with the file in place: the path is the same, but nothing is
    // written.
    const auto second = jobs::import::load_existing(f.library(), f.load_request(imported.record, 1), nullptr);
    const LoadedCanvasItem& read = loaded_of(second);
    EXPECT_EQ(read.load_diagnostics->source_kind, ExistingLoadSourceKind::Cache);
    EXPECT_FALSE(read.load_diagnostics->tier_written);
    EXPECT_EQ(read.load_diagnostics->path, working);

    // The overview is a tier of its own, shrunk to fit 256 (200 × 256 / 300 = 170.7, rounded down).
    const auto overview = jobs::import::load_existing(f.library(), f.load_request(imported.record, 0), nullptr);
    EXPECT_EQ(std::make_pair(loaded_of(overview).width, loaded_of(overview).height), std::make_pair(256u, 170u));
    EXPECT_TRUE(fs::is_regular_file(tier_file(f.library(), imported.record.asset.id, "overview", 256)));
}

TEST(LoadExisting, DamagedTierIsDeletedAndRebuilt) {
    support::ImportJobFixture f;
    const LoadedCanvasItem imported = f.import_file(f.write_png("a.png", 40, 30));
    const fs::path working = tier_file(f.library(), imported.record.asset.id, "working", 2000);
    // The file exists under the right name but cannot be decoded, so a check for existence alone
    // would accept it.
    support::write_file(working, "garbage where a JPEG should be");

    const auto result = jobs::import::load_existing(f.library(), f.load_request(imported.record, 1), nullptr);
    const LoadedCanvasItem& item = loaded_of(result);
    // The load still succeeds. The flag shows that it replaced the tier, and the size of 40 × 30
    // shows that the pixels came from the original.
    EXPECT_TRUE(item.load_diagnostics->tier_written);
    EXPECT_EQ(std::make_pair(item.width, item.height), std::make_pair(40u, 30u));
    // This has to hold before the size is asked for, because fs::file_size throws on a missing
    // file.
    ASSERT_TRUE(fs::is_regular_file(working));
    // The garbage text is 30 bytes long, so a file above 100 bytes cannot be that text left in
    // place.
    EXPECT_GT(fs::file_size(working), 100u);
    EXPECT_TRUE(jobs::image_formats::decode_image_file(working));
}

TEST(LoadExisting, AnimatedGifComesFromItsOriginalAtEveryTier) {
    support::ImportJobFixture f;
    const LoadedCanvasItem imported = f.import_file(f.write_animated_gif("anim.gif"));
    for (std::uint8_t tier : {0, 1, 2}) {
        // A std::uint8_t would be streamed as a character, hence the cast to int.
        SCOPED_TRACE(static_cast<int>(tier));
        const auto result = jobs::import::load_existing(f.library(), f.load_request(imported.record, tier), nullptr);
        const LoadedCanvasItem& item = loaded_of(result);
        ASSERT_TRUE(item.animation);
        EXPECT_EQ(item.animation->frames.size(), 2u);
        // The tiers are still JPEGs, which cannot hold a second frame. The original is therefore
        // the source even when a tier of the requested number exists.
        EXPECT_EQ(item.load_diagnostics->source_kind, ExistingLoadSourceKind::Original);
        EXPECT_EQ(item.load_diagnostics->path, imported.record.asset.original_path);
        EXPECT_TRUE(std::holds_alternative<ImportedPreviewTexture::NoGpuTexture>(item.content.value));
        ASSERT_TRUE(item.pixels);
        // The still pixels are those of the first frame, so a caller that ignores the animation
        // still has a picture to show.
        EXPECT_EQ(*item.pixels, item.animation->frames.front().rgba);
        EXPECT_EQ(item.tier, tier);
    }
}

TEST(LoadExisting, SvgArrivesAsBytesUnderTheOriginalsKey) {
    support::ImportJobFixture f;
    const LoadedCanvasItem imported = f.import_file(
        f.write_text("d.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="30" height="20"/>)"));
    // The request asks for the overview, tier 0, but a drawing has no raster tiers, so the tier
    // number does not change what arrives.
    const auto result = jobs::import::load_existing(f.library(), f.load_request(imported.record, 0), nullptr);
    const LoadedCanvasItem& item = loaded_of(result);
    const auto* svg = std::get_if<ImportedPreviewTexture::Svg>(&item.content.value);
    ASSERT_NE(svg, nullptr);
    // The key is derived from the stored original's path. Import and later loads therefore arrive
    // at the same key for the same drawing.
    EXPECT_EQ(svg->uri, jobs::import::svg_uri(imported.record.asset.original_path));
    EXPECT_EQ(std::make_pair(item.width, item.height), std::make_pair(30u, 20u));
    // Nothing was rasterised for display and no tier file was read, so both the pixels and the
    // load diagnostics stay empty.
    EXPECT_FALSE(item.pixels);
    EXPECT_FALSE(item.load_diagnostics);
}

TEST(LoadExisting, LostOriginalWithoutTierFailsLabelledWithTheOriginal) {
    support::ImportJobFixture f;
    const LoadedCanvasItem imported = f.import_file(f.write_png("a.png", 40, 30));
    // Both sources of the working tier have to go. With the working file left in place, the load
    // could be served from it without the original.
    fs::remove(imported.record.asset.original_path);
    fs::remove(tier_file(f.library(), imported.record.asset.id, "working", 2000));

    const auto result = jobs::import::load_existing(f.library(), f.load_request(imported.record, 1), nullptr);
    const auto& failed = failed_of(result);
    EXPECT_EQ(failed.label, imported.record.asset.original_path.string());
    // The part after the colon is the system's text for ENOENT. The original is the last source
    // tried, so its error is the one reported.
    EXPECT_EQ(failed.message, "failed to open image: No such file or directory");
    EXPECT_EQ(failed.board_id, f.board_id());
    EXPECT_EQ(failed.request_id, std::optional<std::uint64_t>(11));
    // The placement exists already when a load fails, so its id is known here. A failed file
    // import has none to give.
    EXPECT_EQ(failed.item_id, imported.record.item.id);
}

TEST(LoadExisting, WithARenderStateAStillGetsANativeTexture) {
    support::ImportJobFixture f;
    const LoadedCanvasItem imported = f.import_file(f.write_png("a.png", 40, 30));
    // Passing a queue where the other tests pass nullptr is what makes a still image come back as
    // a native texture.
    const auto queue = platform::texture_queue::TextureQueue::create();
    auto request = f.load_request(imported.record, 1);
    request.max_texture_side = 16;  // the display pixels shrink to the GPU's bound
    const auto result = jobs::import::load_existing(f.library(), request, queue);
    const LoadedCanvasItem& item = loaded_of(result);
    // The longer side, 40, is cut to 16 and the shorter follows: 30 × 16 / 40 = 12.
    EXPECT_EQ(std::make_pair(item.width, item.height), std::make_pair(16u, 12u));
    EXPECT_TRUE(std::holds_alternative<ImportedPreviewTexture::Native>(item.content.value));
    EXPECT_EQ(item.load_diagnostics->width, 40u);  // as read from the tier file
}

TEST(BackfillCacheTier, OverviewReusesAWorkingTierOfTheSameSide) {
    support::ImportJobFixture f;
    auto request = f.file_request(f.write_png("a.png", 300, 300));
    // With a setting of 200 the overview side is min(200, 256) = 200, the same as the working
    // side. The two tiers then differ in name but not in size.
    request.placement.canvas_image_max_side = 200;
    const auto imported = loaded_of(jobs::import::import_path(f.library(), request, nullptr));
    ASSERT_TRUE(fs::is_regular_file(tier_file(f.library(), imported.record.asset.id, "working", 200)));
    // Without its original the backfill can only have read the working file.
    fs::remove(imported.record.asset.original_path);

    // The braces hold the asset's record, the setting of 200 and the tier number 0.
    const auto result = jobs::import::backfill_cache_tier(f.library(), {imported.record, 200, 0});
    // The parentheses around the expected value are needed: the preprocessor does not treat braces
    // as grouping, so the comma inside them would split the macro's arguments.
    EXPECT_EQ(std::get<ImportResult::BackfillDone>(result.value),
              (ImportResult::BackfillDone{imported.record.asset.id, 0}));
    EXPECT_TRUE(fs::is_regular_file(tier_file(f.library(), imported.record.asset.id, "overview", 200)));
}

// After an import the overview comes from the working file at the setting's side, never from the original
// while that file exists; without it the original is decoded.
TEST(BackfillCacheTier, OverviewIsShrunkFromTheWorkingFileElseFromTheOriginal) {
    support::ImportJobFixture f;
    const LoadedCanvasItem imported = f.import_file(f.write_png("a.png", 600, 400));
    const std::int64_t asset_id = imported.record.asset.id;
    const fs::path overview = tier_file(f.library(), asset_id, "overview", 256);
    const fs::path working = tier_file(f.library(), asset_id, "working", 2000);
    // The import wrote both tiers from its one decode.
    ASSERT_TRUE(fs::is_regular_file(overview));
    ASSERT_TRUE(fs::is_regular_file(working));

    fs::remove(overview);
    // The arguments after the asset are the wanted side 256, the tier 0 and the setting 2000. The
    // setting is needed because the working file's name contains it.
    const auto from_working =
        jobs::import::backfill_canvas_image_cache(f.library(), imported.record.asset, 256, 0, 2000);
    ASSERT_TRUE(from_working) << from_working.error();
    EXPECT_EQ(from_working->source, working);
    EXPECT_EQ(from_working->path, overview);
    // 400 × 256 / 600 = 170.7, rounded down. The same size is expected from either source, so only
    // the source path tells the two cases apart.
    EXPECT_EQ(std::make_pair(from_working->width, from_working->height), std::make_pair(256u, 170u));

    // The overview written by the first call is still there, yet the second call makes it again.
    // This function does not stop at an existing file; backfill_cache_tier does, as the next test
    // shows.
    fs::remove(working);
    const auto from_original =
        jobs::import::backfill_canvas_image_cache(f.library(), imported.record.asset, 256, 0, 2000);
    ASSERT_TRUE(from_original) << from_original.error();
    EXPECT_EQ(from_original->source, imported.record.asset.original_path);
    EXPECT_EQ(std::make_pair(from_original->width, from_original->height), std::make_pair(256u, 170u));
}

TEST(BackfillCacheTier, AnExistingTierIsLeftAsItIs) {
    support::ImportJobFixture f;
    const LoadedCanvasItem imported = f.import_file(f.write_png("a.png", 600, 400));
    const fs::path overview = tier_file(f.library(), imported.record.asset.id, "overview", 256);
    // Four bytes that are no image. The backfill must report success and leave them alone, so it
    // goes by the file's existence and does not decode it. Replacing a damaged tier is left to
    // load_existing.
    support::write_file(overview, "kept");
    const auto result = jobs::import::backfill_cache_tier(f.library(), {imported.record, 2000, 0});
    EXPECT_EQ(std::get<ImportResult::BackfillDone>(result.value),
              (ImportResult::BackfillDone{imported.record.asset.id, 0}));
    EXPECT_EQ(support::read_file(overview), "kept");
}

TEST(BackfillCacheTier, FailureNamesTheAssetAndTier) {
    support::ImportJobFixture f;
    const LoadedCanvasItem imported = f.import_file(f.write_png("a.png", 40, 30));
    fs::remove(imported.record.asset.original_path);
    // Tier 2 is the detail tier. The import's working file is still there, but the detail tier is
    // not made from it, so the lost original makes the job fail.
    const auto result = jobs::import::backfill_cache_tier(f.library(), {imported.record, 2000, 2});
    // A failed backfill is reported by asset and tier, without the label, board and request id
    // that a failed load carries.
    EXPECT_EQ(std::get<ImportResult::BackfillFailed>(result.value),
              (ImportResult::BackfillFailed{"failed to open image: No such file or directory",
                                            imported.record.asset.id, 2}));
}

TEST(BackfillCacheTier, WorkingTierShrinksTheOlderLayoutsFile) {
    support::ImportJobFixture f;
    const LoadedCanvasItem imported = f.import_file(f.write_png("a.png", 40, 30));
    fs::remove(imported.record.asset.original_path);
    // With the original and the current working file gone, the older layout's file is the one left
    // to build the working tier from.
    fs::remove(tier_file(f.library(), imported.record.asset.id, "working", 2000));
    // The old file is 20 × 10 where the imported image was 40 × 30, so the size of the result
    // reveals which file was read.
    const auto legacy_rgba = fixtures::pattern_rgba(20, 10, true);
    const auto legacy_png = storage::image_encode::encode_png(legacy_rgba, 20, 10);
    ASSERT_TRUE(legacy_png);
    // The older name is asked of the library, for the setting 2000 and tier 1, so that the file
    // lies where the backfill looks for it.
    const fs::path legacy = f.library().legacy_canvas_image_cache_path_for_tier(imported.record.asset.id, 2000, 1);
    support::write_file(legacy, std::string(legacy_png->begin(), legacy_png->end()));

    const auto backfilled =
        jobs::import::backfill_canvas_image_cache(f.library(), imported.record.asset, 2000, 1, 2000);
    ASSERT_TRUE(backfilled) << backfilled.error();
    EXPECT_EQ(std::make_pair(backfilled->width, backfilled->height), std::make_pair(20u, 10u));
    // The result is stored under the current name, so later loads find it without consulting the
    // older layout.
    EXPECT_EQ(backfilled->path, tier_file(f.library(), imported.record.asset.id, "working", 2000));
}

}  // namespace
