// Images already on a board: the load job, which shows a placement from the cache tier the canvas asked for and
// creates that tier from the original when it is missing or damaged, and the backfill job, which only writes a
// missing tier. Both run on the import threads; the load also runs directly for the start-up trace.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "data/asset.hpp"
#include "image_formats/image_formats.hpp"
#include "jobs/import_request.hpp"
#include "jobs/import_result.hpp"
#include "storage/db.hpp"
#include "util/result.hpp"

namespace platform::texture_queue {
class TextureQueue;
}

namespace jobs::import {

// A tier file just written: its pixels, where it went and its size (0 when it could not be read back).
struct BackfilledImage {
    image_formats::PixelBytes rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::filesystem::path path;
    std::uint64_t file_size = 0;
    std::filesystem::path source;  // the file decoded to make it: a larger tier file or the original
};

// A cache tier file decoded in process (never through the operating-system fallback).
util::Result<image_formats::DecodedImage> decode_tier_file(const std::filesystem::path& path);

// The pixels of an asset's tier at its full side, and where they came from.
struct TierPixels {
    image_formats::PixelBytes rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ExistingLoadDiagnostics diagnostics;
};

// The tier `tier` of `asset` at `tier_side`: its file read back, or, when the file is missing or damaged (a damaged
// one is removed first), written anew as `backfill_canvas_image_cache` writes it.
util::Result<TierPixels> load_cache_tier(const storage::db::Library& library, const data::asset::ImageAsset& asset,
                                         std::uint32_t tier_side, std::uint8_t tier, std::uint32_t working_side);

// Writes the tier `tier` of `asset` at `tier_side`. Its source, cheapest first: for the overview the working
// tier at `working_side` (the current setting's), then a working tier or the older layout's working file of the
// overview's side; for the working tier the older layout's file of its side; else the original. Reading the
// working file spares the first open after an import a full decode of every original. A source that does not
// decode fails the backfill.
util::Result<BackfilledImage> backfill_canvas_image_cache(const storage::db::Library& library,
                                                          const data::asset::ImageAsset& asset,
                                                          std::uint32_t tier_side, std::uint8_t tier,
                                                          std::uint32_t working_side);

// The worker's load job: `Loaded` with the placement at the requested tier, or `Failed` labelled with the asset's
// original path; an exception becomes `Failed` too.
ImportResult load_existing(const storage::db::Library& library, const LoadExistingRequest& request,
                           const std::shared_ptr<platform::texture_queue::TextureQueue>& render_state);

// The worker's backfill job: `BackfillDone` or `BackfillFailed`; an exception becomes `BackfillFailed` too. A tier
// file that already exists (the import writes the overview with the working tier) is left as it is.
ImportResult backfill_cache_tier(const storage::db::Library& library, const BackfillCacheTierRequest& request);

}  // namespace jobs::import
