// Whether an asset's MIME type allows raster derivatives (cache tiers, embeddings): everything but SVG.
#pragma once

#include <string_view>

namespace residency {

// False exactly when the type, cut at its first ";" and trimmed of white space, is "image/svg+xml" in any
// ASCII case; true otherwise, an empty text included.
bool asset_mime_type_supports_raster_derivatives(std::string_view mime_type);

}  // namespace residency
