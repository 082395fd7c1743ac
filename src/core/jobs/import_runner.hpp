// The job runner the application gives its import worker: each request kind to the job that serves it.
#pragma once

#include "jobs/import_request.hpp"
#include "jobs/import_result.hpp"
#include "jobs/import_worker.hpp"

namespace jobs::import {

// `File` → import_path, `ClipboardImage` → import_clipboard_image, `Url` → import_url, `Crop` → crop_item,
// `LoadExisting` → load_existing, `BackfillCacheTier` → backfill_cache_tier, `SvgRaster` → the
// drawing rasterised. Never throws.
ImportResult run_import_job(ImportRequest& request, const ImportJobContext& context);

}  // namespace jobs::import
