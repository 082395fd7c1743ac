// The rasters of the board's SVG images: one GUI texture per image URI at the pixel size it was last drawn at,
// made again when that size changes and dropped once the image has not been drawn for a while. Rasterising
// runs on the UI thread when a size is first asked for. Main (UI) thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "canvas/render_texture.hpp"

namespace canvas::render {

// A raster not drawn for this many seconds gives its texture back.
inline constexpr double kSvgRasterIdleSeconds = 5.0;

class SvgRasterCache {
public:
    // The texture of `uri` at width × height pixels, rasterised from `bytes` now when there is none of that
    // size. Empty when the bytes do not parse (not retried at that size) or the texture cannot be made.
    GuiTexture raster(TextureFactory& textures, const std::string& uri, const std::vector<std::uint8_t>& bytes,
                      std::uint32_t width, std::uint32_t height, double now);

    // Drops the rasters last drawn more than kSvgRasterIdleSeconds before `now`.
    void drop_idle(double now);

    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        GuiTexture texture;  // empty after a failed rasterisation
        double last_drawn = 0.0;
    };
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace canvas::render
