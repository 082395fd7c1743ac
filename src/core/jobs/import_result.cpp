// The failure result of each kind of import request.
#include "jobs/import_result.hpp"

#include <type_traits>

#include "net/url.hpp"

namespace jobs::import {

// Turns a request whose job failed into the result the frame loop expects for that kind, copying
// out the ids and label that say what failed. `std::visit` picks the request's alternative and `if
// constexpr` compiles just the matching branch, so `message` is moved once per call. The final
// branch serves the kinds that carry a `placement`; a new request kind without one stops compiling
// there.
ImportResult failure_result(const ImportRequest& request, std::string message) {
    return std::visit(
        [&](const auto& r) -> ImportResult {
            using R = std::decay_t<decltype(r)>;
            using Failed = ImportResult::Failed;
            if constexpr (std::is_same_v<R, BackfillCacheTierRequest>) {
                return {ImportResult::BackfillFailed{std::move(message), r.record.asset.id, r.tier}};
            } else if constexpr (std::is_same_v<R, LoadExistingRequest>) {
                // The fields are filled by position, and the placement and asset ids share one
                // type, so swapping them would still compile.
                return {Failed{r.board_id, r.request_id, r.record.item.id, r.record.asset.id,
                               r.record.asset.original_path.string(), std::move(message)}};
            } else if constexpr (std::is_same_v<R, SvgRasterRequest>) {
                // The message travels as the error inside `raster`, next to the uri and size that
                // were asked for.
                return {ImportResult::SvgRastered{r.job.uri, r.job.width, r.job.height, util::fail(std::move(message))}};
            } else if constexpr (std::is_same_v<R, CropImportRequest>) {
                return {Failed{std::nullopt, std::nullopt, r.crop.item_id, std::nullopt,
                               r.crop.asset.original_path.string(), std::move(message)}};
            } else {
                // One of the three tests below matches; a further kind with a `placement` would
                // compile but leave the label empty.
                std::string label;
                if constexpr (std::is_same_v<R, FileImportRequest>) label = r.path.string();
                if constexpr (std::is_same_v<R, ClipboardImageImportRequest>) label = "clipboard";
                if constexpr (std::is_same_v<R, UrlImportRequest>) label = url::without_credentials(r.url);  // never show a password
                return {Failed{r.placement.board_id, r.placement.request_id, std::nullopt, std::nullopt,
                               std::move(label), std::move(message)}};
            }
        },
        request);
}

}  // namespace jobs::import
