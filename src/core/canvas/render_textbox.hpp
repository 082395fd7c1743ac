// Text box text: annotation colours and font sizes, the layout of a box's text and its cache key,
// the text area inside a box, the rectangle the laid-out text covers and the pointer regions of a box.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "canvas/geometry.hpp"
#include "canvas/gestures.hpp"
#include "canvas/render_text_layout.hpp"
#include "data/annotation.hpp"

namespace canvas {
class CanvasState;
}

namespace canvas::render {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

Rgb annotation_color_rgb(data::annotation::CanvasAnnotationColor color);

// Font size in screen points per unit of zoom. Medium and Large are the single-precision values just
// above 20 and 40, which is what the stored boards were laid out with.
float text_size_factor(data::annotation::CanvasAnnotationTextSize size);
// text_size_factor × max(zoom, 0.01).
float textbox_font_size(data::annotation::CanvasAnnotationTextSize size, float zoom);

// What a cached layout was made from. The floats compare bit for bit, so 0.0 and −0.0 differ and a
// NaN matches itself: a key never compares unequal to its own copy.
struct TextboxLayoutCacheKey {
    std::uint64_t text_hash = 0;
    float wrap_width = 0.0f;  // already raised to at least 24
    float zoom = 0.0f;
    std::uint8_t color = 0;
    std::uint8_t text_size = 0;

    bool operator==(const TextboxLayoutCacheKey& other) const;
};

inline constexpr float kMinWrapWidth = 24.0f;

TextboxLayoutCacheKey textbox_layout_cache_key(std::string_view text, data::annotation::CanvasAnnotationTextSize size,
                                               data::annotation::CanvasAnnotationColor color, float wrap_width,
                                               float zoom);

// Lays the text out at the size's font size × max(zoom, 0.01), wrapped at max(wrap width, 24). An empty
// text is laid out as one blank so that an empty box still has a row. The colour is applied when drawing.
std::shared_ptr<const TextLayout> layout_textbox_galley(TextLayouter& layouter, std::string_view text,
                                                        data::annotation::CanvasAnnotationTextSize size,
                                                        data::annotation::CanvasAnnotationColor color,
                                                        float wrap_width, float zoom);

// A box's screen rectangle inset by 8 points per side, never inverted; its width is the wrap width.
geometry::Rect textbox_text_area(const geometry::Rect& box);

// The screen rectangle the laid-out text occupies inside the text area. An empty text gets one row of
// 80 to 120 points (never wider than the area), so there is always somewhere to click.
geometry::Rect textbox_text_interactive_rect_from_galley(const TextLayouter& layouter, const geometry::Rect& text_area,
                                                         const TextLayout& layout,
                                                         data::annotation::CanvasAnnotationTextSize size,
                                                         bool text_is_empty, float zoom);

// The part of the text box under the screen point. Writes only the state's layout cache.
TextboxPointerRegion textbox_pointer_region(TextLayouter& layouter, const geometry::Rect& canvas_rect,
                                            CanvasState& state,
                                            const data::annotation::CanvasAnnotation& annotation,
                                            geometry::Point point);

}  // namespace canvas::render
