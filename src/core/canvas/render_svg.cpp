// The SVG raster cache: look-up by URI and size, rasterise and upload on a miss, drop idle entries.
#include "canvas/render_svg.hpp"

#include "platform/svg_raster.hpp"

namespace canvas::render {

GuiTexture SvgRasterCache::raster(TextureFactory& textures, const std::string& uri,
                                  const std::vector<std::uint8_t>& bytes, std::uint32_t width, std::uint32_t height,
                                  double now) {
    Entry& entry = entries_[uri];
    entry.last_drawn = now;
    if (entry.width == width && entry.height == height) return entry.texture;

    entry.width = width;
    entry.height = height;
    entry.texture = {};  // the old size goes before the new one is made
    if (auto raster = platform::svg_raster::rasterize(bytes, width, height)) {
        if (auto texture = textures.upload(uri, raster->width, raster->height, raster->rgba)) {
            entry.texture = std::move(*texture);
        }
    }
    return entry.texture;
}

void SvgRasterCache::drop_idle(double now) {
    std::erase_if(entries_, [now](const auto& item) { return now - item.second.last_drawn > kSvgRasterIdleSeconds; });
}

}  // namespace canvas::render
