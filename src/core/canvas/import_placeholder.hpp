// The placeholder an import in flight shows on the canvas until its image arrives.
#pragma once

#include <cstdint>
#include <string>

#include "canvas/geometry.hpp"

namespace import_intake {

struct CanvasImportPlaceholder {
    std::string label;
    std::uint64_t request_id = 0;
    canvas::geometry::Point center;  // world
    canvas::geometry::Point size;    // world width and height

    bool operator==(const CanvasImportPlaceholder&) const = default;
};

}  // namespace import_intake
