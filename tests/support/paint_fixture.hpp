// Everything a core painting test needs: a canvas whose world origin sits at the canvas rectangle's top-left
// corner (screen = world × zoom + that corner), a recording painter, fake toolkit parts and the paint context.
#pragma once

#include "canvas/canvas.hpp"
#include "canvas/render_painter.hpp"
#include "canvas/render_svg.hpp"
#include "support/fake_text_layouter.hpp"
#include "support/fake_texture_factory.hpp"
#include "support/recording_input_effects.hpp"
#include "support/recording_painter.hpp"

namespace support {

struct PaintFixture {
    // The factory outlives every texture: the state and the raster cache come after it.
    FakeTextureFactory textures;
    FakeTextLayouter layouter;
    canvas::render::SvgRasterCache svg_rasters;
    RecordingInputEffects effects;
    RecordingPainter painter;
    canvas::CanvasState state;
    canvas::geometry::Rect canvas_rect{{0, 0}, {800, 600}};
    canvas::render::PaintContext context{layouter, textures, svg_rasters, effects, 0.0, 1.0f, 4096};

    PaintFixture() { state.pan = {-400.0f, -300.0f}; }
};

}  // namespace support
