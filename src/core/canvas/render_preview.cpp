// The canvas texture of a loaded preview.
#include "canvas/render_preview.hpp"

#include <utility>

namespace canvas::render {

// Tries the two ready-made alternatives of the variant first and moves the one it finds out of
// `preview`, which is held by value, so `name` and `rgba` go unused on those paths.
util::Result<CanvasTexture> canvas_texture_from_preview(TextureFactory& textures, std::string name,
                                                        std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                        std::uint32_t height,
                                                        ImportedPreviewTexture preview) {
    if (auto* native = std::get_if<CanvasTexture::Native>(&preview.value)) return CanvasTexture{std::move(*native)};
    if (auto* svg = std::get_if<CanvasTexture::Svg>(&preview.value)) return CanvasTexture{std::move(*svg)};
    // Reached for whatever else the variant holds; an upload error is handed to the caller
    // unchanged.
    auto texture = textures.upload(std::move(name), width, height, rgba, TextureOptions{});
    if (!texture) return util::fail(texture.error());
    return CanvasTexture{CanvasTexture::Gui{std::move(*texture)}};
}

}  // namespace canvas::render
