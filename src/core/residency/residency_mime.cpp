// The SVG test behind every raster derivative of an asset.
#include "residency/residency_mime.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace residency {

// Cuts the type at its first ';', trims it and compares it with the SVG type ignoring ASCII case:
// "Image/SVG+XML; charset=utf-8" gives false, while any other type, even an empty one, gives true.
bool asset_mime_type_supports_raster_derivatives(std::string_view mime_type) {
    const std::string_view essence = util::trim_unicode_white_space(mime_type.substr(0, mime_type.find(';')));
    constexpr std::string_view kSvg = "image/svg+xml";
    auto ascii_lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return !std::equal(essence.begin(), essence.end(), kSvg.begin(), kSvg.end(),
                       [&](char a, char b) { return ascii_lower(a) == b; });
}

}  // namespace residency
