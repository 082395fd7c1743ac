// The requests the canvas side puts into the import worker, and the interface it puts them through.
// The worker implements `ImportRequestSink`; the other request kinds (file, clipboard, URL, load, backfill)
// join the variant with the worker itself.
#pragma once

#include <cstdint>
#include <variant>

#include "canvas/gestures.hpp"
#include "util/result.hpp"

namespace jobs::import {

// Cut a rectangle out of a stored original; served by the interactive lane.
struct CropImportRequest {
    canvas::CropRequest crop;
    std::uint64_t max_texture_side = 0;
    std::uint32_t canvas_image_max_side = 2000;
};

using ImportRequest = std::variant<CropImportRequest>;

class ImportRequestSink {
public:
    virtual ~ImportRequestSink() = default;

    // Takes the request over; fails with "import worker is shutting down" once the worker is stopping,
    // and the request is dropped.
    virtual util::Status enqueue(ImportRequest request) = 0;
};

}  // namespace jobs::import
