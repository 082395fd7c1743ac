// The job runner the application gives its import worker: each request kind to the job that serves it. Kinds whose
// jobs this build does not have yet answer with their failure result, so their placeholders go away.
#pragma once

#include "jobs/import_request.hpp"
#include "jobs/import_result.hpp"
#include "jobs/import_worker.hpp"

namespace jobs::import {

// `File` → import_path, `ClipboardImage` → import_clipboard_image, `Url` → import_url, `LoadExisting` →
// load_existing, `BackfillCacheTier` → backfill_cache_tier; crops fail with "cropping is not supported yet".
// Never throws.
ImportResult run_import_job(ImportRequest& request, const ImportJobContext& context);

}  // namespace jobs::import
