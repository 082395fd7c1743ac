// The SVG raster cache: look-up by URI and size, a raster asked for on a miss (made in place or queued), the
// finished raster uploaded, idle entries dropped.
#include "canvas/render_svg.hpp"

namespace canvas::render {

SvgRasterView SvgRasterCache::raster(TextureFactory& textures, const std::string& uri,
                                     const std::shared_ptr<const std::vector<std::uint8_t>>& bytes,
                                     std::uint32_t width, std::uint32_t height, double now) {
    Entry& entry = entries_[uri];
    entry.last_drawn = now;
    const Size wanted{width, height};
    if (entry.shown == wanted || !bytes) return {entry.texture, false};

    if (!requester_) {
        auto made = platform::svg_raster::rasterize(*bytes, width, height);
        if (made) entry.texture = {};  // the old size goes before the new one is uploaded
        install(textures, uri, entry, wanted, std::move(made));
        return {entry.texture, false};
    }
    // One job at a time per drawing: while the window is resized or zoomed the size changes every frame, and
    // the next job asks for the size wanted when this one comes back.
    if (!entry.in_flight) {
        if (requester_(SvgRasterJob{uri, bytes, width, height})) {
            entry.in_flight = wanted;
        } else {
            entry.shown = wanted;
            entry.texture = {};
        }
    }
    return {entry.texture, entry.in_flight.has_value()};
}

void SvgRasterCache::deliver(TextureFactory& textures, const std::string& uri, std::uint32_t width,
                             std::uint32_t height, util::Result<platform::svg_raster::RgbaRaster> raster) {
    const auto found = entries_.find(uri);
    if (found == entries_.end()) return;  // no longer drawn
    Entry& entry = found->second;
    const Size size{width, height};
    if (entry.in_flight == size) entry.in_flight.reset();
    install(textures, uri, entry, size, std::move(raster));
}

// A size that fails (a drawing too costly to draw that large) keeps the raster of the previous size on show, so
// that zooming in never makes a drawing vanish; the size is not asked for again.
void SvgRasterCache::install(TextureFactory& textures, const std::string& uri, Entry& entry, Size size,
                             util::Result<platform::svg_raster::RgbaRaster> raster) {
    entry.shown = size;
    if (!raster) return;
    auto texture = textures.upload(uri, raster->width, raster->height, raster->rgba);
    entry.texture = texture ? std::move(*texture) : GuiTexture{};
}

bool SvgRasterCache::pending(const std::string& uri) const {
    const auto found = entries_.find(uri);
    return found != entries_.end() && found->second.in_flight.has_value();
}

void SvgRasterCache::drop_idle(double now) {
    std::erase_if(entries_, [now](const auto& item) { return now - item.second.last_drawn > kSvgRasterIdleSeconds; });
}

}  // namespace canvas::render
