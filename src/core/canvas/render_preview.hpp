// Turns the preview that comes with a loaded or cropped item into the texture the canvas draws.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "canvas/image.hpp"
#include "canvas/render_texture.hpp"
#include "platform/native_texture.hpp"
#include "util/result.hpp"

namespace canvas::render {

// No GPU texture: the pixels are uploaded as a GUI texture named `name` (linear, clamp-to-edge, no mipmaps).
// A native texture is taken over as it is, an SVG keeps its URI, bytes and raster size; neither reads the
// pixels. Fails only when the pixels had to be uploaded and did not fit the size.
util::Result<CanvasTexture> canvas_texture_from_preview(TextureFactory& textures, std::string name,
                                                        std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                        std::uint32_t height,
                                                        ImportedPreviewTexture preview);

}  // namespace canvas::render
