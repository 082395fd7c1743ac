// The outcome of one import job, sent from an import thread to the frame loop, and the failure result that
// belongs to each kind of request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "import_items/import_items.hpp"
#include "jobs/import_request.hpp"
#include "platform/svg_raster.hpp"
#include "util/result.hpp"

namespace jobs::import {

struct ImportResult {
    struct Loaded {
        LoadedCanvasItem item;
    };
    struct Cropped {
        CroppedCanvasItem item;
    };
    struct BackfillDone {
        std::int64_t asset_id = 0;
        std::uint8_t tier = 0;

        bool operator==(const BackfillDone&) const = default;
    };
    struct BackfillFailed {
        std::string message;
        std::int64_t asset_id = 0;
        std::uint8_t tier = 0;

        bool operator==(const BackfillFailed&) const = default;
    };
    // Every job but the backfill. The receiver drops the placement's tier load and pending crop, removes the
    // import placeholder by board (else the active board) and request id, and shows "{label}: {message}".
    struct Failed {
        std::optional<std::int64_t> board_id;
        std::optional<std::uint64_t> request_id;
        std::optional<std::int64_t> item_id;   // the placement
        std::optional<std::int64_t> asset_id;  // the picture a tier load was for; the item may show another by now
        std::string label;  // the file path, the URL, "clipboard", or the asset's original path
        std::string message;

        bool operator==(const Failed&) const = default;
    };

    // A raster of an SVG image for the canvas's raster cache, or why it could not be made.
    struct SvgRastered {
        std::string uri;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        util::Result<platform::svg_raster::RgbaRaster> raster;
    };

    std::variant<Loaded, Cropped, BackfillDone, BackfillFailed, Failed, SvgRastered> value;
};

// The failure result of `request` with `message`: `BackfillFailed` for a backfill, else `Failed` with the ids and
// label of its kind (interactive imports: board and request id; a load: board, its optional request id and the
// placement; a crop: the placement only); `SvgRastered` with the message as its failure for a raster.
ImportResult failure_result(const ImportRequest& request, std::string message);

}  // namespace jobs::import
