// The real job runner: a dispatch on the request's kind.
#include "jobs/import_runner.hpp"

#include <type_traits>

#include "jobs/import_clipboard.hpp"
#include "jobs/import_crop.hpp"
#include "jobs/import_existing.hpp"
#include "jobs/import_file.hpp"
#include "jobs/import_url.hpp"
#include "platform/svg_raster.hpp"

namespace jobs::import {

// Hands the request to the job for its kind and returns that job's outcome as an `ImportResult`.
// The visitor takes the alternative by const reference, so the jobs read the request without
// moving anything out of it. Each job gets just the parts of the context it is passed here: the
// stop token goes to the file, URL and SVG raster jobs, the others run without it.
ImportResult run_import_job(ImportRequest& request, const ImportJobContext& context) {
    return std::visit(
        [&](const auto& r) -> ImportResult {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, FileImportRequest>) {
                return import_path(context.library, r, context.render_state, context.stop);
            } else if constexpr (std::is_same_v<R, LoadExistingRequest>) {
                return load_existing(context.library, r, context.render_state);
            } else if constexpr (std::is_same_v<R, BackfillCacheTierRequest>) {
                // No render state is passed, unlike the jobs that return a picture.
                return backfill_cache_tier(context.library, r);
            } else if constexpr (std::is_same_v<R, ClipboardImageImportRequest>) {
                return import_clipboard_image(context.library, r, context.render_state);
            } else if constexpr (std::is_same_v<R, UrlImportRequest>) {
                return import_url(context.library, r, context.render_state, image_download_options(), context.stop);
            } else if constexpr (std::is_same_v<R, SvgRasterRequest>) {
                // `bytes` has to be set, since it is dereferenced here. A raster that fails still
                // comes back as `SvgRastered`, with the error in its last field.
                const auto& job = r.job;
                return {ImportResult::SvgRastered{
                    job.uri, job.width, job.height,
                    platform::svg_raster::rasterize_in_child(*job.bytes, job.width, job.height, context.stop)}};
            } else {
                // Crop is the one kind left at this point; a new request kind needs its own branch
                // above, or it ends up in this call.
                return crop_item(context.library, r, context.render_state);
            }
        },
        request);
}

}  // namespace jobs::import
