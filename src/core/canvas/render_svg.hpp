// The rasters of the board's SVG images: one GUI texture per image URI at the pixel size it was last drawn at,
// made again when that size changes and dropped once the image has not been drawn for a while. With a
// requester, rasters are made elsewhere (the import worker) and handed back with `deliver`, so a drawing never
// holds up a frame; without one they are made in place. Main (UI) thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "canvas/render_texture.hpp"
#include "platform/svg_raster.hpp"
#include "util/result.hpp"

namespace canvas::render {

// A raster not drawn for this many seconds gives its texture back.
inline constexpr double kSvgRasterIdleSeconds = 5.0;

// One raster to make: the drawing at width × height pixels.
struct SvgRasterJob {
    std::string uri;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Queues a job whose raster comes back through `SvgRasterCache::deliver`; false when it could not be queued.
using SvgRasterRequester = std::function<bool(SvgRasterJob)>;

// What to draw for an SVG image this frame.
struct SvgRasterView {
    GuiTexture texture;    // empty when there is no raster to show
    bool pending = false;  // a raster of another size is being made
};

class SvgRasterCache {
public:
    void set_requester(SvgRasterRequester requester) { requester_ = std::move(requester); }

    // The raster of `uri` at width × height when there is one. Otherwise it is asked for (made now without a
    // requester; else one job per URI at a time) and, while it is being made, the raster of the previous size is
    // shown; so it is when that size cannot be rasterised (not retried at that size). Empty when no size could be
    // rasterised (bytes that do not parse), the texture cannot be made or the job cannot be queued.
    SvgRasterView raster(TextureFactory& textures, const std::string& uri,
                         const std::shared_ptr<const std::vector<std::uint8_t>>& bytes, std::uint32_t width,
                         std::uint32_t height, double now);

    // A raster made for `uri` at width × height: uploaded and shown when the URI is still drawn, else dropped.
    void deliver(TextureFactory& textures, const std::string& uri, std::uint32_t width, std::uint32_t height,
                 util::Result<platform::svg_raster::RgbaRaster> raster);

    // Drops the rasters last drawn more than kSvgRasterIdleSeconds before `now`.
    void drop_idle(double now);

    std::size_t size() const { return entries_.size(); }
    bool pending(const std::string& uri) const;

private:
    using Size = std::pair<std::uint32_t, std::uint32_t>;
    struct Entry {
        std::optional<Size> shown;  // the size `texture` was made at (empty texture: that size failed)
        GuiTexture texture;
        std::optional<Size> in_flight;  // the size of the job queued for it
        double last_drawn = 0.0;
    };

    void install(TextureFactory& textures, const std::string& uri, Entry& entry, Size size,
                 util::Result<platform::svg_raster::RgbaRaster> raster);

    std::unordered_map<std::string, Entry> entries_;
    SvgRasterRequester requester_;
};

}  // namespace canvas::render
