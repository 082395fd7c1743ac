// The SVG test behind every raster derivative of an asset.
#include "image_formats/raster_mime.hpp"

#include "image_formats/image_formats.hpp"

namespace residency {

bool asset_mime_type_supports_raster_derivatives(std::string_view mime_type) {
    return !jobs::image_formats::mime_type_is_svg(mime_type);
}

}  // namespace residency
