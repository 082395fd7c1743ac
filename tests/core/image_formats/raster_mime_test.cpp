// The SVG test behind raster derivatives of an asset.
#include "image_formats/raster_mime.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ResidencyMime, OnlySvgLacksRasterDerivatives) {
    struct Case {
        const char* mime;
        bool raster;
    };
    const Case cases[] = {
        {"image/svg+xml", false},
        {"IMAGE/SVG+XML", false},
        {"Image/Svg+Xml; charset=utf-8", false},
        {"  image/svg+xml\t;", false},
        {"\u00a0image/svg+xml", false},  // Unicode white space is trimmed too
        {"image/png", true},
        {"image/svg", true},
        {"", true},
        {"image/svg+xml2", true},
        {"; image/svg+xml", true},  // only the part before the first ";" counts
    };
    for (const auto& c : cases) {
        EXPECT_EQ(residency::asset_mime_type_supports_raster_derivatives(c.mime), c.raster) << '"' << c.mime << '"';
    }
}

}  // namespace
