// One image placement on the canvas: its record, what is drawn for it and its animation frames.
// Main (UI) thread only; copies share the texture and own their frames.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "canvas/render_texture.hpp"
#include "data/board_item.hpp"
#include "platform/native_texture.hpp"
#include "util/byte_buffer.hpp"

namespace canvas {

// RGBA8 bytes, rows top to bottom, as the decoders and import jobs hand them over.
using PixelBytes = util::ByteBuffer;
using SharedPixels = render::SharedPixels;

// What the canvas draws for an image: a GUI texture (mesh painter), a native texture from an import thread
// (GPU image pass) or an SVG drawing (the toolkit's image loader). Copies share every kind of texture.
struct CanvasTexture {
    struct Gui {
        render::GuiTexture texture;  // may be empty when the upload was refused; drawing skips it
    };
    // The native handle and the SVG drawing are kept as the import delivered them.
    using Native = render::ImportedPreviewTexture::Native;
    using Svg = render::ImportedPreviewTexture::Svg;

    std::variant<Gui, Native, Svg> value;
};

struct AnimatedCanvasFrame {
    PixelBytes rgba;  // frame width × height × 4 bytes, unpremultiplied
    float delay_secs = 0.0f;         // 0.01 or less plays as 0.01
};

struct AnimatedCanvasImage {
    std::vector<AnimatedCanvasFrame> frames;
    std::size_t current_frame = 0;
    std::uint32_t frame_width = 0;
    std::uint32_t frame_height = 0;
};

struct CanvasImage {
    data::board_item::BoardItemWithAsset record;
    std::optional<AnimatedCanvasImage> animation;
    CanvasTexture texture;
    std::uint8_t tier = 0;  // cache tier behind the texture: 0 overview, 1 working, 2 detail

    std::int64_t id() const { return record.item.id; }
    std::int64_t asset_id() const { return record.asset.id; }
};

}  // namespace canvas
