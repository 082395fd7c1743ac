// The canvas texture of a loaded preview.
#include "canvas/render_preview.hpp"

#include <utility>

namespace canvas::render {

// A native handle or an SVG preview already holds what the texture needs, so its contents are
// moved out of `preview` and `name`, `rgba`, `width` and `height` go unused. Only a preview that
// is neither of these is uploaded from the pixels, and only that path can return an error.
util::Result<CanvasTexture> canvas_texture_from_preview(TextureFactory& textures, std::string name,
                                                        std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                        std::uint32_t height,
                                                        jobs::import::ImportedPreviewTexture preview) {
    using Preview = jobs::import::ImportedPreviewTexture;
    if (auto* native = std::get_if<Preview::Native>(&preview.value)) {
        return CanvasTexture{CanvasTexture::Native{std::move(native->handle)}};
    }
    if (auto* svg = std::get_if<Preview::Svg>(&preview.value)) {
        return CanvasTexture{CanvasTexture::Svg{std::move(svg->uri), std::move(svg->bytes), svg->width, svg->height}};
    }
    auto texture = textures.upload(std::move(name), width, height, rgba, TextureOptions{});
    if (!texture) return util::fail(texture.error());
    return CanvasTexture{CanvasTexture::Gui{std::move(*texture)}};
}

}  // namespace canvas::render
